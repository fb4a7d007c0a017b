// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/lattice_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace feldorin {
namespace {

// Checks, without a dialog, the rules that turn the texts of P, X and Y into numbers and numbers
// back into text. The two parsers only tell which number a text holds, if it holds one;
// CheckParams applies the limits and picks the field and message to report. A text can therefore
// parse well and still be refused. The parsers and CheckParams run over tables, where each row is
// a struct handed to a TEST_P body.
TEST(FormatProbability, GivesTheShortestFormWithFifteenDigits) {
    EXPECT_EQ(FormatProbability(0.5), "0.5");
    EXPECT_EQ(FormatProbability(0.0), "0");
    EXPECT_EQ(FormatProbability(1.0), "1");
    // The nearest double is slightly above 0.1, and seventeen digits would give
    // 0.10000000000000001; fifteen hide the difference.
    EXPECT_EQ(FormatProbability(0.1), "0.1");
    EXPECT_EQ(FormatProbability(0.592746), "0.592746");
    EXPECT_EQ(FormatProbability(1.0 / 3.0), "0.333333333333333");
    EXPECT_EQ(FormatProbability(2e-20), "2e-20");
    EXPECT_EQ(FormatSize(4294967295u), "4294967295");
}

struct RealCase {
    const char* text;
    // Empty means that the text is refused, which is not the same as a value of 0.
    std::optional<double> value;
};

class ParseRealText : public testing::TestWithParam<RealCase> {};

TEST_P(ParseRealText, AcceptsOnlyADecimalWithAFullStop) {
    const RealCase& c = GetParam();
    // Comparing the optionals covers refusal and value at once, and the doubles must be equal
    // exactly, with no tolerance.
    EXPECT_EQ(ParseReal(c.text), c.value) << '"' << c.text << '"';
}

// Only spaces and tabs count as blanks, so a leading line feed is refused. 1e-400 is too small for
// a double and reads as 0 without failing. The words inf and nan and hexadecimal are refused,
// although strtod would take them.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseRealText,
    testing::Values(RealCase{"0.5", 0.5}, RealCase{" \t0.5 \t", 0.5}, RealCase{"+0.25", 0.25},
                    RealCase{"-0.1", -0.1}, RealCase{".5", 0.5}, RealCase{"5.", 5.0},
                    RealCase{"1e-3", 1e-3}, RealCase{"2.5E+1", 25.0}, RealCase{"0", 0.0},
                    RealCase{"0.592746", 0.592746}, RealCase{"1e-400", 0.0},
                    RealCase{"", std::nullopt}, RealCase{" \t ", std::nullopt},
                    RealCase{"0,5", std::nullopt}, RealCase{"abc", std::nullopt},
                    RealCase{"0.5x", std::nullopt}, RealCase{"1e", std::nullopt},
                    RealCase{"1e+", std::nullopt}, RealCase{".", std::nullopt},
                    RealCase{"-", std::nullopt}, RealCase{"e5", std::nullopt},
                    RealCase{"inf", std::nullopt}, RealCase{"nan", std::nullopt},
                    RealCase{"0x1p-1", std::nullopt}, RealCase{"0.5 0.5", std::nullopt},
                    RealCase{"--1", std::nullopt}, RealCase{"\n0.5", std::nullopt}));

// 1e400 is beyond the largest double, about 1.8e308, but is still a number. That lets CheckParams
// answer with the range message, as the row PHuge expects.
TEST(ParseReal, ReadsHugeValuesAsInfinity) {
    const std::optional<double> huge = ParseReal("1e400");
    ASSERT_TRUE(huge);
    EXPECT_TRUE(std::isinf(*huge));
}

struct UnsignedCase {
    const char* text;
    bool valid;
    // Goes together with valid being true: the text is all digits, but the number does not fit in
    // 32 bits.
    bool tooLarge;
    std::uint32_t value;
};

class ParseUnsignedText : public testing::TestWithParam<UnsignedCase> {};

TEST_P(ParseUnsignedText, AcceptsDigitsWithBlanksAround) {
    const UnsignedCase& c = GetParam();
    const UnsignedText parsed = ParseUnsigned(c.text);
    EXPECT_EQ(parsed.valid, c.valid) << '"' << c.text << '"';
    EXPECT_EQ(parsed.tooLarge, c.tooLarge) << '"' << c.text << '"';
    // A refused text has no value to compare; the 0 in those rows is a filler.
    if (c.valid) {
        EXPECT_EQ(parsed.value, c.value) << '"' << c.text << '"';
    }
}

// 4294967296 sets tooLarge and stays at 4294967295 instead of wrapping round to 0. A plus sign is
// refused here, though ParseReal takes one.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseUnsignedText,
    testing::Values(UnsignedCase{"50", true, false, 50},
                    UnsignedCase{" \t300\t ", true, false, 300}, UnsignedCase{"0", true, false, 0},
                    UnsignedCase{"007", true, false, 7},
                    UnsignedCase{"4294967295", true, false, 4294967295u},
                    UnsignedCase{"4294967296", true, true, 4294967295u},
                    UnsignedCase{"99999999999999999999999999999", true, true, 4294967295u},
                    UnsignedCase{"", false, false, 0}, UnsignedCase{"  ", false, false, 0},
                    UnsignedCase{"-1", false, false, 0}, UnsignedCase{"+5", false, false, 0},
                    UnsignedCase{"1 2", false, false, 0}, UnsignedCase{"12a", false, false, 0},
                    UnsignedCase{"0x10", false, false, 0}, UnsignedCase{"1.0", false, false, 0},
                    UnsignedCase{"1e3", false, false, 0}));

struct ParamsCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    // Filled in the order P, X, Y.
    ParamsTexts texts;
    bool accepted;
    // Compared only for refused rows, as is message; accepted rows carry P and an empty text as
    // fillers.
    ParamsField failed;
    std::string message;
};

class CheckParamsTexts : public testing::TestWithParam<ParamsCase> {};

TEST_P(CheckParamsTexts, ChecksPThenXThenY) {
    const ParamsCase& c = GetParam();
    const ParamsCheck check = CheckParams(c.texts);
    EXPECT_EQ(check.accepted, c.accepted);
    if (!c.accepted) {
        EXPECT_EQ(check.failed, c.failed);
        EXPECT_EQ(check.message, c.message);
    }
}

const std::string kPRange = "Введите число от 0 до 1.";
const std::string kXRange = "Введите целое число от 50 до 999999999.";
const std::string kYRange = "Введите целое число от 50 до 4294967295.";
const std::string kNumber(kNotANumberMessage);
const std::string kUnsigned(kNotAnUnsignedMessage);
constexpr auto P = ParamsField::Probability;
constexpr auto X = ParamsField::SizeX;
constexpr auto Y = ParamsField::SizeY;

// The limits themselves are accepted, and the values just outside them, such as 49 and 1000000000
// for X, are refused. YNotNumber has two letters O after the 3.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckParamsTexts,
    testing::Values(ParamsCase{"Defaults", {"0.5", "300", "300"}, true, P, ""},
                    ParamsCase{"LowestLimits", {"0", "50", "50"}, true, P, ""},
                    ParamsCase{"HighestLimits", {"1", "999999999", "4294967295"}, true, P, ""},
                    ParamsCase{"YAboveXLimit", {"1", "50", "1000000000"}, true, P, ""},
                    ParamsCase{"PNotNumber", {"0,5", "300", "300"}, false, P, kNumber},
                    ParamsCase{"PEmpty", {"", "300", "300"}, false, P, kNumber},
                    ParamsCase{"PAbove", {"1.5", "300", "300"}, false, P, kPRange},
                    ParamsCase{"PBelow", {"-0.1", "300", "300"}, false, P, kPRange},
                    ParamsCase{"PHuge", {"1e400", "300", "300"}, false, P, kPRange},
                    ParamsCase{"XBelow", {"0.5", "49", "300"}, false, X, kXRange},
                    ParamsCase{"XAbove", {"0.5", "1000000000", "300"}, false, X, kXRange},
                    ParamsCase{"XBeyond32Bits", {"0.5", "4294967296", "300"}, false, X, kXRange},
                    ParamsCase{"XMinus", {"0.5", "-300", "300"}, false, X, kUnsigned},
                    ParamsCase{"YBelow", {"0.5", "300", "49"}, false, Y, kYRange},
                    ParamsCase{"YBeyond32Bits", {"0.5", "300", "4294967296"}, false, Y, kYRange},
                    ParamsCase{"YNotNumber", {"0.5", "300", "3OO"}, false, Y, kUnsigned},
                    // Only the first failure counts.
                    ParamsCase{"PAndXBad", {"2", "10", "10"}, false, P, kPRange},
                    ParamsCase{"XAndYBad", {"0.5", "x", "10"}, false, X, kUnsigned}),
    [](const testing::TestParamInfo<ParamsCase>& row) { return std::string(row.param.name); });

TEST(CheckParams, ReturnsTheValuesItAccepted) {
    // The texts go in as P, X, Y, while the values come out as X, Y, P.
    const ParamsCheck check = CheckParams({" 0.25 ", "\t640", "480 "});
    ASSERT_TRUE(check.accepted);
    EXPECT_EQ(check.values, (LatticeParams{640, 480, 0.25}));
}

}  // namespace
}  // namespace feldorin
