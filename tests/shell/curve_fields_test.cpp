// SPDX-License-Identifier: GPL-3.0-or-later
// The curve dialog's fields checked before the tool runs: the first field that fails, its Russian
// warning, and the text the tool gets for P.
#include "shell/rules/curve_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/rules/picture_record.h"

using namespace feldorin;

namespace {

// Runs CheckCurveFields over a table of typed texts, then checks the cleaned values it hands on in
// run. Each row gives the texts in the order sizes, samples, P, seed. An accepted row must come
// back with an empty message, and its failed column is then not compared, so the field written
// there is a filler. A refused row must name the right field and hold the expected words. The last
// test calls ParseCurveProbabilities directly, for steps at the limit of a double.
struct FieldsCase {
    // Becomes part of the test's name, so it must be unique in the table and made of ASCII letters
    // and digits.
    const char* name;
    CurveTexts texts;
    bool accepted;
    CurveField failed;
    // The warning, or the words it must hold where it quotes what was typed.
    std::string message;
};

class CheckCurveFieldsTexts : public testing::TestWithParam<FieldsCase> {};

TEST_P(CheckCurveFieldsTexts, RefusesTheFirstBadFieldWithItsWarning) {
    const FieldsCase& c = GetParam();
    const CurveCheck check = CheckCurveFields(c.texts);
    EXPECT_EQ(check.accepted, c.accepted) << check.message;
    if (c.accepted) {
        EXPECT_TRUE(check.message.empty());
        return;
    }
    EXPECT_EQ(check.failed, c.failed);
    // A search, not an equality, lets a row give only part of a warning. An empty expected text
    // would match anything, so a refused row needs words here.
    EXPECT_NE(check.message.find(c.message), std::string::npos) << check.message;
}

constexpr auto Sizes = CurveField::Sizes;
constexpr auto Samples = CurveField::Samples;
constexpr auto P = CurveField::Probabilities;
constexpr auto Seed = CurveField::Seed;
// Spelled out, so a change of wording fails the test; the seed's warning below follows its
// constant instead.
const std::string kSamples = "Образцов на P: введите целое число от 1 до 1000000.";
const std::string kSeed(kSeedMessage);

// SizesBeforeTheRest has four bad texts and must blame the first. "0,55" splits at the comma into
// 0 and 55, so 55 is what gets quoted. The range 0:1:0.0001 makes 10001 values and passes, while
// 0:1:0.00001 makes 100001 and is refused. The largest seed taken is 4294967295, which is 2^32 -
// 1.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckCurveFieldsTexts,
    testing::Values(
        FieldsCase{"Defaults", {"32,64,128,256", "200", "0.55:0.65:0.002", "1"}, true, Sizes, ""},
        FieldsCase{"Limits", {"2,8192", "1000000", "0,1", "4294967295"}, true, Sizes, ""},
        FieldsCase{"SizesBad", {"32,abc", "200", "0.5", "1"}, false, Sizes, "Размеры:"},
        FieldsCase{"SizesBeforeTheRest", {"", "0", "x", "y"}, false, Sizes, "Размеры:"},
        FieldsCase{"SamplesZero", {"32", "0", "0.5", "1"}, false, Samples, kSamples},
        FieldsCase{"SamplesBillion", {"32", "1000000000", "0.5", "1"}, false, Samples, kSamples},
        FieldsCase{"SamplesHuge", {"32", "99999999999", "0.5", "1"}, false, Samples, kSamples},
        FieldsCase{"SamplesAboveLimit", {"32", "1000001", "0.5", "1"}, false, Samples, kSamples},
        FieldsCase{"SamplesEmpty", {"32", "", "0.5", "1"}, false, Samples, kSamples},
        FieldsCase{"SamplesNegative", {"32", "-5", "0.5", "1"}, false, Samples, kSamples},
        FieldsCase{"PFromAboveTo",
                   {"32", "200", "0.65:0.55:0.002", "1"},
                   false,
                   P,
                   "P: в диапазоне «0.65:0.55:0.002» начало больше конца."},
        FieldsCase{"PNotANumber", {"32", "200", "abc", "1"}, false, P, "P: «abc» — не число"},
        FieldsCase{"PEmpty", {"32", "200", "", "1"}, false, P, "P: «» — не число"},
        FieldsCase{"PTrailingComma", {"32", "200", "0.5,", "1"}, false, P, "не число"},
        FieldsCase{"PAll", {"32", "200", "all", "1"}, false, P, "не число"},
        FieldsCase{"PDecimalComma", {"32", "200", "0,55", "1"}, false, P, "«55» — не от 0 до 1"},
        FieldsCase{"PAboveOne", {"32", "200", "0.5,1.5", "1"}, false, P, "«1.5» — не от 0 до 1"},
        FieldsCase{"PRangeShape", {"32", "200", "0.5:0.6", "1"}, false, P, "от:до:шаг"},
        FieldsCase{"PRangeNotNumbers", {"32", "200", "0.5:x:0.1", "1"}, false, P, "числами"},
        FieldsCase{"PRangeOutside", {"32", "200", "0.5:2:0.1", "1"}, false, P, "от 0 до 1"},
        FieldsCase{"PStepZero", {"32", "200", "0.5:0.6:0", "1"}, false, P, "больше 0"},
        FieldsCase{"PStepNegative", {"32", "200", "0.5:0.6:-0.1", "1"}, false, P, "больше 0"},
        FieldsCase{"PTooManyValues", {"32", "200", "0:1:0.00001", "1"}, false, P, "100000"},
        FieldsCase{"PJustEnoughValues", {"32", "200", "0:1:0.0001", "1"}, true, P, ""},
        FieldsCase{"SeedBad", {"32", "200", "0.5", "-1"}, false, Seed, kSeed},
        FieldsCase{"SeedTooLarge", {"32", "200", "0.5", "4294967296"}, false, Seed, kSeed}),
    [](const testing::TestParamInfo<FieldsCase>& row) { return std::string(row.param.name); });

TEST(CurveFields, GivesTheToolTheValuesChecked) {
    const CurveCheck check =
        CheckCurveFields({" 16, 24x12 ", " 30 ", " 0.5 , +0.6:0.7:0.05,-0,1e-1", " 7 "});
    ASSERT_TRUE(check.accepted) << check.message;
    // A lone 16 means a square, 16 by 16.
    EXPECT_EQ(check.run.sizes, (std::vector<CurveSize>{{16, 16}, {24, 12}}));
    EXPECT_EQ(check.run.samples, 30u);
    // The tool gets a rewritten text: blanks and the plus sign are gone, -0 is 0 and 1e-1 is 0.1.
    EXPECT_EQ(check.run.probabilities, "0.5,0.6:0.7:0.05,0,0.1");
    EXPECT_EQ(check.run.seed, 7u);
}

TEST(CurveFields, RefusesAStepTooSmallToTellTheValuesApart) {
    // TO is the double after FROM, and FROM + STEP rounds back to FROM.
    const auto parsed = ParseCurveProbabilities("0.5:0.50000000000000011:1e-17");
    // Doubles from 0.5 up to 1 lie about 1.1e-16 apart, so adding 1e-17, under half that gap,
    // changes nothing.
    EXPECT_FALSE(parsed.ok);
    EXPECT_NE(parsed.message.find("не различить"), std::string::npos) << parsed.message;
    // FROM equal to TO gives one value, whatever the step.
    EXPECT_TRUE(ParseCurveProbabilities("0.5:0.5:1e-300").ok);
}

}  // namespace
