// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Internal to the labelling: what the bands know of each other's roots.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/labelling/band_plan.h"
#include "model/labelling/cpu_dispatch.h"

namespace feldorin {

// Each band keeps the number of its roots before every block of this many words of its bit set.
constexpr std::uint32_t kBlockWords = 64;

// The roots of every band as its first scan left them (one bit per cell), and the links the border
// joins made between them, filed with the band of the root each turns into a link. Those lists and
// the bit sets are all a second scan reads of another band: a band's clusters are its scan's roots
// less its filed links, and a link that leaves the band is followed through the lists to its final
// root, whose label is its band's first label plus the roots before it.
//
// Band k's bits, count and links are written only by the thread that scans it or joins a border
// next to it (the join tree orders those); everything is read-only once the joins are done. Costs
// one bit per cell and 12 bytes per link.
class BorderLinks {
  public:
    // All bits clear. Throws std::bad_alloc.
    explicit BorderLinks(const BandPlan& plan);

    // Band k's bit set, for its first scan: bit b stands for cell start + b.
    Word* Roots(std::uint32_t k) { return bands_[k].roots.data(); }

    // After band k's first scan: counts its roots, before every block and in all.
    void CountRoots(std::uint32_t k);

    // Files the link a border join made from root `high` to the earlier root `low`. Out of memory
    // raises OutOfMemory() instead of throwing, for the task to finish its joins.
    void File(std::uint32_t high, std::uint32_t low);

    // Sorts the links filed since the last merge in bands first to end − 1 into their lists.
    void Merge(std::uint32_t first, std::uint32_t end);

    bool OutOfMemory() const { return outOfMemory_; }

    // Band k's roots once every border is joined: the number of its clusters.
    std::uint32_t Clusters(std::uint32_t k) const {
        return bands_[k].rootCount - static_cast<std::uint32_t>(bands_[k].links.size());
    }

    // Points each of band k's roots linked into an earlier band straight at its final root, so
    // that the second scan never reads a head of another band.
    void PointLeavingRoots(std::uint32_t k, std::uint32_t* cells) const;

    // The label of a final root, once every band has its first label.
    FELDORIN_INLINE std::uint32_t LabelOfRoot(std::uint32_t root) const;

  private:
    struct BandLinks {
        // One bit per cell, set for each root's head, and the roots before each block of
        // kBlockWords words (the scan's count, less the links border joins have made since).
        std::vector<Word> roots;
        std::vector<std::uint32_t> rootsBefore;
        std::uint32_t rootCount = 0;  // as the band's own scan left them
        // The band's roots that border joins turned into links, with the roots they link to,
        // sorted by position; the first `sortedLinks` are in order, the rest are the latest join's.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
        std::size_t sortedLinks = 0;
        // Those of them that link into an earlier band.
        std::vector<std::uint32_t> leaving;
    };

    std::uint32_t FinalRoot(std::uint32_t root) const;

    const BandPlan& plan_;
    std::vector<BandLinks> bands_;
    std::atomic<bool> outOfMemory_{false};
};

std::uint32_t BorderLinks::LabelOfRoot(std::uint32_t root) const {
    const std::size_t k = plan_.BandIndexOf(root);
    const BandLinks& band = bands_[k];
    const std::uint32_t bit = root - plan_.bands[k].start;
    const std::uint32_t word = bit / kWordBits, block = word / kBlockWords;
    std::uint32_t before = band.rootsBefore[block];
    for (std::uint32_t w = block * kBlockWords; w < word; ++w) {
        before += static_cast<std::uint32_t>(std::popcount(band.roots[w]));
    }
    const Word below = (Word{1} << (bit % kWordBits)) - 1;
    before += static_cast<std::uint32_t>(std::popcount(band.roots[word] & below));
    return plan_.bands[k].firstLabel + before;
}

}  // namespace feldorin
