// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/displacement/hole_sets.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "model/core/memory.h"
#include "model/core/row_bands.h"
#include "model/core/work_pool.h"

namespace feldorin {

namespace {

// Before the wave the grid holds only 0, 1 and 2, and the border 0 or the band.
bool IsHole(outlet_code::Code value) {
    return (value & 1u) == 0;
}

std::unique_ptr<std::int32_t[]> ObtainWords(std::size_t count) {
    std::unique_ptr<std::int32_t[]> words(new std::int32_t[count]);
    AdviseLargePages(words.get(), count * sizeof(std::int32_t));
    return words;
}

}  // namespace

HoleSets::HoleSets(ByteGrid& grid, std::unique_ptr<std::int32_t[]> storage)
    : grid_(grid),
      storage_(storage ? std::move(storage) : ObtainWords(grid.Size())),
      work_(reinterpret_cast<std::uint32_t*>(storage_.get())) {
    const auto stride = static_cast<std::uint32_t>(grid.Stride());
    for (unsigned k = 0; k < 8; ++k) {
        // Wrapping arithmetic: a step back is a large unsigned step.
        ringStep_[k] = static_cast<std::uint32_t>(kRingDx[k]) * stride +
                       static_cast<std::uint32_t>(kRingDy[k]);
    }
}

// Before the wave every parent lies in work_.
std::uint32_t HoleSets::FindBefore(std::uint32_t i) {
    std::uint32_t* w = work_;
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

namespace {

// The holes of one row as bits: bit j for row[j], j < length, the rest of the
// `words` words clear (at least one bit past the row, so that a run always ends in them).
void HoleBits(const std::uint8_t* row, std::uint32_t length, std::uint64_t* bits,
              std::uint32_t words) {
    std::uint32_t j = 0;
#ifdef __SSE2__
    for (; j + 64 <= length; j += 64) {
        std::uint64_t word = 0;
        for (std::uint32_t k = 0; k < 64; k += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j + k));
            // Bit 0 of every byte to its top bit, where movemask reads it.
            const auto defends =
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 7)));
            word |= std::uint64_t{~defends & 0xFFFFu} << k;
        }
        bits[j / 64] = word;
    }
#endif
    for (std::uint32_t w = j / 64; w < words; ++w) {
        bits[w] = 0;
    }
    for (; j < length; ++j) {
        bits[j / 64] |= std::uint64_t{IsHole(row[j]) ? 1u : 0u} << (j % 64);
    }
}

// The first set bit at or after `from`, which must lie within the words; a row's bits always
// end in a clear one, so NextClear finds one, and NextSet returns `limit` when none is left.
std::uint32_t NextSet(const std::uint64_t* bits, std::uint32_t from, std::uint32_t words,
                      std::uint32_t limit) {
    std::uint32_t w = from / 64;
    std::uint64_t m = bits[w] & (~std::uint64_t{0} << (from % 64));
    while (m == 0) {
        if (++w == words) {
            return limit;
        }
        m = bits[w];
    }
    return w * 64 + static_cast<std::uint32_t>(std::countr_zero(m));
}

std::uint32_t NextClear(const std::uint64_t* bits, std::uint32_t from) {
    std::uint32_t w = from / 64;
    std::uint64_t m = ~bits[w] & (~std::uint64_t{0} << (from % 64));
    while (m == 0) {
        m = ~bits[++w];
    }
    return w * 64 + static_cast<std::uint32_t>(std::countr_zero(m));
}

// Words [at, at + count) set to `value` in whole stores of eight, which may run up to seven words
// past the end.
void FillInEights(std::uint32_t* at, std::uint32_t count, std::uint32_t value) {
    std::uint32_t* const end = at + count;
#ifdef __SSE2__
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    do {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 4), v);
        at += 8;
    } while (at < end);
#else
    do {
        for (int k = 0; k < 8; ++k) {
            at[k] = value;
        }
        at += 8;
    } while (at < end);
#endif
}

}  // namespace

// The run of holes [a, end) of the row at `row`, every way round: the run at the left border, runs
// longer than a word of bits, and the runs of a band's first row (`upper` false).
void HoleSets::JoinRun(std::uint32_t row, std::uint32_t a, std::uint32_t end,
                       const std::uint64_t* above, bool upper) {
    std::uint32_t* w = work_;
    const auto s = static_cast<std::uint32_t>(grid_.Stride());
    const std::uint32_t words = BitWords();
    // The holes above that touch the run lie in [a − 1, end].
    std::uint32_t u = s;
    const std::uint32_t reach = std::min(end, s - 1);
    if (upper) {
        u = NextSet(above, a > 0 ? a - 1 : 0, words, s);
        if (u > reach) {
            u = s;
        }
    }
    std::uint32_t parent = row + a;
    if (a == 0) {
        parent = Frame();
    } else if (u < s) {
        parent = w[row - s + u];
        u = NextClear(above, u);
        u = u <= reach ? NextSet(above, u, words, s) : s;
    }
    const std::uint32_t fillEnd = std::min(end, s - 1);
    for (std::uint32_t j = a == 0 ? 1 : a; j < fillEnd; ++j) {
        w[row + j] = parent;
    }
    if (a == 0) {
        w[row] = Frame();
    }
    // Further runs above, each joined once.
    while (u <= reach) {
        UniteBefore(row + a, row - s + u);
        u = NextClear(above, u);
        u = u <= reach ? NextSet(above, u, words, s) : s;
    }
}

namespace {

// A band's holes as bits: the row being joined and the one above it (none above the band's first
// row, as far as the band knows), each also one place on, bit j for row[j − 1], so that the holes
// above a run are read from the run's own bit.
class HoleRowBits {
  public:
    // Four rows of `words` words at `bits`.
    HoleRowBits(std::uint64_t* bits, std::uint32_t words)
        : above_(bits),
          here_(bits + words),
          aboveLater_(bits + 2 * words),
          hereLater_(bits + 3 * words),
          words_(words) {
        std::fill(above_, above_ + words, 0);
        std::fill(aboveLater_, aboveLater_ + words, 0);
    }

    const std::uint64_t* Here() const { return here_; }
    const std::uint64_t* Above() const { return above_; }

    // The holes of the `length` cells at `row` become the row being joined.
    [[gnu::always_inline]] inline void Read(const std::uint8_t* row, std::uint32_t length) {
        HoleBits(row, length, here_, words_);
        for (std::uint32_t k = 0, carry = 0; k < words_; ++k) {
            hereLater_[k] = (here_[k] << 1) | carry;
            carry = static_cast<std::uint32_t>(here_[k] >> 63);
        }
    }

    // Calls run(a, length, above) for every run of holes of the row being joined but the left
    // border's, in order: `a` its first cell (a hole whose left neighbour is not one), `length`
    // its length when below 63 and 63 or 64 for a longer one, and `above` the holes above from
    // a − 1 on, bit 0 for a − 1.
    template <class Run>
    [[gnu::always_inline]] inline void ForEachInnerRun(Run&& run) const {
        std::uint64_t before = 1;  // the left border's run is done
        for (std::uint32_t k = 0; k + 1 < words_; ++k) {
            const std::uint64_t h = here_[k];
            const std::uint64_t hNext = here_[k + 1] << 1;
            const std::uint64_t u = aboveLater_[k];
            const std::uint64_t uNext = aboveLater_[k + 1] << 1;
            std::uint64_t starts = h & ~((h << 1) | before);
            before = h >> 63;
            while (starts != 0) {
                const auto o = static_cast<std::uint32_t>(std::countr_zero(starts));
                starts &= starts - 1;
                const auto length =
                    static_cast<std::uint32_t>(std::countr_one((h >> o) | (hNext << (63 - o))));
                run(k * 64 + o, length, (u >> o) | (uNext << (63 - o)));
            }
        }
    }

    // The row joined becomes the row above.
    void Advance() {
        std::swap(above_, here_);
        std::swap(aboveLater_, hereLater_);
    }

  private:
    std::uint64_t* above_;
    std::uint64_t* here_;
    std::uint64_t* aboveLater_;
    std::uint64_t* hereLater_;
    std::uint32_t words_;
};

}  // namespace

// The runs of one row shorter than a word of bits, which start inside the row.
class HoleSets::ShortRuns {
  public:
    // The row at `row`, whose run parents are read from the row above's words (`upper`), or, in
    // the band's first row, where the row above is another band's and no run touches it, from its
    // own; `more` when the band has rows after it.
    ShortRuns(HoleSets& sets, std::uint32_t row, bool upper, bool more)
        : sets_(sets),
          row_(row),
          stride_(static_cast<std::uint32_t>(sets.grid_.Stride())),
          wordsAbove_(sets.work_ + (upper ? row - stride_ : row)),
          room_(more ? 2 * stride_ : stride_),
          anyFill_(room_ >= 64 ? room_ - 64 : 0) {}

    // The run [a, a + length), length at most 62, with `above` the holes above from a − 1 on.
    [[gnu::always_inline]] inline void Join(std::uint32_t a, std::uint32_t length,
                                            std::uint64_t above) {
        // The bits of [a − 1, a + length] above, at most 64.
        const std::uint64_t up = above & (~std::uint64_t{0} >> (63 - length - 1));
        const std::uint32_t parent = Parent(a, up);
        Write(a, length, parent);
        JoinFurtherAbove(a, up);
    }

  private:
    // The parent of the first hole above that the run touches, or the run's own first cell.
    [[gnu::always_inline]] inline std::uint32_t Parent(std::uint32_t a, std::uint64_t up) const {
        // Read whether or not it is taken: with no hole above, the word at a − 1. (The scan's bit
        // 63 spares the plain build a test for no bit at all.)
        const auto firstUp =
            static_cast<std::uint32_t>(std::countr_zero(up | std::uint64_t{1} << 63)) &
            (0u - static_cast<std::uint32_t>(up != 0));
        const std::uint32_t touched = wordsAbove_[a - 1 + firstUp];
        return up != 0 ? touched : row_ + a;
    }

    // Every word of the run set to `parent`, in whole stores of eight wherever they stay within
    // the room the row's stores may reach.
    [[gnu::always_inline]] inline void Write(std::uint32_t a, std::uint32_t length,
                                             std::uint32_t parent) {
        std::uint32_t* w = sets_.work_;
        if (a <= anyFill_ || a + ((length + 7) & ~7u) <= room_) {
            FillInEights(w + row_ + a, length, parent);
        } else {
            for (std::uint32_t j = a; j < a + length; ++j) {
                w[row_ + j] = parent;
            }
        }
    }

    // Further runs above, each joined once: those that start in the window after the first hole.
    [[gnu::always_inline]] inline void JoinFurtherAbove(std::uint32_t a, std::uint64_t up) {
        const std::uint64_t upStarts = up & ~(up << 1);
        std::uint64_t further = upStarts & (upStarts - 1);
        if (further == 0) {
            return;
        }
        std::uint32_t* w = sets_.work_;
        // From the run's first cell, whose word the find shortens, and with it those of the runs
        // below that take it: from the run's parent on, the holes lay further from their roots,
        // steps that the wave's finds walk again.
        std::uint32_t root = sets_.FindBefore(row_ + a);
        do {
            const std::uint32_t b = sets_.FindBefore(
                row_ - stride_ + a - 1 + static_cast<std::uint32_t>(std::countr_zero(further)));
            further &= further - 1;
            if (b < root) {
                w[root] = b;
                root = b;
            } else if (root < b) {
                w[b] = root;
            }
        } while (further != 0);
    }

    HoleSets& sets_;
    const std::uint32_t row_;
    const std::uint32_t stride_;
    const std::uint32_t* const wordsAbove_;
    // How far the stores of a row's runs may reach: every run that starts by anyFill_ is written
    // in whole stores, a later one only when they fit.
    const std::uint32_t room_;
    const std::uint32_t anyFill_;
};

// Rows [first, last), one run of holes at a time: every hole joins the holes among its eight
// neighbours in the row before (none of row first − 1, which is another band's, joined by
// JoinSeam) and in its own run, the row's left border cell (the frame) included; a run that ends
// at the right border touches the frame through the border cell above it. A run takes as its
// parent the parent of the first hole it touches above, or its own first cell, or the frame when
// it begins at the border; only further runs above that it touches need finds. The words written
// are the band's own, and the frame's root word is never written, so bands run side by side.
// (Cell by cell, the branches on the random lattice's holes made this pass a sizeable part of a
// displacement.)
//
// The runs that start inside the row and are shorter than a word of bits, nearly all of them, take
// the holes above that they touch from the bits at once, and their parent without a branch; their
// words are written eight at a time, past the run's end into cells to its right, which are
// defenders (whose words are never read) or holes of later runs of the row, written again then, or
// at the row's end the right border (written again after the row) and the next row's first cells,
// while that row is the band's own. (Branches on the runs' random lengths and on the holes above
// were most of this pass's time; bench/hole_sets_bench.cpp has the figures.)
void HoleSets::BuildRows(std::uint32_t first, std::uint32_t last, std::uint64_t* bits) {
    const auto s = static_cast<std::uint32_t>(grid_.Stride());
    HoleRowBits holes(bits, BitWords());
    for (std::uint32_t x = first; x < last; ++x) {
        const auto row = static_cast<std::uint32_t>(grid_.RowBegin(static_cast<std::int32_t>(x)));
        const bool upper = x > first;
        holes.Read(grid_.data() + row, s);
        // The first run holds the left border cell.
        JoinRun(row, 0, NextClear(holes.Here(), 0), holes.Above(), upper);
        ShortRuns runs(*this, row, upper, x + 1 < last);
        holes.ForEachInnerRun([&](std::uint32_t a, std::uint32_t length,
                                  std::uint64_t above) __attribute__((always_inline)) {
            if (length > 62) {
                JoinRun(row, a, NextClear(holes.Here(), a), holes.Above(), upper);
            } else {
                runs.Join(a, length, above);
            }
        });
        // The border cells of the row belong to the frame.
        work_[row] = Frame();
        work_[row + s - 1] = Frame();
        holes.Advance();
    }
}

// Joins the holes of row x to those of row x − 1 around them (and to the frame through the
// border cells of row x − 1).
void HoleSets::JoinSeam(std::uint32_t x) {
    const std::uint8_t* g = grid_.data();
    const auto s = static_cast<std::uint32_t>(grid_.Stride());
    const auto row = static_cast<std::uint32_t>(grid_.RowBegin(static_cast<std::int32_t>(x)));
    for (std::uint32_t i = row + 1; i <= row + grid_.cols; ++i) {
        if (!IsHole(g[i])) {
            continue;
        }
        for (const std::uint32_t up : {i - s - 1, i - s, i - s + 1}) {
            if (IsHole(g[up])) {
                UniteBefore(i, up);
            }
        }
    }
}

void HoleSets::Build(std::uint32_t threads) {
    const std::uint64_t byCells =
        std::max<std::uint64_t>(1, std::uint64_t{grid_.rows} * grid_.cols / kMinBandCells);
    const auto bands = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({grid_.rows, byCells, std::uint64_t{threads} * 8}));
    BuildInBands(threads <= 1 ? 1 : bands, threads);
}

void HoleSets::BuildInBands(std::uint32_t bands, std::uint32_t threads) {
    std::uint32_t* w = work_;
    // The row above the grid: the frame.
    std::fill(w, w + grid_.Stride(), Frame());
    const std::uint32_t rows = grid_.rows;
    bands = std::clamp<std::uint32_t>(bands, 1, std::max<std::uint32_t>(rows, 1));
    const auto bandFirst = [rows, bands](std::uint32_t k) {
        return static_cast<std::uint32_t>(std::uint64_t{rows} * k / bands);
    };
    // Two rows of bits, and the same one place on, for each band, obtained here: the pool's tasks
    // must not throw.
    const std::size_t bandBits = 4 * std::size_t{BitWords()};
    std::vector<std::uint64_t> bits(bandBits * bands);
    if (bands == 1) {
        BuildRows(0, rows, bits.data());
    } else {
        WorkPool::Shared().Run(bands, threads, [&](std::uint32_t k) {
            BuildRows(bandFirst(k), bandFirst(k + 1), bits.data() + bandBits * k);
        });
    }
    // Row 0 joins the frame above it; every other band its neighbour above.
    for (std::uint32_t k = 0; k < bands; ++k) {
        JoinSeam(bandFirst(k));
    }
}

// Path halving: every node on the way ends up pointing at its grandparent through work_, in the
// one pass that finds the root (a node that pointed at a neighbour through its grid value holds a
// plain 2 again). Full compression walked the way twice and wrote a word even where the parent
// already was the root.
std::uint32_t HoleSets::Find(std::uint32_t i) {
    std::uint8_t* g = grid_.data();
    for (;;) {
        const std::uint32_t parent = Parent(i);
        if (parent == i) {
            return i;
        }
        const std::uint32_t grandparent = Parent(parent);
        if (grandparent == parent) {
            return parent;
        }
        if (outlet_code::NamesParent(g[i])) {
            g[i] = outlet_code::kDisplaced;
        }
        work_[i] = grandparent;
        i = grandparent;
    }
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
