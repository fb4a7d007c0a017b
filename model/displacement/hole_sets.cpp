// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/displacement/hole_sets.h"

#include <algorithm>

#include "model/displacement/ring_shape.h"

namespace feldorin {

namespace {

// Before the wave the grid holds only 0, 1 and 2.
bool IsHole(std::int32_t value) {
    return value != outlet_code::kDefender;
}

}  // namespace

HoleSets::HoleSets(Matrix& grid)
    : grid_(grid),
      frame_(static_cast<std::uint32_t>(grid.Size())),
      work_(new std::uint32_t[grid.Size() + 1]) {
    for (unsigned k = 0; k < 8; ++k) {
        // Wrapping arithmetic: a step back is a large unsigned step.
        ringStep_[k] = static_cast<std::uint32_t>(kRingDx[k]) * grid.cols +
                       static_cast<std::uint32_t>(kRingDy[k]);
    }
}

// Before the wave every parent lies in work_.
std::uint32_t HoleSets::FindBefore(std::uint32_t i) {
    std::uint32_t* w = work_.get();
    while (w[i] != i) {
        w[i] = w[w[i]];
        i = w[i];
    }
    return i;
}

void HoleSets::UniteBefore(std::uint32_t a, std::uint32_t b) {
    a = FindBefore(a);
    b = FindBefore(b);
    if (a < b) {
        work_[b] = a;
    } else if (b < a) {
        work_[a] = b;
    }
}

// One raster pass: every hole joins the holes among its eight neighbours that come before it in
// storage order, and the frame when it lies on the left, top or bottom edge.
void HoleSets::Build() {
    const std::uint32_t rows = grid_.rows;
    const std::uint32_t cols = grid_.cols;
    const std::int32_t* g = grid_.data();
    std::uint32_t* w = work_.get();
    w[frame_] = frame_;
    for (std::uint32_t x = 0; x < rows; ++x) {
        const std::size_t base = static_cast<std::size_t>(x) * cols;
        for (std::uint32_t y = 0; y < cols; ++y) {
            const std::size_t at = base + y;
            if (!IsHole(g[at])) {
                continue;
            }
            const auto i = static_cast<std::uint32_t>(at);
            // A new hole takes the parent of a neighbouring hole (no find: that is as good a
            // parent as the root, and a raster pass keeps such trees flat). The cell of the
            // previous row at the same y touches the other three earlier neighbours, so when it
            // is a hole they already share its set; otherwise only (x, y − 1) or (x − 1, y − 1)
            // and (x − 1, y + 1) can be apart.
            const bool upHole = x > 0 && IsHole(g[at - cols]);
            const bool leftHole = y > 0 && IsHole(g[at - 1]);
            if (upHole) {
                w[i] = w[i - cols];
            } else {
                const bool upLeftHole = !leftHole && x > 0 && y > 0 && IsHole(g[at - cols - 1]);
                const bool upRightHole = x > 0 && y + 1 < cols && IsHole(g[at - cols + 1]);
                if (leftHole || upLeftHole) {
                    w[i] = w[leftHole ? i - 1 : i - cols - 1];
                    if (upRightHole) {
                        UniteBefore(i, i - cols + 1);
                    }
                } else {
                    w[i] = upRightHole ? w[i - cols + 1] : i;
                }
            }
            if (x == 0 || y == 0 || y + 1 == cols) {
                UniteBefore(i, frame_);
            }
        }
    }
}

std::uint32_t HoleSets::HoleBeside(Cell c, unsigned position) const {
    const Cell n = RingNeighbour(c, position);
    if (!grid_.Inside(n.x, n.y)) {
        return frame_;
    }
    return static_cast<std::uint32_t>(static_cast<std::size_t>(n.x) * grid_.cols +
                                      static_cast<std::size_t>(n.y));
}

// A cell names only a parent inside the grid (JoinVia), so its parent is a fixed step away.
std::uint32_t HoleSets::Parent(std::uint32_t i) const {
    if (i != frame_) {
        const std::int32_t v = grid_.data()[i];
        if (outlet_code::NamesParent(v)) {
            return i + ringStep_[outlet_code::ParentPosition(v)];
        }
    }
    return work_[i];
}

// Full compression: every node on the way ends up pointing at the root through work_, a node that
// pointed at a neighbour through its grid value included (it holds a plain 2 again).
std::uint32_t HoleSets::Find(std::uint32_t i) {
    std::uint32_t root = i;
    for (std::uint32_t p = Parent(root); p != root; p = Parent(root)) {
        root = p;
    }
    while (i != root) {
        const std::uint32_t next = Parent(i);
        if (i != frame_ && outlet_code::NamesParent(grid_.data()[i])) {
            grid_.data()[i] = outlet_code::kDisplaced;
        }
        work_[i] = root;
        i = next;
    }
    return root;
}

void HoleSets::JoinRoots(std::uint32_t i, const std::array<std::uint32_t, 4>& roots,
                         unsigned count) {
    const std::uint32_t root = *std::min_element(roots.begin(), roots.begin() + count);
    work_[i] = root;
    for (unsigned j = 0; j < count; ++j) {
        work_[roots[j]] = root;
    }
}

}  // namespace feldorin
