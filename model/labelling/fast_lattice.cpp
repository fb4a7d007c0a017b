// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/labelling/fast_lattice.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <new>
#include <thread>
#include <vector>

#include "model/core/random_jump.h"
#include "model/core/storage_error.h"
#include "model/core/work_pool.h"
#include "model/labelling/row_runs.h"
#include "model/lattice/lattice.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

namespace feldorin {

// The labelling, in place in the lattice's own storage.
//
// Clusters are unions of runs: maximal stretches of occupied cells within one row. A run joins the
// runs of the row before that share a column with it, so a union-find over runs finds the clusters
// in one scan. Its nodes live in the lattice itself, in the first cell (the head) of each run,
// named by the head's position p (x × cols + y):
//   - a head holding q + 1 with q < p links to the run whose head is q, a run of the same cluster;
//   - a head holding p + size (> p) is a root: the cluster's size in cells is the excess.
// Unions keep the root with the lower position, so a root is always the head of its cluster's
// first cell in storage order, every link points to an earlier head, and size ≤ N − p keeps every
// value within 32 bits. The other occupied cells hold 1 and empty cells 0, so heads are told apart
// by position alone (an occupied cell whose left neighbour is empty or outside).
//
// The second scan goes through the heads in storage order. A root is the first cell of a cluster
// met, so it takes the next label: exactly the breadth-first scan's numbering, label 2 first. A
// link points to an earlier head, which this scan has already rewritten with its final label, so
// one read resolves it. The largest cluster is the first root of the greatest size of two or more.
//
// Several threads: the rows are cut into bands, each filled (from the generator state the
// sequential fill would have there, the generator being affine), joined on its own and its roots
// counted in a per-band bit set. Bands are then joined at their borders in blocks of 2, 4, 8, ...
// bands, each by the thread that finishes a block's second half. The partition into clusters and
// the root of each (its first cell) do not depend on the order of the joins, so neither do the
// labels. Every link a border join makes is also filed, sorted, with the band of the root it
// turns into a link. Those lists and the bit sets are all the second scans read of another band:
// a band's count of roots is its scan's count less its filed links, which gives every band its
// first label; a link that leaves the band (made only at the borders) is followed through the
// lists to its final root, and that root's label is its band's first label plus the roots before
// it. So the second scans follow the joins with no pass between them, each rewriting only its own
// band's cells.
//
// Extra memory: two rows of bits per band and, with several bands, one bit per cell and 12 bytes
// per border link.

namespace {

// The scans are built twice: for the instructions of the last decade's x86 processors (bit scans
// and shifts of one instruction each, wider vectors) and for any; the first call picks the one the
// machine runs. (Picking by hand, not by the loader's ifunc: a sanitizer's hooks are not ready
// when the loader runs a resolver.)
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define FELDORIN_TWO_BUILDS 1
#define FELDORIN_NEWER_X86 __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))
#endif
#define FELDORIN_INLINE [[gnu::always_inline]] inline

using Word = std::uint64_t;

constexpr std::uint32_t kWordBits = 64;
// Each band keeps the number of its roots before every block of this many words of its bit set.
constexpr std::uint32_t kBlockWords = 64;
// Below this many cells per band the hand-out costs more than the band's work.
constexpr std::uint64_t kMinBandCells = std::uint64_t{1} << 16;
// With several threads, the lattice is cut into more bands than threads (up to this many per
// thread, of at least kBandCells cells each), so that a thread that starts late, on a machine busy
// with other work, does fewer bands instead of holding up the rest.
constexpr std::uint32_t kBandsPerThread = 8;
constexpr std::uint64_t kBandCells = std::uint64_t{1} << 16;
// More than this is surely a mistake; it also bounds the bands' bookkeeping.
constexpr std::uint32_t kMaxThreads = 1024;

std::atomic<std::uint32_t> latticeThreads{0};

std::size_t WordsFor(std::uint64_t bits) {
    return static_cast<std::size_t>((bits + 63) / 64);
}

struct Band {
    std::uint32_t firstRow = 0;
    std::uint32_t endRow = 0;
    std::uint32_t start = 0;  // position of the band's first cell
    std::uint32_t startState = 0;
    std::vector<Word> rows;  // bits and run starts of two rows (four rows of words)
    // Multi-band only: one bit per cell, set for each root's head, and the roots before each
    // block of kBlockWords words (the scan's count, less the links border joins have made since).
    std::vector<Word> roots;
    std::vector<std::uint32_t> rootsBefore;
    std::uint32_t rootCount = 0;  // as the band's own scan left them
    // The band's roots that border joins turned into links, with the roots they link to, sorted
    // by position; the first `sortedLinks` are in order, the rest are the latest join's.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
    std::size_t sortedLinks = 0;
    // Those of them that link into an earlier band.
    std::vector<std::uint32_t> leaving;
    // Second scan results.
    std::uint32_t firstLabel = 2;
    std::uint32_t clusters = 0;
    std::uint32_t best = 0;  // cells of the band's first largest cluster less one
    std::uint32_t bestLabel = 0;
    std::uint32_t last = 0;  // cells of the band's last cluster less one
};

struct Labelling {
    std::uint32_t* cells = nullptr;
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    std::uint32_t threshold = 0;
    std::vector<Band> bands;
    std::atomic<bool> outOfMemory{false};  // raised by a task, thrown after it
    // Per block of 2^(l+1) bands at each level l, how many of its two halves are done.
    std::unique_ptr<std::atomic<std::uint32_t>[]> arrivals;
    std::vector<std::uint32_t> levelStart;

    bool Split() const { return bands.size() > 1; }

    // Band k holds rows rows × k / B to rows × (k + 1) / B − 1 (rounded down), so row x lies in
    // band ((x + 1) × B − 1) / rows.
    Band& BandOf(std::uint32_t position) {
        const std::uint64_t x = position / cols;
        Band& band = bands[static_cast<std::size_t>(((x + 1) * bands.size() - 1) / rows)];
        assert(band.firstRow <= x && x < band.endRow);
        return band;
    }

    static void ClearBit(std::vector<Word>& bits, std::uint32_t index) {
        bits[index / kWordBits] &= ~(Word{1} << (index % kWordBits));
    }

    // The root without writing: the border joins must not make links they do not record.
    std::uint32_t FindRoot(std::uint32_t p) const {
        for (std::uint32_t v = cells[p]; v <= p; v = cells[p]) {
            p = v - 1;
        }
        return p;
    }

    // Joins two roots; the later one becomes a link to the earlier. Returns the earlier.
    std::uint32_t Join(std::uint32_t a, std::uint32_t b) {
        const std::uint32_t low = std::min(a, b), high = std::max(a, b);
        cells[low] += cells[high] - high;
        cells[high] = low + 1;
        return low;
    }

    void FirstScan(Band& band);
    void FirstScanBody(Band& band);
    void JoinBorder(std::uint32_t k, std::uint32_t step);
    void JoinBorderBody(std::uint32_t k, std::uint32_t step);
    void PrepareJoins();
    void FirstScanAndJoin(std::uint32_t k);
    std::uint32_t FinalRoot(std::uint32_t root);
    void PointLeavingRoots(Band& band);
    void CountRoots(Band& band);
    void CountRootsBody(Band& band);
    std::uint32_t LabelOfRoot(std::uint32_t root);
    void SecondScan(Band& band);
    void SecondScanBody(Band& band);
};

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

// Row by row: fill, make every run a root of its own length, then join each run with the runs of
// the row before that share a column with it. Each such pair shares exactly one stretch of
// columns occupied in both rows, so the joins are one per start of a stretch of (row & row
// before): no walk over the runs. A run's first join needs no comparison (the run is still a root
// of its own, later than any other); the later ones are written without branches.
FELDORIN_INLINE void Labelling::FirstScanBody(Band& band) {
    std::uint32_t* const c = cells;
    const std::uint32_t n = cols;
    const std::size_t words = WordsFor(n);
    Word* previous = band.rows.data();
    Word* previousStarts = previous + words;
    Word* current = previousStarts + words;
    Word* currentStarts = current + words;
    Word* const roots = Split() ? band.roots.data() : nullptr;
    const std::uint32_t bandStart = band.start;
    std::uint32_t state = band.startState;
    for (std::uint32_t x = band.firstRow; x < band.endRow; ++x) {
        const std::uint32_t base = x * n;
        state = FillRow(c + base, current, n, state, threshold);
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
            Word carry = 0;
            for (std::size_t w = 0; w < words; ++w) {
                const Word both = current[w] & previous[w];
                Word joins = both & ~((both << 1) | carry);
                carry = both >> 63;
                for (; joins != 0; joins &= joins - 1) {
                    const std::uint64_t y =
                        w * 64 + static_cast<std::uint64_t>(std::countr_zero(joins));
                    const std::uint32_t head =
                        base + static_cast<std::uint32_t>(LastStart(currentStarts, y));
                    const std::uint32_t b = Root(
                        c, base - n + static_cast<std::uint32_t>(LastStart(previousStarts, y)));
                    if (head != runHead) {
                        // The run's first join: it is a root of its own, later than any root of
                        // the row before, so it becomes the link.
                        runHead = head;
                        runRoot = b;
                        c[b] += c[head] - head;
                        c[head] = b + 1;
                        if (roots != nullptr) {
                            const std::uint32_t bit = head - bandStart;
                            roots[bit / kWordBits] &= ~(Word{1} << (bit % kWordBits));
                        }
                        continue;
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
                }
            }
        }
        std::swap(previous, current);
        std::swap(previousStarts, currentStarts);
    }
}

// The border above band k, joined as FirstScan joins two rows. The trees it walks lie in the bands
// k − step to k + step − 1 (the borders within them joined before), which no other border of the
// same step touches, so the borders of one step are joined at the same time.
FELDORIN_INLINE void Labelling::JoinBorderBody(std::uint32_t k, std::uint32_t step) {
    Band& band = bands[k];
    const std::uint32_t lower = band.start, upper = lower - cols;
    const std::size_t words = WordsFor(cols);
    Word* const upperBits = band.rows.data();
    Word* const upperStarts = upperBits + words;
    Word* const lowerBits = upperStarts + words;
    Word* const lowerStarts = lowerBits + words;
    OccupancyBits(cells + upper, upperBits, cols);
    OccupancyBits(cells + lower, lowerBits, cols);
    RunStarts(upperBits, upperStarts, words);
    RunStarts(lowerBits, lowerStarts, words);
    Word carry = 0;
    for (std::size_t w = 0; w < words; ++w) {
        const Word both = upperBits[w] & lowerBits[w];
        Word joins = both & ~((both << 1) | carry);
        carry = both >> 63;
        for (; joins != 0; joins &= joins - 1) {
            const std::uint64_t y = w * 64 + static_cast<std::uint64_t>(std::countr_zero(joins));
            const std::uint32_t a =
                FindRoot(upper + static_cast<std::uint32_t>(LastStart(upperStarts, y)));
            const std::uint32_t b =
                FindRoot(lower + static_cast<std::uint32_t>(LastStart(lowerStarts, y)));
            if (a == b) {
                continue;
            }
            const std::uint32_t low = Join(a, b), high = a + b - low;
            Band& owner = BandOf(high);
            ClearBit(owner.roots, high - owner.start);
            try {
                owner.links.emplace_back(high, low);
                if (low < owner.start) {
                    owner.leaving.push_back(high);
                }
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
        }
    }
    const auto end = static_cast<std::uint32_t>(std::min<std::size_t>(k + step, bands.size()));
    for (std::uint32_t j = k - step; j < end; ++j) {
        Band& owner = bands[j];
        if (owner.sortedLinks == owner.links.size()) {
            continue;
        }
        const auto fresh = owner.links.begin() + static_cast<std::ptrdiff_t>(owner.sortedLinks);
        std::sort(fresh, owner.links.end());
        // The roots counted before each block lose those of the new links that lie before it.
        auto link = fresh;
        std::uint32_t linkedBefore = 0;
        const std::size_t blocks = (owner.roots.size() + kBlockWords - 1) / kBlockWords;
        for (std::size_t block = 0; block < blocks; ++block) {
            const std::uint64_t blockStart =
                owner.start + std::uint64_t{block} * kBlockWords * kWordBits;
            for (; link != owner.links.end() && link->first < blockStart; ++link) {
                ++linkedBefore;
            }
            owner.rootsBefore[block] -= linkedBefore;
        }
        std::inplace_merge(owner.links.begin(), fresh, owner.links.end());
        owner.sortedLinks = owner.links.size();
    }
}

// The final root of a node that was a root after its band's scan, through the filed links alone:
// every later link of such a node was made by a border join, and the cells of other bands may be
// being relabelled.
std::uint32_t Labelling::FinalRoot(std::uint32_t root) {
    for (;;) {
        const Band& band = BandOf(root);
        const std::uint32_t bit = root - band.start;
        if ((band.roots[bit / kWordBits] >> (bit % kWordBits) & 1u) != 0) {
            return root;
        }
        const auto link = std::lower_bound(band.links.begin(), band.links.end(), root,
                                           [](const std::pair<std::uint32_t, std::uint32_t>& l,
                                              std::uint32_t p) { return l.first < p; });
        assert(link != band.links.end() && link->first == root);
        root = link->second;
    }
}

// A root linked into an earlier band is pointed straight at its final root, so that the second
// scan never reads a head of another band.
void Labelling::PointLeavingRoots(Band& band) {
    for (const std::uint32_t node : band.leaving) {
        cells[node] = FinalRoot(cells[node] - 1) + 1;
    }
}

void Labelling::PrepareJoins() {
    std::uint32_t nodes = 0;
    for (std::uint64_t step = 1; step < bands.size(); step *= 2) {
        levelStart.push_back(nodes);
        nodes += static_cast<std::uint32_t>((bands.size() + 2 * step - 1) / (2 * step));
    }
    arrivals = std::make_unique<std::atomic<std::uint32_t>[]>(nodes);
}

// Scans band k, then climbs the blocks that hold it: at each, the thread that finishes the second
// half joins the border between the halves and climbs on; the first one stops. No thread waits.
// The count's acquire and release make each half's writes visible to the thread that joins them.
void Labelling::FirstScanAndJoin(std::uint32_t k) {
    FirstScan(bands[k]);
    CountRoots(bands[k]);
    const auto count = static_cast<std::uint32_t>(bands.size());
    std::uint32_t level = 0;
    for (std::uint32_t step = 1; step < count; step *= 2, ++level) {
        const std::uint32_t block = k / (2 * step);
        const std::uint32_t border = block * 2 * step + step;
        if (border >= count) {
            continue;  // the block has no second half
        }
        if (arrivals[levelStart[level] + block].fetch_add(1, std::memory_order_acq_rel) == 0) {
            return;
        }
        JoinBorder(border, step);
    }
}

FELDORIN_INLINE void Labelling::CountRootsBody(Band& band) {
    std::uint32_t count = 0;
    for (std::size_t w = 0; w < band.roots.size(); ++w) {
        if (w % kBlockWords == 0) {
            band.rootsBefore[w / kBlockWords] = count;
        }
        count += static_cast<std::uint32_t>(std::popcount(band.roots[w]));
    }
    band.rootCount = count;
}

FELDORIN_INLINE std::uint32_t Labelling::LabelOfRoot(std::uint32_t root) {
    const Band& band = BandOf(root);
    const std::uint32_t bit = root - band.start;
    const std::uint32_t word = bit / kWordBits, block = word / kBlockWords;
    std::uint32_t before = band.rootsBefore[block];
    for (std::uint32_t w = block * kBlockWords; w < word; ++w) {
        before += static_cast<std::uint32_t>(std::popcount(band.roots[w]));
    }
    const Word below = (Word{1} << (bit % kWordBits)) - 1;
    before += static_cast<std::uint32_t>(std::popcount(band.roots[word] & below));
    return band.firstLabel + before;
}

FELDORIN_INLINE void Labelling::SecondScanBody(Band& band) {
    std::uint32_t* const c = cells;
    const std::uint32_t n = cols;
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
                    value = LabelOfRoot(target);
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

#ifdef FELDORIN_TWO_BUILDS
// Leading-zero count: bit 5 of ECX in extended leaf 0x80000001.
bool HasLzcnt() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 5)) != 0;
}

bool NewerX86() {
    static const bool newer = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                              __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
                              HasLzcnt();
    return newer;
}

FELDORIN_NEWER_X86 void FirstScanNewer(Labelling& work, Band& band) {
    work.FirstScanBody(band);
}
FELDORIN_NEWER_X86 void SecondScanNewer(Labelling& work, Band& band) {
    work.SecondScanBody(band);
}
FELDORIN_NEWER_X86 void JoinBorderNewer(Labelling& work, std::uint32_t k, std::uint32_t step) {
    work.JoinBorderBody(k, step);
}
FELDORIN_NEWER_X86 void CountRootsNewer(Labelling& work, Band& band) {
    work.CountRootsBody(band);
}

void Labelling::FirstScan(Band& band) {
    NewerX86() ? FirstScanNewer(*this, band) : FirstScanBody(band);
}
void Labelling::SecondScan(Band& band) {
    NewerX86() ? SecondScanNewer(*this, band) : SecondScanBody(band);
}
void Labelling::JoinBorder(std::uint32_t k, std::uint32_t step) {
    NewerX86() ? JoinBorderNewer(*this, k, step) : JoinBorderBody(k, step);
}
void Labelling::CountRoots(Band& band) {
    NewerX86() ? CountRootsNewer(*this, band) : CountRootsBody(band);
}
#else
void Labelling::FirstScan(Band& band) {
    FirstScanBody(band);
}
void Labelling::SecondScan(Band& band) {
    SecondScanBody(band);
}
void Labelling::JoinBorder(std::uint32_t k, std::uint32_t step) {
    JoinBorderBody(k, step);
}
void Labelling::CountRoots(Band& band) {
    CountRootsBody(band);
}
#endif

// Entries first to first + count − 1 of the table: three draws per label after the fill's draws,
// each stretch starting from the state the sequential colouring would have there.
void Colour(std::uint32_t afterFill, ColourTable& colours, std::uint32_t first,
            std::uint32_t count) {
    RandomSource random;
    random.Seed(StateAfter(afterFill, std::uint64_t{3} * first));
    for (std::uint32_t k = first; k < first + count; ++k) {
        colours[k] = RandomColour(random);
    }
}

void InitializeInBands(SimulationState& state, std::uint32_t bandCount, std::uint32_t threads) {
    state.path.reset();
    state.displacement.reset();
    state.colours.reset();
    state.random.Seed(state.clock());
    Matrix& lattice = *state.lattice;
    const std::uint32_t rows = lattice.rows, cols = lattice.cols;
    const std::uint32_t seed = state.random.state;
    const std::uint64_t cellCount = lattice.Size();
    try {
        Labelling work;
        // Signed and unsigned forms of one type may alias: the heads are positions, unsigned.
        work.cells = reinterpret_cast<std::uint32_t*>(lattice.data());
        work.rows = rows;
        work.cols = cols;
        work.threshold = OccupationThreshold(state.probability);
        bandCount = cellCount == 0 ? 0 : std::clamp<std::uint32_t>(bandCount, 1, rows);
        work.bands.resize(bandCount);
        for (std::uint32_t k = 0; k < bandCount; ++k) {
            Band& band = work.bands[k];
            band.firstRow = static_cast<std::uint32_t>(std::uint64_t{rows} * k / bandCount);
            band.endRow = static_cast<std::uint32_t>(std::uint64_t{rows} * (k + 1) / bandCount);
            band.start = band.firstRow * cols;
            band.startState = StateAfter(seed, band.start);
            band.rows.resize(4 * WordsFor(cols));
            if (bandCount > 1) {
                const std::uint64_t bits = std::uint64_t{band.endRow - band.firstRow} * cols;
                band.roots.resize(WordsFor(bits));
                band.rootsBefore.resize(band.roots.size() / kBlockWords + 1);
            }
        }
        WorkPool& pool = WorkPool::Shared();
        const std::uint32_t afterFill = StateAfter(seed, cellCount);
        std::unique_ptr<ColourTable> colours;
        if (!work.Split()) {
            if (bandCount == 1) {
                work.FirstScan(work.bands[0]);
                work.SecondScan(work.bands[0]);
            }
            colours = std::make_unique<ColourTable>(bandCount == 1 ? work.bands[0].clusters : 0);
            Colour(afterFill, *colours, 0, static_cast<std::uint32_t>(colours->Size()));
        } else {
            work.PrepareJoins();
            // Two passes of the pool. One: every band's scan and count of roots, each pair of
            // finished neighbours (blocks of 1, 2, 4, ... bands) joined by the thread that
            // finished second.
            pool.Run(bandCount, threads, [&](std::uint32_t k) { work.FirstScanAndJoin(k); });
            if (work.outOfMemory) {
                throw std::bad_alloc();
            }
            std::uint32_t clusters = 0;
            for (Band& band : work.bands) {
                band.firstLabel = 2 + clusters;
                clusters += band.rootCount - static_cast<std::uint32_t>(band.links.size());
            }
            colours = std::make_unique<ColourTable>(clusters);
            // Two: each band points its leaving links, relabels itself and draws its colours.
            pool.Run(bandCount, threads, [&](std::uint32_t k) {
                Band& band = work.bands[k];
                work.PointLeavingRoots(band);
                work.SecondScan(band);
                Colour(afterFill, *colours, band.firstLabel - 2, band.clusters);
            });
        }

        std::uint32_t best = 0;
        state.maxLabel = 0;
        for (const Band& band : work.bands) {
            assert(!work.Split() || band.clusters == band.rootCount - band.links.size());
            if (band.best > best) {
                best = band.best;
                state.maxLabel = static_cast<std::int32_t>(band.bestLabel);
            }
            if (band.clusters > 0) {
                state.clusterCells = band.last;
            }
        }
        const auto clusters = static_cast<std::uint32_t>(colours->Size());
        state.colours = std::move(colours);
        state.random.Seed(StateAfter(afterFill, std::uint64_t{3} * clusters));
    } catch (const std::bad_alloc&) {
        ReleaseLattice(state);
        throw StorageError(StorageError::Reason::OutOfMemory, rows, cols);
    }
}

}  // namespace

std::uint32_t OccupationThreshold(double p) {
    std::uint32_t low = 0, high = RandomSource::kMaxDraw + 1;
    while (low < high) {
        const std::uint32_t middle = (low + high) / 2;
        if (IsOccupied(p, static_cast<int>(middle))) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

void InitializeLatticeFast(SimulationState& state, std::uint32_t threads) {
    threads = std::clamp<std::uint32_t>(threads, 1, kMaxThreads);
    std::uint32_t bands = threads;
    if (threads > 1) {
        const std::uint64_t perThread = state.lattice->Size() / threads / kBandCells;
        bands *=
            static_cast<std::uint32_t>(std::clamp<std::uint64_t>(perThread, 1, kBandsPerThread));
    }
    InitializeInBands(state, bands, threads);
}

void SetLatticeThreads(std::uint32_t threads) {
    latticeThreads = threads;
}

std::uint32_t LatticeThreads() {
    const std::uint32_t set = latticeThreads;
    return set != 0 ? set : std::max(1u, std::thread::hardware_concurrency());
}

std::uint32_t LatticeThreadsFor(std::uint64_t cells) {
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(cells / kMinBandCells, 1, LatticeThreads()));
}

}  // namespace feldorin
