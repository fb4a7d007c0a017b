// SPDX-License-Identifier: GPL-3.0-or-later
// curve: its columns against sweep's at the same P and against a direct labelling of the same
// lattices, `--p all` against one-P runs, and the same bytes whatever the threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/lattice/lattice.h"
#include "model/path/path.h"
#include "tests/cli/run_cli.h"
#include "tests/model/lattice_text.h"

namespace feldorin::test {
namespace {

const std::string kCurveHeader =
    "p,threshold,samples,spanning,spanning_low,spanning_high,any_spanning,any_spanning_low,"
    "any_spanning_high,largest_fraction,largest_fraction_sq,clusters_per_cell,mean_cluster_size";
const std::string kSweepHeader =
    "p,samples,spanning,spanning_low,spanning_high,largest_fraction,path_length,"
    "displaced_fraction,seconds";

CliResult Command(const std::string& command, std::vector<std::string> args) {
    args.insert(args.begin(), command);
    return RunCli(args);
}

std::vector<CsvRow> Curve(const std::vector<std::string>& args) {
    const CliResult run = Command("curve", args);
    EXPECT_EQ(run.status, 0) << run.err;
    return ParseCsv(run.out, kCurveHeader);
}

struct Shape {
    std::uint32_t x;
    std::uint32_t y;
    const char* p;
};

void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.x << "x" << s.y << " at " << s.p;
}

class SameAsSweep : public testing::TestWithParam<Shape> {};

// The columns the two commands share are computed by the same rule from the same samples.
TEST_P(SameAsSweep, SpanningItsIntervalAndLargestFraction) {
    const Shape s = GetParam();
    const std::vector<std::string> args = {
        "--size",    std::to_string(s.x) + "x" + std::to_string(s.y),
        "--p",       s.p,
        "--samples", "40",
        "--seed",    "77"};
    const std::vector<CsvRow> curve = Curve(args);
    std::vector<std::string> sweepArgs = args;
    sweepArgs.push_back("--no-timing");
    const CliResult sweep = Command("sweep", sweepArgs);
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    const std::vector<CsvRow> swept = ParseCsv(sweep.out, kSweepHeader);
    ASSERT_EQ(curve.size(), swept.size());
    for (std::size_t k = 0; k < curve.size(); ++k) {
        for (const char* column :
             {"p", "samples", "spanning", "spanning_low", "spanning_high", "largest_fraction"}) {
            EXPECT_EQ(curve[k].at(column), swept[k].at(column)) << column << ", row " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SameAsSweep,
                         testing::Values(Shape{48, 48, "0,0.3:0.7:0.05,0.5927,1"},
                                         Shape{1, 60, "0.2,0.9,1"}, Shape{60, 1, "0.2,0.9,1"},
                                         Shape{2, 90, "0.5:0.8:0.1"},
                                         Shape{90, 3, "0.55:0.75:0.05"},
                                         Shape{13, 170, "0.5927,0.6,0.61,0.5927"},
                                         Shape{170, 13, "0.58:0.62:0.01"}));

// What one lattice shows, labelled by the model itself.
struct Observed {
    bool spans = false;
    bool anySpans = false;
    double largestFraction = 0;
    double clustersPerCell = 0;
    double otherSize = 0;
};

Observed Observe(std::uint32_t x, std::uint32_t y, double p, std::uint32_t seed) {
    SimulationState state = RandomState(x, y, p, seed);
    const Matrix& lattice = *state.lattice;
    std::map<std::int32_t, std::uint64_t> sizes;
    std::map<std::int32_t, int> edges;  // bit 0: the left edge, bit 1: the right
    for (std::uint32_t cx = 0; cx < x; ++cx) {
        for (std::uint32_t cy = 0; cy < y; ++cy) {
            const std::int32_t label =
                lattice.Element(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy));
            if (label == 0) {
                continue;
            }
            ++sizes[label];
            edges[label] |= (cx == 0 ? 1 : 0) | (cx == x - 1 ? 2 : 0);
        }
    }
    Observed o;
    const double cells = static_cast<double>(std::uint64_t{x} * y);
    o.clustersPerCell = static_cast<double>(sizes.size()) / cells;
    std::uint64_t sum = 0, squares = 0;
    for (const auto& [label, size] : sizes) {
        o.anySpans = o.anySpans || edges[label] == 3;
        if (label == state.maxLabel) {
            o.largestFraction = static_cast<double>(size) / cells;
        } else {
            sum += size;
            squares += size * size;
        }
    }
    o.otherSize = sum == 0 ? 0.0 : static_cast<double>(squares) / static_cast<double>(sum);
    o.spans = MaxClusterSpans(state);
    return o;
}

TEST(Curve, OtherColumnsAgreeWithADirectLabelling) {
    const std::uint32_t x = 37, y = 29, samples = 5, seed = 4000000000u;
    const std::vector<CsvRow> rows =
        Curve({"--size", "37x29", "--p", "0.4,0.5927,0.7", "--samples", "5", "--seed",
               std::to_string(seed), "--threads", "2", "--generator", "window"});
    ASSERT_EQ(rows.size(), 3u);
    for (const CsvRow& row : rows) {
        const double p = std::stod(row.at("p"));
        double any = 0, square = 0, clusters = 0, other = 0;
        for (std::uint32_t i = 0; i < samples; ++i) {
            const Observed o = Observe(x, y, p, seed + i);  // the seed wraps modulo 2^32
            any += o.anySpans;
            square += o.largestFraction * o.largestFraction;
            clusters += o.clustersPerCell;
            other += o.otherSize;
        }
        const auto near = [](double expected) {
            return testing::DoubleNear(expected, 1e-12 * std::max(1.0, std::abs(expected)));
        };
        EXPECT_THAT(std::stod(row.at("any_spanning")), near(any / samples)) << p;
        EXPECT_THAT(std::stod(row.at("largest_fraction_sq")), near(square / samples)) << p;
        EXPECT_THAT(std::stod(row.at("clusters_per_cell")), near(clusters / samples)) << p;
        EXPECT_THAT(std::stod(row.at("mean_cluster_size")), near(other / samples)) << p;
    }
}

// Every row of `all` is the row a run of that one P gives, and the P is the smallest with that
// threshold: the rows' thresholds are 0, 1, 2, ... in turn.
TEST(Curve, EveryThresholdRowIsItsOwnOneRun) {
    const std::vector<std::string> args = {"--size", "20x16", "--samples",   "3",
                                           "--seed", "5",     "--generator", "window"};
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--p", "all"});
    const std::vector<CsvRow> rows = Curve(all);
    ASSERT_EQ(rows.size(), 32768u);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        ASSERT_EQ(rows[k].at("threshold"), std::to_string(k));
    }
    EXPECT_EQ(rows.front().at("p"), "0");
    EXPECT_EQ(rows.back().at("spanning"), "1");
    for (std::size_t k : {std::size_t{1}, std::size_t{19422}, std::size_t{32767}}) {
        std::vector<std::string> one = args;
        one.insert(one.end(), {"--p", rows[k].at("p")});
        EXPECT_EQ(Curve(one).at(0), rows[k]) << "threshold " << k;
    }
}

TEST(Curve, SameBytesWhateverTheThreads) {
    std::string first;
    for (const char* threads : {"1", "3", "8"}) {
        for (const char* format : {"csv", "json"}) {
            const CliResult run =
                Command("curve", {"--size", "24x40", "--p", "0.5:0.7:0.02", "--samples", "70",
                                  "--seed", "9", "--threads", threads, "--format", format});
            ASSERT_EQ(run.status, 0) << run.err;
            if (std::string(format) == "csv") {
                if (first.empty()) {
                    first = run.out;
                }
                EXPECT_EQ(run.out, first) << threads << " threads";
            } else {
                const OrderedJson table = OrderedJson::parse(run.out);
                ASSERT_EQ(table.size(), 11u);
                EXPECT_EQ(table[0].size(), 13u);
            }
        }
    }
}

TEST(Curve, BadInputIsRefusedWithOneLine) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--size", "10x10", "--p", "all,0.5", "--samples", "2", "--seed",
                                   "1"},
          {"--size", "10x10", "--p", "0.5", "--samples", "0", "--seed", "1"},
          {"--size", "0x10", "--p", "0.5", "--samples", "1", "--seed", "1"}}) {
        const CliResult run = Command("curve", args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

}  // namespace
}  // namespace feldorin::test
