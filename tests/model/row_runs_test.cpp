// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/labelling/row_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "model/core/random_source.h"
#include "model/labelling/fast_lattice.h"

namespace feldorin {
namespace {

// A maximal stretch of occupied cells of one row: columns start to end − 1.
struct Run {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    bool operator==(const Run&) const = default;
};

// Walks the runs of a row left to right, a word at a time: the oracle the row kernels' bits are
// read back with. The model itself never walks runs one by one.
class RunCursor {
  public:
    RunCursor(const std::uint64_t* bits, std::uint64_t length)
        : bits_(bits), words_((length + 63) / 64) {}

    // The next run; false when there is none.
    bool Next(Run& run) {
        std::uint64_t w = position_ / 64;
        if (w >= words_) {
            return false;
        }
        std::uint64_t m = bits_[w] & (~std::uint64_t{0} << (position_ % 64));
        while (m == 0) {
            if (++w == words_) {
                position_ = words_ * 64;
                return false;
            }
            m = bits_[w];
        }
        run.start = w * 64 + static_cast<std::uint64_t>(std::countr_zero(m));
        m = ~bits_[w] & (~std::uint64_t{0} << (run.start % 64));
        while (m == 0) {
            if (++w == words_) {
                run.end = position_ = words_ * 64;
                return true;
            }
            m = ~bits_[w];
        }
        run.end = position_ = w * 64 + static_cast<std::uint64_t>(std::countr_zero(m));
        return true;
    }

  private:
    const std::uint64_t* bits_;
    std::uint64_t words_;
    std::uint64_t position_ = 0;
};

// ---- One row: the fill, its bits and its runs ----

std::vector<feldorin::Run> NaiveRuns(const std::vector<std::uint32_t>& cells) {
    std::vector<feldorin::Run> runs;
    for (std::uint64_t y = 0; y < cells.size(); ++y) {
        if (cells[y] != 0 && (y == 0 || cells[y - 1] == 0)) {
            runs.push_back(feldorin::Run{y, y + 1});
        }
        if (cells[y] != 0) {
            runs.back().end = y + 1;
        }
    }
    return runs;
}

std::vector<feldorin::Run> CursorRuns(const std::vector<std::uint64_t>& bits,
                                      std::uint64_t length) {
    std::vector<feldorin::Run> runs;
    RunCursor cursor(bits.data(), length);
    for (feldorin::Run run; cursor.Next(run);) {
        runs.push_back(run);
    }
    return runs;
}

TEST(FillRow, DrawsAsTheSequentialGeneratorAndFindsEveryRun) {
    for (const double p : {0.0, 0.2, 0.5927, 0.9, 1.0}) {
        const std::uint32_t threshold = OccupationThreshold(p);
        for (std::uint64_t length = 0; length <= 200; ++length) {
            const std::uint32_t seed = static_cast<std::uint32_t>(length * 7919 + 13);
            std::vector<std::uint32_t> cells(length + 1, 7);
            std::vector<std::uint64_t> bits(length / 64 + 2, ~std::uint64_t{0});
            const std::uint32_t after = FillRow(cells.data(), bits.data(), length, seed, threshold);
            RandomSource random;
            random.Seed(seed);
            for (std::uint64_t y = 0; y < length; ++y) {
                ASSERT_EQ(cells[y], IsOccupied(random, p) ? 1u : 0u) << length << " " << y;
                ASSERT_EQ((bits[y / 64] >> (y % 64)) & 1u, cells[y]);
            }
            ASSERT_EQ(after, random.state) << "length " << length;
            ASSERT_EQ(cells[length], 7u) << "wrote past the row";
            if (length % 64 != 0) {
                ASSERT_EQ(bits[length / 64] >> (length % 64), 0u) << "bits past the row set";
            }
            cells.pop_back();
            std::vector<std::uint64_t> copied(bits.size(), ~std::uint64_t{0});
            OccupancyBits(cells.data(), copied.data(), length);
            for (std::size_t w = 0; w < (length + 63) / 64; ++w) {
                ASSERT_EQ(copied[w], bits[w]);
            }
            ASSERT_EQ(CursorRuns(bits, length), NaiveRuns(cells)) << "p " << p << ", " << length;
        }
    }
}

// The kernels built for any processor and those the machine picks (vector ones where it has
// them) give the same cells, bits and states.
TEST(FillRow, PlainAndDispatchedKernelsAgree) {
    std::uint32_t r = 777;
    for (std::uint64_t length = 0; length <= 300; ++length) {
        r = r * 1664525u + 1013904223u;
        const std::uint32_t threshold = r % 32769u;
        std::vector<std::uint32_t> a(length), b(length);
        std::vector<std::uint64_t> bitsA(length / 64 + 1), bitsB(length / 64 + 1);
        ASSERT_EQ(FillRow(a.data(), bitsA.data(), length, r, threshold),
                  FillRowPlain(b.data(), bitsB.data(), length, r, threshold));
        ASSERT_EQ(a, b) << "length " << length;
        ASSERT_EQ(bitsA, bitsB);
        OccupancyBitsPlain(a.data(), bitsB.data(), length);
        ASSERT_EQ(bitsA, bitsB);
    }
}

// The counter-based fill of rows that start anywhere in a counter's four words (and across the
// counter's wrap past 2^32 − 1), of lengths around the 4 words of a counter, the 8 of a vector,
// the 64 of a bits word and the 128 of the vector fill's step, under the thresholds' ends and
// thresholds just at and above a draw of the row: the plain and the dispatched kernel set each cell
// from its own word as PhiloxDraws::Word gives it, its bit as OccupancyBits would, and nothing past
// the row.
TEST(FillRowPhilox, EachCellFromItsOwnWordUnderEveryThreshold) {
    const PhiloxDraws samples[] = {
        {0, 0, PhiloxStream::Occupation},
        {20261220, 3, PhiloxStream::Occupation},
        {(std::uint64_t{1} << 32) + 7, 0xFFFFFFFFu, PhiloxStream::Occupation},
        {~std::uint64_t{0}, 12345, PhiloxStream::Colour},
    };
    const std::uint64_t firsts[] = {
        0, 1, 2, 3, 6, 4 * 1000 + 1, 2048 * 77 + 3, (std::uint64_t{1} << 34) - 9};
    const std::uint64_t lengths[] = {0,  1,  2,  3,  4,  5,   7,   8,   9,   31,  32,
                                     33, 63, 64, 65, 66, 127, 128, 129, 131, 200, 300};
    constexpr std::uint64_t kAll = std::uint64_t{1} << 32;
    for (const PhiloxDraws& draws : samples) {
        for (const std::uint64_t first : firsts) {
            for (const std::uint64_t length : lengths) {
                std::vector<std::uint32_t> words(length);
                for (std::uint64_t y = 0; y < length; ++y) {
                    words[y] = draws.Word(first + y);
                }
                const std::uint64_t some = length > 0 ? words[length / 2] : 12345;
                for (const std::uint64_t threshold :
                     {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, kAll / 2, kAll - 1,
                      kAll, PhiloxThreshold(0.5927), some, some + 1}) {
                    std::vector<std::uint32_t> plain(length + 1, 7), dispatched(length + 1, 7);
                    std::vector<std::uint64_t> plainBits(length / 64 + 2, ~std::uint64_t{0});
                    std::vector<std::uint64_t> dispatchedBits = plainBits;
                    FillRowPhiloxPlain(plain.data(), plainBits.data(), length, draws, first,
                                       threshold);
                    FillRowPhilox(dispatched.data(), dispatchedBits.data(), length, draws, first,
                                  threshold);
                    const auto where = [&] {
                        return "seed " + std::to_string(draws.seed) + ", first " +
                               std::to_string(first) + ", length " + std::to_string(length) +
                               ", threshold " + std::to_string(threshold);
                    };
                    for (std::uint64_t y = 0; y < length; ++y) {
                        const std::uint32_t expected = words[y] < threshold ? 1u : 0u;
                        ASSERT_EQ(plain[y], expected) << "plain, " << where() << ", y " << y;
                        ASSERT_EQ(dispatched[y], expected)
                            << "dispatched, " << where() << ", y " << y;
                    }
                    ASSERT_EQ(plain[length], 7u) << "plain wrote past the row, " << where();
                    ASSERT_EQ(dispatched[length], 7u) << "wrote past the row, " << where();
                    std::vector<std::uint64_t> expectedBits = plainBits;
                    OccupancyBitsPlain(plain.data(), expectedBits.data(), length);
                    ASSERT_EQ(plainBits, expectedBits) << "plain, " << where();
                    ASSERT_EQ(dispatchedBits, expectedBits) << "dispatched, " << where();
                }
            }
        }
    }
}

// Stretches of the colour table from any label on (so that a colour's three words may straddle
// counters and the vector steps), of lengths around a step's 128 words: the plain and the
// dispatched kernel give PhiloxColourOf of each label and write nothing past the stretch.
TEST(PhiloxColours, EachLabelsColourFromItsThreeWords) {
    const PhiloxDraws samples[] = {
        {0, 0, PhiloxStream::Colour},
        {(std::uint64_t{1} << 32) + 20261220, 7, PhiloxStream::Colour},
    };
    for (const PhiloxDraws& draws : samples) {
        for (const std::uint64_t first : {0u, 1u, 2u, 3u, 42u, 43u, 1000001u, 0xFFFFFFF0u}) {
            for (std::uint64_t count = 0; count <= 400; count += 1 + count / 8) {
                std::vector<std::uint32_t> expected(count + 1, 7);
                for (std::uint64_t k = 0; k < count; ++k) {
                    expected[k] = PhiloxColourOf(draws, first + k);
                }
                std::vector<std::uint32_t> plain(count + 1, 7), dispatched(count + 1, 7);
                PhiloxColoursPlain(plain.data(), count, draws, first);
                PhiloxColours(dispatched.data(), count, draws, first);
                ASSERT_EQ(plain, expected) << "first " << first << ", count " << count;
                ASSERT_EQ(dispatched, expected) << "first " << first << ", count " << count;
            }
        }
    }
}

// A row after its heads have been labelled: each run's first cell its label, the rest 1.
TEST(CarryLabels, EveryCellOfARunTakesItsHeadsLabel) {
    std::uint32_t r = 4321;
    for (std::uint64_t length = 0; length <= 300; ++length) {
        std::vector<std::uint32_t> row(length), expected(length);
        std::uint32_t label = 0;
        for (std::uint64_t y = 0; y < length; ++y) {
            r = r * 1664525u + 1013904223u;
            // Long runs now and then, so that runs cross whole vectors.
            const bool occupied = (r >> 20) % (length % 3 == 0 ? 10 : 3) != 0;
            if (!occupied) {
                label = 0;
            } else if (label == 0) {
                label = 2 + (r >> 8) % 1000;
                row[y] = label;
            } else {
                row[y] = 1;
            }
            expected[y] = label;
        }
        std::vector<std::uint32_t> plain = row;
        CarryLabels(row.data(), length);
        CarryLabelsPlain(plain.data(), length);
        ASSERT_EQ(row, expected) << "length " << length;
        ASSERT_EQ(plain, expected) << "length " << length;
    }
}

TEST(RunCursor, RunsAcrossWordBorders) {
    std::vector<std::uint32_t> cells(300, 0);
    std::fill(cells.begin() + 60, cells.begin() + 200, 5);  // spans three words
    cells[0] = cells[63] = cells[64] = cells[127] = cells[299] = 1;
    std::vector<std::uint64_t> bits(5);
    OccupancyBits(cells.data(), bits.data(), cells.size());
    EXPECT_EQ(CursorRuns(bits, cells.size()), NaiveRuns(cells));
    std::fill(cells.begin(), cells.end(), 1);  // one run to the very end, a multiple of 64 wide
    cells.resize(256);
    OccupancyBits(cells.data(), bits.data(), cells.size());
    EXPECT_EQ(CursorRuns(bits, cells.size()), (std::vector<feldorin::Run>{{0, 256}}));
}

// ---- Two rows: the runs they share ----

using HeadPair = std::pair<std::uint64_t, std::uint64_t>;  // first columns of the upper, lower run

std::vector<std::uint32_t> Row(const std::string& text) {
    std::vector<std::uint32_t> cells;
    for (const char c : text) {
        cells.push_back(c == '#' ? 1u : 0u);
    }
    return cells;
}

std::vector<HeadPair> Overlaps(const std::vector<std::uint32_t>& upper,
                               const std::vector<std::uint32_t>& lower) {
    const std::uint64_t words = (upper.size() + 63) / 64;
    std::vector<std::uint64_t> bits(4 * words + 1);
    std::uint64_t* const upperBits = bits.data();
    std::uint64_t* const upperStarts = upperBits + words;
    std::uint64_t* const lowerBits = upperStarts + words;
    std::uint64_t* const lowerStarts = lowerBits + words;
    OccupancyBits(upper.data(), upperBits, upper.size());
    OccupancyBits(lower.data(), lowerBits, lower.size());
    RunStarts(upperBits, upperStarts, words);
    RunStarts(lowerBits, lowerStarts, words);
    std::vector<HeadPair> pairs;
    ForEachOverlap(RowRuns{upperBits, upperStarts}, RowRuns{lowerBits, lowerStarts}, words,
                   [&](std::uint64_t u, std::uint64_t l) { pairs.emplace_back(u, l); });
    return pairs;
}

// Every pair of runs sharing a column, ordered by the first column they share.
std::vector<HeadPair> NaiveOverlaps(const std::vector<std::uint32_t>& upper,
                                    const std::vector<std::uint32_t>& lower) {
    std::vector<HeadPair> pairs;
    for (const feldorin::Run& u : NaiveRuns(upper)) {
        for (const feldorin::Run& l : NaiveRuns(lower)) {
            if (u.start < l.end && l.start < u.end) {
                pairs.emplace_back(u.start, l.start);
            }
        }
    }
    std::sort(pairs.begin(), pairs.end(), [](const HeadPair& a, const HeadPair& b) {
        return std::max(a.first, a.second) < std::max(b.first, b.second);
    });
    return pairs;
}

struct OverlapCase {
    std::string upper;
    std::string lower;
    std::vector<HeadPair> pairs;
};

void PrintTo(const OverlapCase& c, std::ostream* os) {
    *os << c.upper << " over " << c.lower;
}

class ForEachOverlapTable : public testing::TestWithParam<OverlapCase> {};

TEST_P(ForEachOverlapTable, OncePerPairOfRunsSharingAColumn) {
    const OverlapCase& c = GetParam();
    EXPECT_EQ(Overlaps(Row(c.upper), Row(c.lower)), c.pairs);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ForEachOverlapTable,
    testing::Values(OverlapCase{"##..###.#", ".####..##", {{0, 1}, {4, 1}, {8, 7}}},
                    OverlapCase{"#.#.#", "#####", {{0, 0}, {2, 0}, {4, 0}}},
                    OverlapCase{"#####", "#.#.#", {{0, 0}, {0, 2}, {0, 4}}},
                    OverlapCase{"#.#.", ".#.#", {}},
                    // Runs that begin in the word before the one they share.
                    OverlapCase{std::string(60, '.') + std::string(10, '#') + "..#",
                                std::string(50, '.') + "#" + std::string(13, '.') + "###..####",
                                {{60, 64}, {60, 69}, {72, 69}}}));

TEST(ForEachOverlap, SameAsEveryPairOfRunsOnRandomRows) {
    std::uint32_t r = 99;
    for (std::uint64_t length = 1; length <= 300; ++length) {
        std::vector<std::uint32_t> upper(length), lower(length);
        for (std::uint64_t y = 0; y < length; ++y) {
            r = r * 1664525u + 1013904223u;
            upper[y] = (r >> 28) % 3 != 0 ? 1u : 0u;
            lower[y] = (r >> 20) % 3 != 0 ? 1u : 0u;
        }
        ASSERT_EQ(Overlaps(upper, lower), NaiveOverlaps(upper, lower)) << "length " << length;
    }
}

}  // namespace
}  // namespace feldorin
