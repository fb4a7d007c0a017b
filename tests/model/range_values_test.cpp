// SPDX-License-Identifier: GPL-3.0-or-later
// The values of a P text, the one expansion of the tool's --p and of the web page's curve pass:
// ranges whose sums the rounding would leave a last digit off, a TO that FROM + n × STEP misses
// by rounding, lists in the order given with duplicates kept, -0 as 0.
#include "model/core/range_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace feldorin;

namespace {

struct ValuesCase {
    const char* name;
    const char* text;
    std::vector<double> values;
};

class ProbabilityValuesOf : public testing::TestWithParam<ValuesCase> {};

TEST_P(ProbabilityValuesOf, AreTheDecimalsAsWritten) {
    const ValuesCase& c = GetParam();
    const std::vector<double> values = ProbabilityValues(c.text);
    EXPECT_EQ(values, c.values);
    for (const double v : values) {
        EXPECT_FALSE(std::signbit(v)) << v;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProbabilityValuesOf,
    testing::Values(ValuesCase{"One", "0.5927", {0.5927}},
                    // 0.55 + 3 × 0.01 is 0.5800000000000001 in doubles.
                    ValuesCase{"RangeOfHundredths",
                               "0.55:0.63:0.01",
                               {0.55, 0.56, 0.57, 0.58, 0.59, 0.6, 0.61, 0.62, 0.63}},
                    // (0.3 − 0) / 0.1 is 2.9999999999999996: TO is kept all the same.
                    ValuesCase{"ToMissedByRounding", "0:0.3:0.1", {0, 0.1, 0.2, 0.3}},
                    ValuesCase{"ToNotOnAStep", "0:1:0.3", {0, 0.3, 0.6, 0.9}},
                    ValuesCase{"RangeOfOne", "0.25:0.25:0.1", {0.25}},
                    ValuesCase{"ListAndRangesInOrder",
                               "0.7,0.5,0.7,0.6:0.62:0.01,0:0.5:0.5",
                               {0.7, 0.5, 0.7, 0.6, 0.61, 0.62, 0, 0.5}},
                    ValuesCase{"NegativeZero", "-0,1", {0, 1}}),
    [](const testing::TestParamInfo<ValuesCase>& row) { return std::string(row.param.name); });

TEST(RangeSteps, CountTheValuesAfterFrom) {
    EXPECT_EQ(RangeSteps(0.55, 0.63, 0.01), 8);
    EXPECT_EQ(RangeSteps(0, 0.3, 0.1), 3);
    EXPECT_EQ(RangeSteps(0.2, 0.2, 0.5), 0);
    // Too many to expand: the count comes before any value is made.
    EXPECT_EQ(RangeSteps(0, 1, 1e-9), 1e9);
}

}  // namespace
