// SPDX-License-Identifier: GPL-3.0-or-later
// The page's curve pass against the command-line tool's own: the table of each size, cell for
// cell, as feldorin-cli curve's writer gives it for the same size, P, samples and seed; the P
// values as the tool reads the dialog's text.
#include "web/src/web_curve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/curve.h"
#include "model/core/range_values.h"
#include "model/core/split_text.h"
#include "shell/rules/curve_fields.h"
#include "shell/rules/curve_table.h"

using namespace feldorin;

namespace {

// The tool's CSV with every line cut to its first `columns` fields.
std::string FirstColumns(const std::string& csv, std::size_t columns) {
    std::string out;
    for (const std::string_view line : SplitText(csv, '\n')) {
        if (line.empty()) {
            continue;
        }
        std::size_t end = 0;
        for (std::size_t c = 0; c < columns && end != std::string_view::npos; ++c) {
            end = line.find(',', c == 0 ? 0 : end + 1);
        }
        out += std::string(line.substr(0, end)) + '\n';
    }
    return out;
}

struct TableCase {
    const char* name;
    std::uint32_t x;
    std::uint32_t y;
    // The P field as typed in the dialog.
    const char* probabilities;
    std::uint32_t samples;
    std::uint32_t seed;
};

class CurveTableAsTheTools : public testing::TestWithParam<TableCase> {};

TEST_P(CurveTableAsTheTools, EveryCellIsTheTools) {
    const TableCase& c = GetParam();
    const CurveParse<std::string> checked = ParseCurveProbabilities(c.probabilities);
    ASSERT_TRUE(checked.ok) << checked.message;
    const std::vector<double> values = ProbabilityValues(checked.value);
    ASSERT_EQ(values, cli::ParseProbabilities(checked.value));

    cli::CurveSettings settings;
    settings.size = {c.x, c.y};
    settings.probabilities = values;
    settings.samples = c.samples;
    settings.seed = c.seed;
    settings.threads = 3;
    const std::string tool = cli::CurveCsv(cli::RunCurve(cli::PlanCurve(settings)), settings);

    const std::string page = TraceCurveTable(c.x, c.y, values, c.samples, c.seed);
    EXPECT_EQ(page, FirstColumns(tool, 13));
    EXPECT_EQ(page.substr(0, page.find('\n')), kCurveHeader);
    const auto read = ParseCurveCsv(page);
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_EQ(read.value.size(), values.size());
}

// Blocks of sixteen samples: one short block, a full one and a short last one; sizes from the
// smallest the dialog admits to oblong ones either way; P repeated, out of order, at 0 and 1, and
// ranges whose last value the tool's tolerance keeps.
INSTANTIATE_TEST_SUITE_P(
    Table, CurveTableAsTheTools,
    testing::Values(TableCase{"Squares", 16, 16, "0.55:0.65:0.02", 20, 1},
                    TableCase{"Wide", 32, 12, "0.5,0.6,0.7", 33, 7},
                    TableCase{"Tall", 9, 40, "0.59:0.6:0.001", 16, 20261220},
                    TableCase{"Smallest", 2, 2, "0,0.25,0.5,0.75,1", 5, 4294967295u},
                    TableCase{"RepeatedAndUnordered", 24, 24, "0.7,0.5,0.7,0.6:0.62:0.01", 17, 3},
                    TableCase{"OneSample", 64, 64, "0.5927", 1, 11}),
    [](const testing::TestParamInfo<TableCase>& row) { return std::string(row.param.name); });

TEST(CurveTable, CountsEverySampleInOrder) {
    std::vector<std::uint32_t> done;
    TraceCurveTable(8, 8, {0.5}, 35, 1, [&](std::uint32_t n) { done.push_back(n); });
    ASSERT_EQ(done.size(), 35u);
    for (std::uint32_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(done[i], i + 1);
    }
}

}  // namespace
