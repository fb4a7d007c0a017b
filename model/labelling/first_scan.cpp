// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/labelling/first_scan.h"

#include <algorithm>
#include <bit>

#include "model/labelling/cpu_dispatch.h"
#include "model/labelling/row_runs.h"

namespace feldorin {

namespace {

// All ones when `condition` holds, else 0: selections without branches.
inline std::uint32_t Mask(bool condition) {
    return 0u - static_cast<std::uint32_t>(condition);
}

// The root of p's tree. After the joins of a row most heads point straight at their root, so the
// first step nearly always ends the search; a longer path is walked and p pointed at its end.
inline std::uint32_t Root(std::uint32_t* cells, std::uint32_t p) {
    const std::uint32_t v = cells[p];
    // Root or link is a coin toss here: chosen by mask, since a branch would mispredict.
    const std::uint32_t own = Mask(v > p);
    std::uint32_t r = (p & own) | ((v - 1) & ~own);
    std::uint32_t w = cells[r];
    if (w > r) [[likely]] {
        return r;
    }
    do {
        r = w - 1;
        w = cells[r];
    } while (w <= r);
    cells[p] = r + 1;
    return r;
}

// The root without writing: the border joins must not make links they do not record.
std::uint32_t FindRoot(const std::uint32_t* cells, std::uint32_t p) {
    for (std::uint32_t v = cells[p]; v <= p; v = cells[p]) {
        p = v - 1;
    }
    return p;
}

// Joins two roots; the later one becomes a link to the earlier. Returns the earlier.
std::uint32_t Join(std::uint32_t* cells, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t low = std::min(a, b), high = std::max(a, b);
    cells[low] += cells[high] - high;
    cells[high] = low + 1;
    return low;
}

void ClearBit(Word* bits, std::uint32_t index) {
    bits[index / kWordBits] &= ~(Word{1} << (index % kWordBits));
}

// Asks for the cache lines of cells w × 64 to w × 64 + 63 of a row of n, to be written soon. The
// fill's stores would otherwise wait on each line in turn, and the scan's own stores behind them.
inline void PrefetchForWriting(std::uint32_t* row, std::size_t w, std::uint32_t n) {
    constexpr std::size_t kLineCells = 16;
    for (std::size_t k = w * 64; k < w * 64 + 64 && k < n; k += kLineCells) {
        __builtin_prefetch(row + k, 1);
    }
}

// The last cells of the runs of word w of a row.
inline Word RunEnds(const Word* bits, std::size_t w, std::size_t words) {
    const Word next = w + 1 < words ? bits[w + 1] : 0;
    return bits[w] & ~((bits[w] >> 1) | (next << 63));
}

// The column seam of row `base` on the torus: its last run meets its first when both ends are
// occupied and they are not one run. Both trees were just joined with the row before, so their
// roots are a step or two away.
void JoinRowEnds(std::uint32_t* c, std::uint32_t base, std::uint32_t n, const Word* bits,
                 const Word* starts, Word* roots, std::uint32_t bandStart) {
    const std::uint32_t last = n - 1;
    if ((bits[0] & 1u) == 0 || (bits[last / kWordBits] >> (last % kWordBits) & 1u) == 0) {
        return;
    }
    const auto lastHead = static_cast<std::uint32_t>(LastStart(starts, last));
    if (lastHead == 0) {
        return;  // one run across the row (a row of one or two cells among them)
    }
    const std::uint32_t a = Root(c, base), b = Root(c, base + lastHead);
    if (a == b) {
        return;
    }
    const std::uint32_t high = Join(c, a, b) == a ? b : a;
    if (roots != nullptr) {
        ClearBit(roots, high - bandStart);
    }
}

// Row by row: fill, make every run a root of its own length, then join each run with the runs of
// the row before that share a column with it (and on the torus the row's last run with its
// first). A run's first join needs no comparison (the run is still a root of its own, later than
// any other); the later ones are written without branches.
FELDORIN_INLINE void ScanBand(std::uint32_t* const c, const std::uint32_t n,
                              const OccupationFill& fill, const bool wrapRows, Band& band,
                              Word* const roots) {
    const std::size_t words = WordsFor(n);
    Word* previous = band.rows.data();
    Word* previousStarts = previous + words;
    Word* current = previousStarts + words;
    Word* currentStarts = current + words;
    const std::uint32_t bandStart = band.start;
    std::uint32_t state = band.startState;
    for (std::uint32_t x = band.firstRow; x < band.endRow; ++x) {
        const std::uint32_t base = x * n;
        if (fill.generator == Generator::Window) {
            state = FillRow(c + base, current, n, state, fill.threshold);
        } else {
            FillRowPhilox(c + base, current, n, fill.draws, base, fill.philoxThreshold);
        }
        RunStarts(current, currentStarts, words);
        for (std::size_t w = 0; w < words; ++w) {
            if (x + 1 < band.endRow) {
                PrefetchForWriting(c + base + n, w, n);
            }
            for (Word ends = RunEnds(current, w, words); ends != 0; ends &= ends - 1) {
                const std::uint64_t e = w * 64 + static_cast<std::uint64_t>(std::countr_zero(ends));
                const std::uint64_t s = LastStart(currentStarts, e);
                const std::uint32_t head = base + static_cast<std::uint32_t>(s);
                c[head] = head + static_cast<std::uint32_t>(e - s + 1);
                if (roots != nullptr) {
                    const std::uint32_t bit = head - bandStart;
                    roots[bit / kWordBits] |= Word{1} << (bit % kWordBits);
                }
            }
        }
        if (x > band.firstRow) {
            // A run's joins are consecutive in column order, and no other join touches its tree
            // between them: its root can be carried from one to the next.
            std::uint32_t runHead = ~0u, runRoot = 0;
            ForEachOverlap(
                RowRuns{previous, previousStarts}, RowRuns{current, currentStarts}, words,
                [&](std::uint64_t upperHead,
                    std::uint64_t lowerHead) __attribute__((always_inline)) {
                    const std::uint32_t head = base + static_cast<std::uint32_t>(lowerHead);
                    const std::uint32_t b =
                        Root(c, base - n + static_cast<std::uint32_t>(upperHead));
                    if (head != runHead) {
                        // The run's first join: it is a root of its own, later than any root
                        // of the row before, so it becomes the link.
                        runHead = head;
                        runRoot = b;
                        c[b] += c[head] - head;
                        c[head] = b + 1;
                        if (roots != nullptr) {
                            ClearBit(roots, head - bandStart);
                        }
                        return;
                    }
                    const std::uint32_t a = runRoot;
                    // Which root is earlier, and whether they differ at all, are coin tosses:
                    // the join is made of masks. When a == b it adds 0 and rewrites one value.
                    const std::uint32_t earlier = Mask(a < b), differ = Mask(a != b);
                    const std::uint32_t low = (a & earlier) | (b & ~earlier), high = a ^ b ^ low;
                    const std::uint32_t highValue = c[high];
                    c[low] += (highValue - high) & differ;
                    c[high] = ((low + 1) & differ) | (highValue & ~differ);
                    runRoot = low;
                    if (roots != nullptr) {
                        const std::uint32_t bit = high - bandStart;
                        roots[bit / kWordBits] &= ~(Word{differ & 1u} << (bit % kWordBits));
                    }
                });
        }
        if (wrapRows) {
            JoinRowEnds(c, base, n, current, currentStarts, roots, bandStart);
        }
        std::swap(previous, current);
        std::swap(previousStarts, currentStarts);
    }
}

// The clusters of the runs of row `upper` joined to those of the touching runs of row `lower`,
// each union filed in `links` where there are some; `scratch` holds the two rows' bits and run
// starts. A band's upper border and the torus's row seam alike.
FELDORIN_INLINE void JoinRows(std::uint32_t* cells, std::uint32_t upper, std::uint32_t lower,
                              std::uint32_t cols, Word* scratch, BorderLinks* links) {
    const std::size_t words = WordsFor(cols);
    Word* const upperBits = scratch;
    Word* const upperStarts = upperBits + words;
    Word* const lowerBits = upperStarts + words;
    Word* const lowerStarts = lowerBits + words;
    OccupancyBits(cells + upper, upperBits, cols);
    OccupancyBits(cells + lower, lowerBits, cols);
    RunStarts(upperBits, upperStarts, words);
    RunStarts(lowerBits, lowerStarts, words);
    ForEachOverlap(
        RowRuns{upperBits, upperStarts}, RowRuns{lowerBits, lowerStarts}, words,
        [&](std::uint64_t upperHead, std::uint64_t lowerHead) {
            const std::uint32_t a = FindRoot(cells, upper + static_cast<std::uint32_t>(upperHead));
            const std::uint32_t b = FindRoot(cells, lower + static_cast<std::uint32_t>(lowerHead));
            if (a != b) {
                const std::uint32_t low = Join(cells, a, b);
                if (links != nullptr) {
                    links->File(a + b - low, low);
                }
            }
        });
}

}  // namespace

void FirstScan::operator()(Band& band, Word* roots) const {
    CallForThisCpu([&]() __attribute__((always_inline)) {
        ScanBand(cells_, cols_, fill_, wrapRows_, band, roots);
    });
}

void BorderJoin::operator()(std::uint32_t k, std::uint32_t step) const {
    Band& band = plan_.bands[k];
    const std::uint32_t cols = plan_.cols;
    CallForThisCpu([&]() __attribute__((always_inline)) {
        JoinRows(cells_, band.start - cols, band.start, cols, band.rows.data(), &links_);
    });
    const auto end =
        static_cast<std::uint32_t>(std::min<std::size_t>(k + step, plan_.bands.size()));
    links_.Merge(k - step, end);
}

void JoinRowSeam(std::uint32_t* cells, BandPlan& plan, BorderLinks* links) {
    const std::uint32_t rows = plan.rows, cols = plan.cols;
    // With two rows the seam is the border between them, joined already; with one, the row meets
    // itself.
    if (rows > 2) {
        JoinRows(cells, (rows - 1) * cols, 0, cols, plan.bands[0].rows.data(), links);
    }
    if (links != nullptr) {
        links->Merge(0, static_cast<std::uint32_t>(plan.bands.size()));
    }
}

JoinTree::JoinTree(std::uint32_t bands) : bands_(bands) {
    std::uint32_t nodes = 0;
    for (std::uint64_t step = 1; step < bands; step *= 2) {
        levelStart_.push_back(nodes);
        nodes += static_cast<std::uint32_t>((bands + 2 * step - 1) / (2 * step));
    }
    arrivals_ = std::make_unique<std::atomic<std::uint32_t>[]>(nodes);
}

}  // namespace feldorin
