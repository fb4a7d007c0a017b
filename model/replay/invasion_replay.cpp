// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/replay/invasion_replay.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "model/core/cancellation.h"

namespace feldorin {

namespace {

constexpr std::uint8_t kActive = 1;  // a defending cell, or a displaced one already undone
constexpr std::uint8_t kOutlet = 2;  // at a root: the component touches x = X − 1

std::vector<Cell> InvasionOrder(const Matrix& grid, Cell inlet) {
    std::vector<std::uint8_t> seen(grid.Size(), 0);
    std::vector<Cell> order;
    order.push_back(inlet);
    seen[grid.Position(inlet)] = 1;
    // The order is its own queue: the front is entry `next`.
    for (std::size_t next = 0; next < order.size(); ++next) {
        if (next % kCancelPollCells == 0) {
            ThrowIfCancelled();
        }
        for (const Cell n : Neighbours(order[next])) {
            if (grid.At(n.x, n.y) != 2) {
                continue;
            }
            std::uint8_t& mark = seen[grid.Position(n)];
            if (mark == 0) {
                mark = 1;
                order.push_back(n);
            }
        }
    }
    return order;
}

// The union-find of the reverse pass. Each component's cells also form one cycle of `next_`, so
// two components' cells are joined by swapping two links and read once, when the component first
// reaches the outlet.
class ReverseCuts {
  public:
    explicit ReverseCuts(const Matrix& grid)
        : grid_(grid), parent_(grid.Size()), next_(grid.Size()), flags_(grid.Size(), 0) {}

    // Makes a node of the cell at `at`, touching the outlet when it lies on that edge.
    void Activate(std::uint32_t at, Cell c) {
        parent_[at] = at;
        next_[at] = at;
        flags_[at] = kActive;
        if (static_cast<std::uint32_t>(c.x) + 1 == grid_.rows) {
            flags_[at] = kActive | kOutlet;
        }
    }
    bool Active(Cell c) const {
        return grid_.Inside(c.x, c.y) && (flags_[Position(c)] & kActive) != 0;
    }
    // Joins the components of a and b; a component that reaches the outlet by it was cut off at
    // `step`, and its defending cells go to `trapped`.
    void Join(std::uint32_t a, std::uint32_t b, std::uint32_t step,
              std::vector<TrappedCell>& trapped) {
        a = Find(a);
        b = Find(b);
        if (a == b) {
            return;
        }
        const bool outletA = (flags_[a] & kOutlet) != 0;
        const bool outletB = (flags_[b] & kOutlet) != 0;
        if (outletA != outletB) {
            Collect(outletA ? b : a, step, trapped);
        }
        parent_[b] = a;
        std::swap(next_[a], next_[b]);
        flags_[a] = static_cast<std::uint8_t>(flags_[a] | (flags_[b] & kOutlet));
    }
    std::uint32_t Position(Cell c) const { return static_cast<std::uint32_t>(grid_.Position(c)); }

  private:
    std::uint32_t Find(std::uint32_t a) {
        while (parent_[a] != a) {
            parent_[a] = parent_[parent_[a]];  // path halving
            a = parent_[a];
        }
        return a;
    }
    void Collect(std::uint32_t root, std::uint32_t step, std::vector<TrappedCell>& trapped) const {
        std::uint32_t at = root;
        do {
            // Only the cells that defend to the end are trapped; undone displaced ones are not.
            if (grid_.data()[at] == 1) {
                trapped.push_back({{static_cast<std::int32_t>(at / grid_.cols),
                                    static_cast<std::int32_t>(at % grid_.cols)},
                                   step});
            }
            at = next_[at];
        } while (at != root);
    }

    const Matrix& grid_;
    std::vector<std::uint32_t> parent_;
    std::vector<std::uint32_t> next_;
    std::vector<std::uint8_t> flags_;
};

std::vector<TrappedCell> CutOffSteps(const Matrix& grid, const std::vector<Cell>& order) {
    ReverseCuts cuts(grid);
    std::vector<TrappedCell> trapped;
    const auto rows = static_cast<std::int32_t>(grid.rows);
    const auto cols = static_cast<std::int32_t>(grid.cols);
    // The finished state: the defending cells joined to their right and lower neighbours.
    for (std::int32_t x = 0; x < rows; ++x) {
        for (std::int32_t y = 0; y < cols; ++y) {
            if (grid.Element(x, y) == 1) {
                cuts.Activate(cuts.Position({x, y}), {x, y});
            }
        }
    }
    for (std::int32_t x = 0; x < rows; ++x) {
        ThrowIfCancelled();
        for (std::int32_t y = 0; y < cols; ++y) {
            if (grid.Element(x, y) != 1) {
                continue;
            }
            const std::uint32_t at = cuts.Position({x, y});
            for (const Cell n : {Cell{x + 1, y}, Cell{x, y + 1}}) {
                if (cuts.Active(n)) {
                    cuts.Join(at, cuts.Position(n), 0, trapped);
                }
            }
        }
    }
    // No component of the finished state is joined to the outlet by the loop above.
    assert(trapped.empty());
    for (std::size_t k = order.size(); k-- > 0;) {
        if (k % kCancelPollCells == 0) {
            ThrowIfCancelled();
        }
        const Cell c = order[k];
        const std::uint32_t at = cuts.Position(c);
        cuts.Activate(at, c);
        for (const Cell n : Neighbours(c)) {
            if (cuts.Active(n)) {
                cuts.Join(at, cuts.Position(n), static_cast<std::uint32_t>(k), trapped);
            }
        }
    }
    std::sort(trapped.begin(), trapped.end(), [&](const TrappedCell& a, const TrappedCell& b) {
        return a.step != b.step ? a.step < b.step : cuts.Position(a.cell) < cuts.Position(b.cell);
    });
    return trapped;
}

}  // namespace

InvasionReplay ReplayInvasion(const Matrix& grid, Cell inlet) {
    assert(grid.Inside(inlet.x, inlet.y) && grid.Element(inlet) == 2 && "the inlet is displaced");
    InvasionReplay replay;
    replay.order = InvasionOrder(grid, inlet);
    replay.trapped = CutOffSteps(grid, replay.order);
    return replay;
}

}  // namespace feldorin
