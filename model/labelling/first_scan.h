// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Internal to the labelling: the first scan of a band, the joins at the borders between bands and
// the order in which threads make them, and the joins across the torus's seams.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/labelling/band_plan.h"
#include "model/labelling/border_links.h"

namespace feldorin {

// Fills a band's rows and joins its runs into trees in the band's own cells (the union-find the
// labelling describes). With `roots`, sets the bit of every root's head (bit b for cell
// band.start + b) and clears it when the root becomes a link. Uses only the band's cells and
// scratch rows, so bands are scanned at the same time.
class FirstScan {
  public:
    FirstScan(std::uint32_t* cells, std::uint32_t cols, const OccupationFill& fill)
        : cells_(cells), cols_(cols), fill_(fill) {}

    void operator()(Band& band, Word* roots) const;

  private:
    std::uint32_t* cells_;
    std::uint32_t cols_;
    OccupationFill fill_;
};

// Joins the border above band k as the first scan joins two rows, filing every link it makes.
// The trees it walks lie in bands k − step to k + step − 1 (the borders within them joined
// before), which no other border of the same step touches, so the borders of one step are joined
// at the same time.
class BorderJoin {
  public:
    BorderJoin(std::uint32_t* cells, BandPlan& plan, BorderLinks& links)
        : cells_(cells), plan_(plan), links_(links) {}

    void operator()(std::uint32_t k, std::uint32_t step) const;

  private:
    std::uint32_t* cells_;
    BandPlan& plan_;
    BorderLinks& links_;
};

// On the torus, once every band is scanned and every border joined: joins the trees that meet
// across the seams, row X − 1 with row 0 as a border is joined and, in each row, the run that ends
// in the last column with the run that starts in the first. Filing every link in `links` (absent
// for one band), so the second scan labels the torus's clusters as it labels the open lattice's:
// a root stays the first cell of its cluster, sizes add up in it, and every link points to an
// earlier head. A tree that meets itself across a seam (a side of 1 or 2, or a cluster that wraps)
// is left alone. Costs O(X + Y) root searches, and the runs that end in the last column, walked
// back to their heads. Uses band 0's scratch rows.
void JoinSeams(std::uint32_t* cells, BandPlan& plan, BorderLinks* links);

// Bands are joined at their borders in blocks of 2, 4, 8, ... bands, each by the thread that
// finishes the block's second half; the first to finish stops. No thread waits.
class JoinTree {
  public:
    // Throws std::bad_alloc.
    explicit JoinTree(std::uint32_t bands);

    // After band k's scan: calls join(border, step) for each block that band k's thread finishes
    // second. The count's acquire and release make each half's writes visible to the thread
    // that joins them.
    template <class Join>
    void Climb(std::uint32_t k, const Join& join) {
        std::uint32_t level = 0;
        for (std::uint32_t step = 1; step < bands_; step *= 2, ++level) {
            const std::uint32_t block = k / (2 * step);
            const std::uint32_t border = block * 2 * step + step;
            if (border >= bands_) {
                continue;  // the block has no second half
            }
            if (arrivals_[levelStart_[level] + block].fetch_add(1, std::memory_order_acq_rel) ==
                0) {
                return;
            }
            join(border, step);
        }
    }

  private:
    std::uint32_t bands_;
    // Per block of 2^(l+1) bands at each level l, how many of its two halves are done.
    std::unique_ptr<std::atomic<std::uint32_t>[]> arrivals_;
    std::vector<std::uint32_t> levelStart_;
};

}  // namespace feldorin
