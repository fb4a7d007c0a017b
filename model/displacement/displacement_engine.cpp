// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/displacement/displacement_engine.h"

#include <algorithm>
#include <array>

namespace feldorin {

namespace {

// The eight cells around a cell, in turn: right, right-below, below, left-below, left, left-above,
// above, right-above. Even positions share an edge with the centre ("slots"); odd ones are the
// corners between two slots.
constexpr std::int32_t kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::int32_t kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// How the defenders around a cell fall apart when the cell itself is taken away. Two defending
// slots stay joined around the cell when the corner between them defends too. `groups` such
// groups of slots, in turn around the ring; gap j lies between group j and group j + 1 (mod the
// count) and holds at least one hole. The holes of one gap touch one another, so one of them
// stands for the gap.
struct RingShape {
    std::uint8_t groups = 0;
    std::uint8_t gaps = 0;
    std::uint8_t groupSlot[4] = {};
    std::uint8_t gapCell[4] = {};
};

constexpr RingShape ShapeOf(unsigned mask) {
    const auto defends = [mask](unsigned p) { return ((mask >> (p & 7u)) & 1u) != 0; };
    const auto firstHole = [&](unsigned from, unsigned to) {
        for (unsigned p = from; p < to; ++p) {
            if (!defends(p)) {
                return static_cast<std::uint8_t>(p & 7u);
            }
        }
        return std::uint8_t{0xFF};
    };
    RingShape shape;
    // A slot that begins a group: it defends and is not joined to the slot before it.
    unsigned first = 8;
    for (unsigned q = 0; q < 8; q += 2) {
        if (defends(q) && !(defends(q + 6) && defends(q + 7))) {
            first = q;
            break;
        }
    }
    if (first == 8) {
        if (mask == 0xFF) {
            // Defenders all round: one group, and the cell becomes a hole of its own.
            shape.groups = 1;
            return shape;
        }
        // No slot defends: all four are holes and touch one another.
        shape.gaps = 1;
        shape.gapCell[0] = 0;
        return shape;
    }
    unsigned count = 0;
    unsigned last = first;
    shape.groupSlot[count++] = static_cast<std::uint8_t>(first);
    for (unsigned q = first + 2; q < first + 8; q += 2) {
        if (!defends(q)) {
            continue;
        }
        if (!(defends(q - 2) && defends(q - 1))) {
            shape.gapCell[count - 1] = firstHole(last + 1, q);
            shape.groupSlot[count++] = static_cast<std::uint8_t>(q & 7u);
        }
        last = q;
    }
    shape.gapCell[count - 1] = firstHole(last + 1, first + 8);
    shape.groups = static_cast<std::uint8_t>(count);
    shape.gaps = static_cast<std::uint8_t>(count);
    return shape;
}

constexpr std::array<RingShape, 256> MakeShapes() {
    std::array<RingShape, 256> shapes{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        shapes[mask] = ShapeOf(mask);
    }
    return shapes;
}

constexpr std::array<RingShape, 256> kShapes = MakeShapes();

constexpr bool EveryGapHasAHole() {
    for (const RingShape& s : kShapes) {
        for (unsigned j = 0; j < s.gaps; ++j) {
            if (s.gapCell[j] > 7) {
                return false;
            }
        }
    }
    return true;
}
static_assert(EveryGapHasAHole());
static_assert(kShapes[0x11].groups == 2 && kShapes[0x11].gaps == 2);  // right and left only
static_assert(kShapes[0x07].groups == 1 && kShapes[0x07].gaps == 1);  // right, corner, below
static_assert(kShapes[0x55].groups == 4);                             // four slots, no corner
static_assert(kShapes[0xFF].groups == 1 && kShapes[0xFF].gaps == 0);

Cell Neighbour(Cell c, unsigned position) {
    return {c.x + kDx[position], c.y + kDy[position]};
}

}  // namespace

OutletTracker::OutletTracker(Matrix& grid, Cell start)
    : grid_(grid),
      outlet_(static_cast<std::int32_t>(grid.rows) - 1),
      frame_(static_cast<std::uint32_t>(grid.Size())),
      work_(new std::uint32_t[grid.Size() + 1]) {
    // Until its own displacement is taken into account the inlet counts as a defender, so that
    // the cut it makes is found like any other.
    grid_.Element(start) = 1;
    BuildHoles();
    reaches_ = StartReachesOutlet(start);
    grid_.Element(start) = 2;
    if (reaches_) {
        Displaced(start);
    }
}

// Before the wave every parent lies in work_.
std::uint32_t OutletTracker::FindBefore(std::uint32_t i) {
    std::uint32_t* w = work_.get();
    while (w[i] != i) {
        w[i] = w[w[i]];
        i = w[i];
    }
    return i;
}

void OutletTracker::UniteBefore(std::uint32_t a, std::uint32_t b) {
    a = FindBefore(a);
    b = FindBefore(b);
    if (a < b) {
        work_[b] = a;
    } else if (b < a) {
        work_[a] = b;
    }
}

std::uint32_t OutletTracker::Parent(std::uint32_t i) const {
    if (i != frame_) {
        const std::int32_t v = grid_.data()[i];
        if (v >= kDisplacedVia) {
            const auto cols = grid_.cols;
            const std::uint32_t x = i / cols;
            const Cell beside =
                Neighbour({static_cast<std::int32_t>(x), static_cast<std::int32_t>(i - x * cols)},
                          static_cast<unsigned>(v / kDisplacedVia - 1));
            return grid_.Inside(beside.x, beside.y) ? static_cast<std::uint32_t>(Index(beside))
                                                    : frame_;
        }
    }
    return work_[i];
}

// Full compression: every node on the way ends up pointing at the root through work_, a node that
// pointed at a neighbour through its grid value included (it holds a plain 2 again).
std::uint32_t OutletTracker::Find(std::uint32_t i) {
    std::uint32_t root = i;
    for (std::uint32_t p = Parent(root); p != root; p = Parent(root)) {
        root = p;
    }
    while (i != root) {
        const std::uint32_t next = Parent(i);
        if (i != frame_ && grid_.data()[i] >= kDisplacedVia) {
            grid_.data()[i] = 2;
        }
        work_[i] = root;
        i = next;
    }
    return root;
}

// One raster pass: every hole joins the holes among its eight neighbours that come before it in
// storage order, and the frame when it lies on the left, top or bottom edge.
void OutletTracker::BuildHoles() {
    const std::uint32_t rows = grid_.rows;
    const std::uint32_t cols = grid_.cols;
    const std::int32_t* g = grid_.data();
    std::uint32_t* w = work_.get();
    w[frame_] = frame_;
    for (std::uint32_t x = 0; x < rows; ++x) {
        const std::size_t base = static_cast<std::size_t>(x) * cols;
        for (std::uint32_t y = 0; y < cols; ++y) {
            const std::size_t at = base + y;
            if (g[at] == 1) {
                continue;
            }
            const auto i = static_cast<std::uint32_t>(at);
            // A new hole takes the parent of a neighbouring hole (no find: that is as good a
            // parent as the root, and a raster pass keeps such trees flat). The cell of the
            // previous row at the same y touches the other three earlier neighbours, so when it
            // is a hole they already share its set; otherwise only (x, y − 1) or (x − 1, y − 1)
            // and (x − 1, y + 1) can be apart.
            const bool upHole = x > 0 && g[at - cols] != 1;
            const bool leftHole = y > 0 && g[at - 1] != 1;
            if (upHole) {
                w[i] = w[i - cols];
            } else {
                const bool upLeftHole = !leftHole && x > 0 && y > 0 && g[at - cols - 1] != 1;
                const bool upRightHole = x > 0 && y + 1 < cols && g[at - cols + 1] != 1;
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

// Whether the defenders joined to the inlet reach the outlet edge at all.
bool OutletTracker::StartReachesOutlet(Cell start) {
    if (start.x >= outlet_) {
        return true;
    }
    Search& search = searches_[0];
    search.Begin(static_cast<std::uint32_t>(Index(start)));
    bool reached = false;
    while (!reached && !search.stack.empty()) {
        reached = Step(search);
    }
    Release(search, 1);
    return reached;
}

void OutletTracker::Search::Begin(std::uint32_t at) {
    stack.clear();
    found.clear();
    stack.push_back(at);
    found.push_back(at);
}

// Takes the cell on top of the search's stack and pushes its neighbours holding 1, marking them
// kFound; true when one of them lies on the outlet edge. Pushed last, the step to the right comes
// first, so a search heads for the outlet edge. A search starts off the outlet edge and ends when
// it reaches it, so every cell it takes lies off the edge and only a step to the right can reach
// it.
bool OutletTracker::Step(Search& search) {
    const std::uint32_t at = search.stack.back();
    search.stack.pop_back();
    const std::uint32_t cols = grid_.cols;
    const std::uint32_t x = at / cols;
    const std::uint32_t y = at - x * cols;
    std::int32_t* g = grid_.data();
    const auto visit = [&](std::uint32_t n) {
        if (g[n] == 1) {
            g[n] = kFound;
            search.stack.push_back(n);
            search.found.push_back(n);
        }
    };
    if (y > 0) {
        visit(at - 1);
    }
    if (y + 1 < cols) {
        visit(at + 1);
    }
    if (x > 0) {
        visit(at - cols);
    }
    if (static_cast<std::int32_t>(x) + 1 == outlet_) {
        return g[at + cols] == 1;
    }
    visit(at + cols);
    return false;
}

// Gives every cell the search has found the value `value`: 1 for a live piece, kDeadDefender for
// a dead one the search has exhausted.
void OutletTracker::Release(Search& search, std::int32_t value) {
    std::int32_t* g = grid_.data();
    for (const std::uint32_t at : search.found) {
        g[at] = value;
    }
}

// Marks the rest of a dead piece whose search was cut short: the cells still holding 1 that join
// the ones it found.
void OutletTracker::Exhaust(Search& search) {
    Release(search, kDeadDefender);
    const std::uint32_t cols = grid_.cols;
    std::int32_t* g = grid_.data();
    while (!search.stack.empty()) {
        const std::uint32_t at = search.stack.back();
        search.stack.pop_back();
        const std::uint32_t x = at / cols;
        const std::uint32_t y = at - x * cols;
        const auto visit = [&](std::uint32_t n) {
            if (g[n] == 1) {
                g[n] = kDeadDefender;
                search.stack.push_back(n);
            }
        };
        if (y > 0) {
            visit(at - 1);
        }
        if (y + 1 < cols) {
            visit(at + 1);
        }
        if (x > 0) {
            visit(at - cols);
        }
        if (static_cast<std::int32_t>(x) < outlet_) {
            visit(at + cols);
        }
    }
}

bool OutletTracker::Accepts(Cell cell) const {
    if (cell.x == outlet_) {
        // On the outlet edge a cell is not taken for lying there: its test needs a first step,
        // onto any neighbour holding 1 (from (X − 2, y) the next step comes back onto the cell).
        return Defends(grid_.At(cell.x - 1, cell.y)) || Defends(grid_.At(cell.x, cell.y + 1)) ||
               Defends(grid_.At(cell.x, cell.y - 1));
    }
    // Only live cells hold 1, and every live cell off the outlet edge reaches it.
    return true;
}

unsigned OutletTracker::RingMask(Cell c) const {
    const auto rows = static_cast<std::int32_t>(grid_.rows);
    const auto cols = static_cast<std::int32_t>(grid_.cols);
    if (c.x >= 1 && c.x + 1 < rows && c.y >= 1 && c.y + 1 < cols) {
        const std::int32_t* p = grid_.data() + Index(c);
        const std::ptrdiff_t s = cols;
        return Defends(p[s]) | Defends(p[s + 1]) << 1 | Defends(p[1]) << 2 |
               Defends(p[-s + 1]) << 3 | Defends(p[-s]) << 4 | Defends(p[-s - 1]) << 5 |
               Defends(p[-1]) << 6 | Defends(p[s - 1]) << 7;
    }
    // Beyond the outlet edge lies the band of defenders, whatever y; beyond the other edges, the
    // frame of holes.
    const std::int32_t* p = grid_.data() + Index(c);
    const std::ptrdiff_t s = cols;
    const bool right = c.x + 1 < rows;
    const bool left = c.x > 0;
    const bool up = c.y > 0;
    const bool down = c.y + 1 < cols;
    const auto read = [p](bool inside, std::ptrdiff_t offset) {
        return inside ? Defends(p[offset]) : 0u;
    };
    const unsigned band = right ? 0u : 1u;
    return (band | read(right, s)) | (band | read(right && down, s + 1)) << 1 | read(down, 1) << 2 |
           read(left && down, -s + 1) << 3 | read(left, -s) << 4 | read(left && up, -s - 1) << 5 |
           read(up, -1) << 6 | (band | read(right && up, s - 1)) << 7;
}

std::uint32_t OutletTracker::HoleOf(Cell c, unsigned position) const {
    const Cell n = Neighbour(c, position);
    return grid_.Inside(n.x, n.y) ? static_cast<std::uint32_t>(Index(n)) : frame_;
}

void OutletTracker::Displaced(Cell cell) {
    const unsigned mask = RingMask(cell);
    const RingShape& shape = kShapes[mask];
    const auto i = static_cast<std::uint32_t>(Index(cell));
    if (shape.gaps == 1) {
        // The common case: one group, so no cut, and one gap to join. Any hole of the gap will do
        // as the parent, and naming it in the cell's own grid value spares a write to work_ far
        // from the cells at hand; the finds that come later shorten the way to the root.
        grid_.data()[i] = kDisplacedVia * static_cast<std::int32_t>(shape.gapCell[0] + 1) + 2;
        return;
    }
    if (shape.gaps == 0) {
        work_[i] = i;
        return;
    }
    std::uint32_t roots[4] = {};
    for (unsigned j = 0; j < shape.gaps; ++j) {
        roots[j] = Find(HoleOf(cell, shape.gapCell[j]));
    }
    SplitIfCut(cell, mask, roots);
    // The searches leave the holes alone, so the roots still stand: the cell and all of them
    // join under the smallest.
    std::uint32_t root = roots[0];
    for (unsigned j = 1; j < shape.gaps; ++j) {
        root = std::min(root, roots[j]);
    }
    work_[i] = root;
    for (unsigned j = 0; j < shape.gaps; ++j) {
        work_[roots[j]] = root;
    }
}

// Two gaps in one hole make a chord across the ring: the groups on its two sides can no longer
// meet. Groups on the same side of every chord stay joined (the holes of different chords never
// cross), so the chords give the pieces exactly, one search each.
void OutletTracker::SplitIfCut(Cell c, unsigned mask, const std::uint32_t roots[4]) {
    const RingShape& shape = kShapes[mask];
    const unsigned k = shape.groups;
    unsigned side[4] = {};
    unsigned chord = 0;
    for (unsigned i = 0; i < k; ++i) {
        for (unsigned j = i + 1; j < k; ++j, ++chord) {
            if (roots[i] == roots[j]) {
                for (unsigned a = i + 1; a <= j; ++a) {
                    side[a] |= 1u << chord;
                }
            }
        }
    }
    Cell starts[4];
    unsigned pieceSide[4] = {};
    unsigned count = 0;
    int live = -1;
    for (unsigned a = 0; a < k; ++a) {
        unsigned p = 0;
        while (p < count && pieceSide[p] != side[a]) {
            ++p;
        }
        const Cell slot = Neighbour(c, shape.groupSlot[a]);
        if (p == count) {
            pieceSide[count] = side[a];
            starts[count++] = slot;
        }
        // On the outlet edge, or the band beyond it.
        if (slot.x >= outlet_) {
            live = static_cast<int>(p);
        }
    }
    if (count < 2) {
        return;
    }

    // Every piece but the live one is dead. Until a search reaches the outlet edge, or all but one
    // have run dry, they advance one cell each in turn: the live piece is searched no further than
    // the largest dead one.
    bool dry[4] = {};
    for (unsigned p = 0; p < count; ++p) {
        if (static_cast<int>(p) == live) {
            // Its start may lie in the band beyond the outlet edge.
            searches_[p].stack.clear();
            searches_[p].found.clear();
        } else {
            const auto at = static_cast<std::uint32_t>(Index(starts[p]));
            searches_[p].Begin(at);
            grid_.data()[at] = kFound;
        }
    }
    unsigned running = count;
    while (live < 0) {
        for (unsigned p = 0; p < count && live < 0; ++p) {
            if (dry[p]) {
                continue;
            }
            if (searches_[p].stack.empty()) {
                dry[p] = true;
                if (--running == 1) {
                    for (unsigned q = 0; q < count; ++q) {
                        if (!dry[q]) {
                            live = static_cast<int>(q);
                        }
                    }
                }
            } else if (Step(searches_[p])) {
                live = static_cast<int>(p);
            }
        }
    }
    for (unsigned p = 0; p < count; ++p) {
        if (static_cast<int>(p) == live) {
            Release(searches_[p], 1);
        } else if (dry[p]) {
            Release(searches_[p], kDeadDefender);
        } else {
            Exhaust(searches_[p]);
        }
    }
}

OutletTracker::~OutletTracker() {
    for (std::int32_t& v : grid_) {
        if (v == kDeadDefender) {
            v = 1;
        } else if (v >= kDisplacedVia) {
            v = 2;
        }
    }
}

bool TrackedDisplacementVisitor::Visit(Cell front, CellQueue& queue) {
    const auto neighbours = Neighbours(front);
    // Each neighbour is tested after the one before it has been displaced or refused, exactly as
    // the wave on a scratch copy sees it.
    for (const Cell& n : neighbours) {
        if (grid.At(n.x, n.y) == 1 && tracker.Accepts(n)) {
            queue.Push(n);
            grid.Element(n) = 2;
            tracker.Displaced(n);
        }
    }
    return false;
}

}  // namespace feldorin
