// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/labelling/second_scan.h"

#include <bit>

#include "model/core/random_jump.h"
#include "model/core/random_source.h"
#include "model/labelling/cpu_dispatch.h"
#include "model/labelling/row_runs.h"

namespace feldorin {

namespace {

// The heads in storage order: a root is the first cell of its cluster met, so it takes the next
// label; a link points to an earlier head, already rewritten with its final label, so one read
// resolves it.
FELDORIN_INLINE void LabelBand(std::uint32_t* const c, const std::uint32_t n,
                               const BorderLinks* links, Band& band) {
    const std::size_t words = WordsFor(n);
    Word* const bits = band.rows.data();
    Word* const starts = bits + words;
    const std::uint32_t bandStart = band.start;
    std::uint32_t label = band.firstLabel;
    std::uint32_t best = 0, bestLabel = 0, last = 0;
    for (std::uint32_t x = band.firstRow; x < band.endRow; ++x) {
        const std::uint32_t base = x * n;
        OccupancyBits(c + base, bits, n);
        RunStarts(bits, starts, words);
        for (std::size_t w = 0; w < words; ++w) {
            for (Word heads = starts[w]; heads != 0; heads &= heads - 1) {
                const std::uint32_t head = base + static_cast<std::uint32_t>(w * 64) +
                                           static_cast<std::uint32_t>(std::countr_zero(heads));
                const std::uint32_t v = c[head];
                const bool root = v > head;
                const std::uint32_t target = root ? head : v - 1;
                std::uint32_t value;
                if (target < bandStart) [[unlikely]] {
                    value = links->LabelOfRoot(target);
                } else {
                    const std::uint32_t linked = c[target];
                    value = root ? label : linked;
                }
                const std::uint32_t count = v - head - 1;
                const bool better = root && count > best;
                best = better ? count : best;
                bestLabel = better ? value : bestLabel;
                last = root ? count : last;
                label += root ? 1 : 0;
                c[head] = value;
            }
        }
        // Every head now holds its label (2 or more) and the rest of each run still holds 1.
        CarryLabels(c + base, n);
    }
    band.clusters = label - band.firstLabel;
    band.best = best;
    band.bestLabel = bestLabel;
    band.last = last;
}

}  // namespace

void SecondScan::operator()(Band& band) const {
    CallForThisCpu([&]()
                       __attribute__((always_inline)) { LabelBand(cells_, cols_, links_, band); });
}

void Colour(const ColourFill& fill, ColourTable& colours, std::uint32_t first,
            std::uint32_t count) {
    if (fill.generator == Generator::Philox) {
        PhiloxColours(colours.begin() + first, count, fill.draws, first);
        return;
    }
    RandomSource random;
    random.Seed(StateAfter(fill.afterFill, std::uint64_t{3} * first));
    for (std::uint32_t k = first; k < first + count; ++k) {
        colours[k] = RandomColour(random);
    }
}

}  // namespace feldorin
