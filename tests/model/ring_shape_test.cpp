// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/displacement/ring_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>
#include <set>
#include <vector>

namespace feldorin {
namespace {

// The ring read from the cells themselves, as a 3 × 3 patch around a removed centre: defenders
// join through shared edges, holes through touching (edges or corners), and only ring cells count.
struct RingReading {
    static constexpr int kNone = -1;
    // For each ring position: the defender group it belongs to (a defending region that shares an
    // edge with the centre), the gap (a region of holes) it belongs to, or kNone for either.
    std::array<int, 8> group{};
    std::array<int, 8> gap{};
    int groups = 0;
    int gaps = 0;
};

// Offsets (x, y) of the ring positions, in the header's order: right, right-below, below, ...
constexpr int kOffset[8][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                               {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

bool ShareEdge(int a, int b) {
    return std::abs(kOffset[a][0] - kOffset[b][0]) + std::abs(kOffset[a][1] - kOffset[b][1]) == 1;
}
bool Touch(int a, int b) {
    return a != b && std::abs(kOffset[a][0] - kOffset[b][0]) <= 1 &&
           std::abs(kOffset[a][1] - kOffset[b][1]) <= 1;
}
bool IsSlot(int p) {
    return std::abs(kOffset[p][0]) + std::abs(kOffset[p][1]) == 1;
}

// Flood fill of the ring cells `member` through `joined`; numbers the regions from 0 in the order
// of their lowest position, those without a cell satisfying `counts` left kNone.
template <class Member, class Joined, class Counts>
int Regions(std::array<int, 8>& id, Member member, Joined joined, Counts counts) {
    std::array<int, 8> root{};
    std::iota(root.begin(), root.end(), 0);
    for (bool changed = true; changed;) {
        changed = false;
        for (int a = 0; a < 8; ++a) {
            for (int b = 0; b < 8; ++b) {
                if (member(a) && member(b) && joined(a, b) && root[b] < root[a]) {
                    root[a] = root[b];
                    changed = true;
                }
            }
        }
    }
    id.fill(RingReading::kNone);
    int count = 0;
    for (int r = 0; r < 8; ++r) {
        bool kept = false;
        for (int p = 0; p < 8; ++p) {
            kept = kept || (member(p) && root[p] == r && counts(p));
        }
        if (kept) {
            for (int p = 0; p < 8; ++p) {
                if (member(p) && root[p] == r) {
                    id[p] = count;
                }
            }
            ++count;
        }
    }
    return count;
}

RingReading Read(unsigned mask) {
    const auto defends = [mask](int p) { return ((mask >> p) & 1u) != 0; };
    const auto hole = [&](int p) { return !defends(p); };
    RingReading r;
    r.groups = Regions(r.group, defends, ShareEdge, [&](int p) { return IsSlot(p); });
    r.gaps = Regions(r.gap, hole, Touch, [](int) { return true; });
    return r;
}

// The gaps met walking forward round the ring from a cell of group `from` to one of group `to`.
std::set<int> GapsBetween(const RingReading& r, int from, int to) {
    int p = 0;
    while (r.group[p] != from) {
        ++p;
    }
    std::set<int> met;
    for (int step = 1; step < 8 && r.group[(p + step) % 8] != to; ++step) {
        if (r.gap[(p + step) % 8] != RingReading::kNone) {
            met.insert(r.gap[(p + step) % 8]);
        }
    }
    return met;
}

// Two groups are cut apart exactly when one hole has gaps on both ways round between them: with
// the removed centre it closes a loop that separates them.
bool CutApart(const RingReading& r, const std::vector<int>& holeOfGap, int a, int b) {
    if (a == b) {
        return false;
    }
    for (const int i : GapsBetween(r, a, b)) {
        for (const int j : GapsBetween(r, b, a)) {
            if (holeOfGap[i] == holeOfGap[j]) {
                return true;
            }
        }
    }
    return false;
}

// Every way `n` gaps, in turn round the ring, can share holes in the plane: the partitions with
// no two holes crossing, each hole named by its first gap's order.
std::vector<std::vector<int>> PlanarSharings(int n) {
    std::vector<std::vector<int>> all;
    std::vector<int> label(static_cast<std::size_t>(n), 0);
    const auto crossing = [&] {
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) {
                for (int k = j + 1; k < n; ++k) {
                    for (int l = k + 1; l < n; ++l) {
                        if (label[i] == label[k] && label[j] == label[l] && label[i] != label[j]) {
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    };
    const auto extend = [&](auto& self, int at, int used) -> void {
        if (at == n) {
            if (!crossing()) {
                all.push_back(label);
            }
            return;
        }
        for (int v = 0; v <= used; ++v) {
            label[static_cast<std::size_t>(at)] = v;
            self(self, at + 1, std::max(used, v + 1));
        }
    };
    extend(extend, 0, 0);
    return all;
}

class RingMask : public testing::TestWithParam<unsigned> {};

TEST_P(RingMask, ShapeMatchesTheCells) {
    const unsigned mask = GetParam();
    const RingShape& shape = kRingShapes[mask];
    const RingReading r = Read(mask);
    ASSERT_EQ(shape.groups, r.groups);
    ASSERT_EQ(shape.gaps, r.gaps);
    std::set<int> groupsNamed;
    for (int a = 0; a < shape.groups; ++a) {
        const int slot = shape.groupSlot[a];
        ASSERT_TRUE(IsSlot(slot) && r.group[slot] != RingReading::kNone) << "group " << a;
        groupsNamed.insert(r.group[slot]);
    }
    EXPECT_EQ(static_cast<int>(groupsNamed.size()), r.groups);
    std::set<int> gapsNamed;
    for (int j = 0; j < shape.gaps; ++j) {
        ASSERT_LT(shape.gapCell[j], 8);
        ASSERT_NE(r.gap[shape.gapCell[j]], RingReading::kNone) << "gap " << j;
        gapsNamed.insert(r.gap[shape.gapCell[j]]);
    }
    EXPECT_EQ(static_cast<int>(gapsNamed.size()), r.gaps);
    // The cells of each gap, all of them and nothing else.
    for (int j = 0; j < shape.gaps; ++j) {
        for (int k = 0; k < 8; ++k) {
            const bool inGap =
                r.gap[k] != RingReading::kNone && r.gap[k] == r.gap[shape.gapCell[j]];
            EXPECT_EQ(((shape.gapCells[j] >> k) & 1u) != 0, inGap) << "gap " << j << ", cell " << k;
        }
    }
    // Gap j is the one walked through from group j to group j + 1.
    if (shape.gaps >= 2) {
        for (int j = 0; j < shape.groups; ++j) {
            const std::set<int> between = GapsBetween(
                r, r.group[shape.groupSlot[j]], r.group[shape.groupSlot[(j + 1) % shape.groups]]);
            EXPECT_EQ(between, std::set<int>{r.gap[shape.gapCell[j]]}) << "gap " << j;
        }
    }
}

TEST_P(RingMask, CutLeavesThePiecesTheCellsSeparate) {
    const unsigned mask = GetParam();
    const RingShape& shape = kRingShapes[mask];
    const RingReading r = Read(mask);
    for (const std::vector<int>& holeOfGap : PlanarSharings(r.gaps)) {
        std::array<std::uint32_t, 4> arg{};
        for (int j = 0; j < shape.gaps; ++j) {
            // Any numbers do, as long as equal means one hole.
            arg[static_cast<std::size_t>(j)] =
                100u + static_cast<std::uint32_t>(holeOfGap[r.gap[shape.gapCell[j]]]);
        }
        const RingCut cut = CutOf(mask, arg);
        SCOPED_TRACE(testing::Message() << "holes of the gaps " << testing::PrintToString(arg));
        // The pieces, as classes of groups that are not cut apart, numbered in the order of
        // their first groups.
        std::vector<int> piece(static_cast<std::size_t>(shape.groups), -1);
        int pieces = 0;
        for (int a = 0; a < shape.groups; ++a) {
            for (int b = 0; b < a && piece[a] < 0; ++b) {
                if (!CutApart(r, holeOfGap, r.group[shape.groupSlot[a]],
                              r.group[shape.groupSlot[b]])) {
                    piece[a] = piece[b];
                }
            }
            if (piece[a] < 0) {
                piece[a] = pieces++;
            }
        }
        ASSERT_EQ(cut.pieces, pieces);
        for (int a = 0; a < shape.groups; ++a) {
            EXPECT_EQ(cut.pieceOf[a], piece[a]) << "group " << a;
            for (int b = 0; b < shape.groups; ++b) {
                const bool apart = CutApart(r, holeOfGap, r.group[shape.groupSlot[a]],
                                            r.group[shape.groupSlot[b]]);
                EXPECT_EQ(apart, piece[a] != piece[b]) << "groups " << a << ", " << b;
            }
        }
        for (int p = 0; p < pieces; ++p) {
            const auto first = std::find(piece.begin(), piece.end(), p) - piece.begin();
            EXPECT_EQ(cut.startSlot[p], shape.groupSlot[first]) << "piece " << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllMasks, RingMask, testing::Range(0u, 256u));

TEST(RingNeighbour, FollowsTheRingOrder) {
    for (unsigned p = 0; p < 8; ++p) {
        EXPECT_EQ(RingNeighbour({5, 7}, p), (Cell{5 + kOffset[p][0], 7 + kOffset[p][1]}));
    }
}

}  // namespace
}  // namespace feldorin
