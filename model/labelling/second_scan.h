// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Internal to the labelling: the second scan of a band and the colours of its labels.

#include <cstdint>

#include "model/core/sequences.h"
#include "model/labelling/band_plan.h"
#include "model/labelling/border_links.h"

namespace feldorin {

// Rewrites every occupied cell of a band with its cluster's label, from band.firstLabel on, and
// records the band's clusters, its first largest and its last. Reads the cells of no other band:
// a link into an earlier band (given `links`, pointed at its final root before) is labelled
// through `links` alone.
class SecondScan {
  public:
    SecondScan(std::uint32_t* cells, std::uint32_t cols, const BorderLinks* links)
        : cells_(cells), cols_(cols), links_(links) {}

    void operator()(Band& band) const;

  private:
    std::uint32_t* cells_;
    std::uint32_t cols_;
    const BorderLinks* links_;
};

// Where the colours are drawn from: the window generator from its state after the fill's draws,
// or the counter-based generator's colour stream.
struct ColourFill {
    Generator generator = Generator::Window;
    std::uint32_t afterFill = 0;
    PhiloxDraws draws;
};

// Entries first to first + count − 1 of the table: three draws per label, each stretch starting
// from the state the sequential colouring would have there (or at its words of the stream).
void Colour(const ColourFill& fill, ColourTable& colours, std::uint32_t first, std::uint32_t count);

}  // namespace feldorin
