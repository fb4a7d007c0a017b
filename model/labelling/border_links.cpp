// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/labelling/border_links.h"

#include <algorithm>
#include <cassert>
#include <new>

namespace feldorin {

// Keeps a bitmap of root nodes for each band, with a running count per block of words, and the
// links that turn a root into a child of another node. CountRoots has to run before File clears
// bits, because Merge takes the filed links off those counts. Merge also sorts the links, which
// the binary search in FinalRoot relies on, so it must come after filing and before
// PointLeavingRoots writes final roots into the cells.
BorderLinks::BorderLinks(const BandPlan& plan) : plan_(plan), bands_(plan.bands.size()) {
    for (std::size_t k = 0; k < bands_.size(); ++k) {
        const Band& band = plan.bands[k];
        const std::uint64_t bits = std::uint64_t{band.endRow - band.firstRow} * plan.cols;
        bands_[k].roots.resize(WordsFor(bits));
        bands_[k].rootsBefore.resize(bands_[k].roots.size() / kBlockWords + 1);
    }
}

void BorderLinks::CountRoots(std::uint32_t k) {
    BandLinks& band = bands_[k];
    CallForThisCpu([&]() __attribute__((always_inline)) {
        std::uint32_t count = 0;
        for (std::size_t w = 0; w < band.roots.size(); ++w) {
            // Stored before this word is added, so an entry covers only the blocks in front of its
            // own.
            if (w % kBlockWords == 0) {
                band.rootsBefore[w / kBlockWords] = count;
            }
            count += static_cast<std::uint32_t>(std::popcount(band.roots[w]));
        }
        band.rootCount = count;
    });
}

// The link is kept by the band that holds `high`: with a band starting at 128, node 200 is bit 72,
// so bit 8 of word 1 is cleared.
void BorderLinks::File(std::uint32_t high, std::uint32_t low) {
    const std::size_t k = plan_.BandIndexOf(high);
    BandLinks& owner = bands_[k];
    const std::uint32_t bit = high - plan_.bands[k].start;
    owner.roots[bit / kWordBits] &= ~(Word{1} << (bit % kWordBits));
    try {
        owner.links.emplace_back(high, low);
        if (low < plan_.bands[k].start) {
            owner.leaving.push_back(high);
        }
    } catch (const std::bad_alloc&) {
        // The root bit is already cleared and its link may be absent, which breaks what FinalRoot
        // relies on.
        outOfMemory_ = true;
    }
}

void BorderLinks::Merge(std::uint32_t first, std::uint32_t end) {
    for (std::uint32_t j = first; j < end; ++j) {
        BandLinks& owner = bands_[j];
        if (owner.sortedLinks == owner.links.size()) {
            continue;
        }
        const auto fresh = owner.links.begin() + static_cast<std::ptrdiff_t>(owner.sortedLinks);
        std::sort(fresh, owner.links.end());
        // The roots counted before each block lose those of the new links that lie before it.
        auto link = fresh;
        std::uint32_t linkedBefore = 0;
        const std::uint64_t start = plan_.bands[j].start;
        const std::size_t blocks = (owner.roots.size() + kBlockWords - 1) / kBlockWords;
        for (std::size_t block = 0; block < blocks; ++block) {
            const std::uint64_t blockStart = start + std::uint64_t{block} * kBlockWords * kWordBits;
            for (; link != owner.links.end() && link->first < blockStart; ++link) {
                ++linkedBefore;
            }
            // The count is cumulative: new links in blocks 0, 0 and 2 lower entries 0 to 3 by 0,
            // 2, 2 and 3.
            owner.rootsBefore[block] -= linkedBefore;
        }
        std::inplace_merge(owner.links.begin(), fresh, owner.links.end());
        owner.sortedLinks = owner.links.size();
    }
}

// The final root of a node that was a root after its band's scan, through the filed links alone:
// every later link of such a node was made by a border join, and the cells of other bands may be
// being relabelled.
std::uint32_t BorderLinks::FinalRoot(std::uint32_t root) const {
    for (;;) {
        const std::size_t k = plan_.BandIndexOf(root);
        const BandLinks& band = bands_[k];
        const std::uint32_t bit = root - plan_.bands[k].start;
        if ((band.roots[bit / kWordBits] >> (bit % kWordBits) & 1u) != 0) {
            return root;
        }
        // A cleared bit means the node was linked away, so its entry must be among the sorted
        // links.
        const auto link = std::lower_bound(band.links.begin(), band.links.end(), root,
                                           [](const std::pair<std::uint32_t, std::uint32_t>& l,
                                              std::uint32_t p) { return l.first < p; });
        assert(link != band.links.end() && link->first == root);
        root = link->second;
    }
}

// Cells hold a position plus one. Only band k's own cells are touched.
void BorderLinks::PointLeavingRoots(std::uint32_t k, std::uint32_t* cells) const {
    for (const std::uint32_t node : bands_[k].leaving) {
        cells[node] = FinalRoot(cells[node] - 1) + 1;
    }
}

}  // namespace feldorin
