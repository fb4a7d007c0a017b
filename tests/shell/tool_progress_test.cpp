// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's progress bar read from its standard error as it arrives, and taken out of what the
// tool said.
#include "shell/rules/tool_progress.h"

#include <gtest/gtest.h>

#include <string>

using namespace feldorin;

namespace {

// Feeds made-up tool output to two functions. LastToolProgress must return the counts of the
// latest complete redraw, or nothing when there is none; WithoutToolProgress must return the
// remaining text with the bars removed. The rows of both tables are joined from the same bars,
// clear sequence and error line, and some are cut short, as text read in pieces can be.
const std::string kBar10 = "\r[####....................................] 10/100 samples";
const std::string kBar25 = "\r[##########..............................] 25/100 samples, p = 0.55";
// Back to the line's start, then the terminal sequence that erases the whole line.
const std::string kClear = "\r\033[2K";

struct ProgressCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within its table.
    const char* name;
    std::string text;
    std::optional<ToolProgress> last;
};

class LastProgress : public testing::TestWithParam<ProgressCase> {};

TEST_P(LastProgress, IsTheLastCompleteRedraw) {
    EXPECT_EQ(LastToolProgress(GetParam().text), GetParam().last);
}

// An incomplete redraw leaves the one before it in force: kBar25 less 14 characters ends in
// "25/100 sam", so 10/100 stands. A clear does not undo the last count. A done count above the
// total, a zero total, or text without the bracket after the carriage return gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, LastProgress,
    testing::Values(ProgressCase{"Nothing", "", std::nullopt},
                    ProgressCase{"OneRedraw", kBar10, ToolProgress{10, 100}},
                    ProgressCase{"TheLastOfTwo", kBar10 + kBar25, ToolProgress{25, 100}},
                    ProgressCase{"CutInTheCount", kBar10 + kBar25.substr(0, kBar25.size() - 14),
                                 ToolProgress{10, 100}},
                    ProgressCase{"CutBeforeSamples", kBar10 + "\r[####....] 30/100 sampl",
                                 ToolProgress{10, 100}},
                    ProgressCase{"AfterTheClear", kBar10 + kBar25 + kClear, ToolProgress{25, 100}},
                    ProgressCase{"DoneAboveTotal", "\r[#] 11/10 samples", std::nullopt},
                    ProgressCase{"TotalZero", "\r[] 0/0 samples", std::nullopt},
                    ProgressCase{"NotABar", "\rwarning: 5/10 samples", std::nullopt},
                    ProgressCase{"ALineOfText", "feldorin-cli: warning: 3/4 samples\n",
                                 std::nullopt}),
    [](const testing::TestParamInfo<ProgressCase>& row) { return std::string(row.param.name); });

struct StripCase {
    const char* name;
    std::string text;
    std::string said;
};

class StripProgress : public testing::TestWithParam<StripCase> {};

TEST_P(StripProgress, LeavesWhatTheToolSaid) {
    EXPECT_EQ(WithoutToolProgress(GetParam().text), GetParam().said);
}

// Ends in a newline that the expected texts lack, while the newline between a warning and an error
// is kept.
const std::string kError = "feldorin-cli: error: out of memory\n";

// A bar is removed even when cut off: 20 characters of kBar25 stop inside the brackets, 50 right
// after "25/100". With no break before the error, removal must end exactly at "samples" or at
// "0.55", or the error would lose its first letters. Brackets alone make no bar, so "[see below] 3
// errors" stays, without its carriage return.
INSTANTIATE_TEST_SUITE_P(
    Table, StripProgress,
    testing::Values(
        StripCase{"Nothing", "", ""}, StripCase{"OnlyBars", kBar10 + kBar25 + kClear, ""},
        StripCase{"ErrorAlone", kError, "feldorin-cli: error: out of memory"},
        StripCase{"ErrorAfterTheBar", kBar10 + kBar25 + kClear + kError,
                  "feldorin-cli: error: out of memory"},
        StripCase{"ErrorBeforeTheBar", kError + kBar10, "feldorin-cli: error: out of memory"},
        StripCase{"WarningAndError",
                  "feldorin-cli: warning: shared draws\n" + kBar10 + kClear + kError,
                  "feldorin-cli: warning: shared draws\nfeldorin-cli: error: out of "
                  "memory"},
        StripCase{"BarCutOff", kError + kBar25.substr(0, 20), "feldorin-cli: error: out of memory"},
        StripCase{"BarCutInTheCount", kError + kBar25.substr(0, 50),
                  "feldorin-cli: error: out of memory"},
        StripCase{"ErrorOnTheBarsLine", kBar10 + kError, "feldorin-cli: error: out of memory"},
        StripCase{"ErrorAfterTheBarWithP", kBar25 + kError, "feldorin-cli: error: out of memory"},
        StripCase{"TextThatOnlyLooksLikeABar", "\r[see below] 3 errors", "[see below] 3 errors"}),
    [](const testing::TestParamInfo<StripCase>& row) { return std::string(row.param.name); });

}  // namespace
