// SPDX-License-Identifier: GPL-3.0-or-later
// The noun after a count: one, few and many, the teens apart.
#include "shell/rules/russian_plural.h"

#include <gtest/gtest.h>

#include <string>

using namespace feldorin;

namespace {

// Checks how a count chooses among three forms of a Russian noun. A PluralWords value lists them
// in the order one, few, many; CountOf gives the number and noun together, PluralWord the noun
// alone. The table sends its counts through CountOf with these words, and the last test gives
// PluralWord a genitive set.
constexpr PluralWords kSizes{"размер", "размера", "размеров"};

struct PluralCase {
    std::uint64_t n;
    const char* text;
};

class RussianPlural : public testing::TestWithParam<PluralCase> {};

TEST_P(RussianPlural, TakesTheFormOfItsCount) {
    EXPECT_EQ(CountOf(GetParam().n, kSizes), GetParam().text);
}

// The last two digits decide before the last one: 21 takes the first form, but 11, 111 and 1011
// take the third, as 12 and 112 do against 22 and 122. The largest 64-bit count ends in 15 and
// must be printed in full.
INSTANTIATE_TEST_SUITE_P(
    Table, RussianPlural,
    testing::Values(PluralCase{0, "0 размеров"}, PluralCase{1, "1 размер"},
                    PluralCase{2, "2 размера"}, PluralCase{3, "3 размера"},
                    PluralCase{4, "4 размера"}, PluralCase{5, "5 размеров"},
                    PluralCase{10, "10 размеров"}, PluralCase{11, "11 размеров"},
                    PluralCase{12, "12 размеров"}, PluralCase{14, "14 размеров"},
                    PluralCase{15, "15 размеров"}, PluralCase{20, "20 размеров"},
                    PluralCase{21, "21 размер"}, PluralCase{22, "22 размера"},
                    PluralCase{25, "25 размеров"}, PluralCase{100, "100 размеров"},
                    PluralCase{101, "101 размер"}, PluralCase{111, "111 размеров"},
                    PluralCase{112, "112 размеров"}, PluralCase{122, "122 размера"},
                    PluralCase{1011, "1011 размеров"}, PluralCase{1021, "1021 размер"},
                    PluralCase{18446744073709551615u, "18446744073709551615 размеров"}));

TEST(RussianPlural, GenitiveWordsFollowTheSameForms) {
    // Few and many are the same word here, so 4 and 11 agree, while 21 still goes with 1.
    constexpr PluralWords kOfSizes{"размера", "размеров", "размеров"};
    EXPECT_EQ(PluralWord(1, kOfSizes), "размера");
    EXPECT_EQ(PluralWord(21, kOfSizes), "размера");
    EXPECT_EQ(PluralWord(4, kOfSizes), "размеров");
    EXPECT_EQ(PluralWord(11, kOfSizes), "размеров");
}

}  // namespace
