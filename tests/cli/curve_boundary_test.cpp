// SPDX-License-Identifier: GPL-3.0-or-later
// The spanning columns of curve and sweep on both boundaries and the curve by count, against the
// model's own trace of each sample, summed here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "model/core/philox.h"
#include "model/curve/curve_tracer.h"
#include "tests/cli/curve_samples.h"
#include "tests/cli/run_cli.h"

namespace feldorin::test {
namespace {

// Runs the command line's curve and sweep and checks their CSV cells. For curve, ModelPoints
// traces each sample directly through the model while CurveArgs asks the program for the same
// size, seed and sample count; the parameterised test then adds up the model's points row by row
// and hands the counts to ExpectFraction. The sweep tests compare sweep's cells with curve's under
// shared arguments, and the last test covers refused arguments. These constants feed both sides of
// the comparison, and the unequal sides let a swap of x and y show.
constexpr std::uint32_t kX = 14, kY = 22, kSamples = 60;
constexpr std::uint64_t kSeed = 31;
// Must hold the same values in the same order as the --p text in CurveArgs, since output row r is
// compared with the model's point r.
const std::vector<double> kProbabilities = {0.45, 0.55, 0.5927, 0.62, 0.7};

std::string Header(bool byCount, Boundary boundary) {
    return std::string(byCount ? "n" : "p,threshold") +
           ",samples,spanning,spanning_low,spanning_high,any_spanning,any_spanning_low,"
           "any_spanning_high,largest_fraction,largest_fraction_sq,clusters_per_cell,"
           "mean_cluster_size,spanning_se,any_spanning_se,largest_fraction_se,"
           "largest_fraction_sq_se,clusters_per_cell_se,mean_cluster_size_se,occupation" +
           (boundary == Boundary::Open ? kCrossingColumns : kWrappingColumns);
}

// The model's points of every sample, one vector a sample.
std::vector<std::vector<CurvePoint>> ModelPoints(Boundary boundary, std::uint64_t countStep) {
    CurveTracer tracer(kX, kY, Generator::Philox, boundary);
    std::vector<std::uint64_t> thresholds;
    for (const double p : kProbabilities) {
        thresholds.push_back(PhiloxThreshold(p));
    }
    std::vector<std::vector<CurvePoint>> all(kSamples);
    for (std::uint32_t i = 0; i < kSamples; ++i) {
        if (countStep != 0) {
            tracer.TraceCounts(PhiloxDraws{kSeed, i}, countStep, all[i]);
        } else {
            tracer.Trace(PhiloxDraws{kSeed, i}, thresholds, all[i]);
        }
    }
    return all;
}

// Builds the curve command whose output ModelPoints should reproduce for the same boundary and
// countStep. Only the thread count has no counterpart in the model's trace.
std::vector<std::string> CurveArgs(Boundary boundary, std::uint64_t countStep,
                                   const std::string& threads) {
    std::vector<std::string> args = {"curve",
                                     "--size",
                                     std::to_string(kX) + "x" + std::to_string(kY),
                                     "--samples",
                                     std::to_string(kSamples),
                                     "--seed",
                                     std::to_string(kSeed),
                                     "--threads",
                                     threads,
                                     "--boundary",
                                     boundary == Boundary::Open ? "open" : "periodic"};
    // Zero can stand for the probability mode because the program refuses --by-count 0, as the
    // last test checks.
    if (countStep != 0) {
        args.insert(args.end(), {"--by-count", std::to_string(countStep)});
    } else {
        args.insert(args.end(), {"--p", "0.45,0.55,0.5927,0.62,0.7"});
    }
    return args;
}

// A fraction's four cells against the count of samples it is of.
void ExpectFraction(const CsvRow& row, const std::string& name, std::uint64_t count) {
    // Held as a double so that the division below is not an integer one.
    const double n = kSamples;
    ExpectCell(row.at(name), static_cast<double>(count) / n, name);
    // Rebuilds the samples as ones and zeros, so the standard error comes from the same formula as
    // for any other figure. With count 15 of 60 the mean is 0.25, the squared deviations sum to
    // 11.25, and the error is sqrt(11.25 / 59 / 60), about 0.0564. The order of the ones does not
    // matter, but count must not exceed kSamples or the fill would run past the end.
    std::vector<double> figures(kSamples, 0.0);
    std::fill_n(figures.begin(), count, 1.0);
    ExpectCell(row.at(name + "_se"), Plain(figures).se, name + "_se");
    // The interval is only required to contain the estimate; its exact ends are not checked here.
    EXPECT_LE(std::stod(row.at(name + "_low")), static_cast<double>(count) / n) << name;
    EXPECT_GE(std::stod(row.at(name + "_high")), static_cast<double>(count) / n) << name;
}

// One mode of the curve command: a boundary, and a count step where 0 means the run is by
// probability.
struct Case {
    Boundary boundary;
    std::uint64_t countStep;
};

class CurveColumns : public testing::TestWithParam<Case> {};

TEST_P(CurveColumns, AreTheSumsOfTheModelsPointsAndTheSameOnAnyThreads) {
    const Case c = GetParam();
    const std::vector<std::vector<CurvePoint>> points = ModelPoints(c.boundary, c.countStep);
    // The single-threaded output is checked against the model, then serves as the reference for
    // the runs on more threads.
    const CliResult run = RunCli(CurveArgs(c.boundary, c.countStep, "1"));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<CsvRow> rows = ParseCsv(run.out, Header(c.countStep != 0, c.boundary));
    // Rows and points are paired by index, so the sizes must agree before sample[r] is read below.
    ASSERT_EQ(rows.size(), points[0].size());
    const double cells = double{kX} * kY;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::uint64_t largestSpans = 0, x = 0, y = 0, both = 0;
        // Kept per sample rather than summed, because the standard error needs the spread as well
        // as the mean.
        std::vector<double> largest;
        for (const std::vector<CurvePoint>& sample : points) {
            const CurvePoint& point = sample[r];
            largestSpans += point.largestSpans;
            x += point.anySpans;
            y += point.anySpansY;
            // Counts samples that span in both directions at once, which the separate totals x and
            // y cannot tell.
            both += point.anySpans && point.anySpansY;
            largest.push_back(static_cast<double>(point.largestCells) / cells);
        }
        const CsvRow& row = rows[r];
        if (c.countStep != 0) {
            // The row's occupied count climbs by countStep from 0 and is capped at the 308 cells.
            // With a step of 13, row 23 is 299 and row 24 would be 312, so it is held to 308.
            const std::uint64_t n = std::min<std::uint64_t>(r * c.countStep, kX * kY);
            EXPECT_EQ(row.at("n"), std::to_string(n));
            // By count the occupation is exactly n over the cells, so it can be checked without
            // the model's points.
            ExpectCell(row.at("occupation"), static_cast<double>(n) / cells, "occupation");
        }
        ExpectFraction(row, "spanning", largestSpans);
        ExpectFraction(row, "any_spanning", x);
        ExpectCell(row.at("largest_fraction"), Plain(largest).mean, "largest_fraction");
        ExpectCell(row.at("largest_fraction_se"), Plain(largest).se, "largest_fraction_se");
        // The either and x-only counts follow from the three totals: with x = 30, y = 25 and both
        // = 20, either is 35 and x only is 10. As both never exceeds x or y, these unsigned
        // subtractions cannot wrap.
        if (c.boundary == Boundary::Open) {
            ExpectFraction(row, "crossing_y", y);
            ExpectFraction(row, "crossing_either", x + y - both);
            ExpectFraction(row, "crossing_both", both);
        } else {
            ExpectFraction(row, "wrapping_x", x);
            ExpectFraction(row, "wrapping_y", y);
            ExpectFraction(row, "wrapping_either", x + y - both);
            ExpectFraction(row, "wrapping_both", both);
            ExpectFraction(row, "wrapping_x_only", x - both);
        }
    }
    // The whole output is compared as text, so the row order and every printed digit must be
    // independent of how samples are shared among threads.
    for (const char* threads : {"3", "8"}) {
        const CliResult again = RunCli(CurveArgs(c.boundary, c.countStep, threads));
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out, run.out) << threads << " threads";
    }
}

// Both boundaries are run by probability and by count. A step of 1 visits each count, while 13
// does not divide 308, so the last step is a short one.
INSTANTIATE_TEST_SUITE_P(Kinds, CurveColumns,
                         testing::Values(Case{Boundary::Open, 0}, Case{Boundary::Periodic, 0},
                                         Case{Boundary::Open, 1}, Case{Boundary::Periodic, 13}));

// On the torus a sweep's sample has no path: its spanning is the largest cluster's wrapping in
// x, as the curve's, and the path and displacement columns are empty.
TEST(SweepOnTheTorus, SpansAsTheCurveAndHasNoPath) {
    // Both commands get identical size, samples, seed and probabilities, without which their rows
    // could not be expected to match.
    const std::vector<std::string> common = {
        "--size",     std::to_string(kX) + "x" + std::to_string(kY),
        "--samples",  "40",
        "--seed",     "7",
        "--p",        "0.5927,0.65",
        "--boundary", "periodic"};
    std::vector<std::string> sweepArgs = {"sweep", "--no-timing"};
    sweepArgs.insert(sweepArgs.end(), common.begin(), common.end());
    std::vector<std::string> curveArgs = {"curve"};
    curveArgs.insert(curveArgs.end(), common.begin(), common.end());
    const CliResult sweep = RunCli(sweepArgs);
    const CliResult curve = RunCli(curveArgs);
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    ASSERT_EQ(curve.status, 0) << curve.err;
    const std::vector<CsvRow> swept =
        ParseCsv(sweep.out,
                 "p,samples,spanning,spanning_low,spanning_high,largest_fraction,path_length,"
                 "displaced_fraction,seconds,spanning_se,largest_fraction_se,path_length_se,"
                 "displaced_fraction_se,occupation" +
                     kWrappingColumns);
    const std::vector<CsvRow> traced = ParseCsv(curve.out, Header(false, Boundary::Periodic));
    ASSERT_EQ(swept.size(), 2u);
    ASSERT_EQ(traced.size(), 2u);
    for (std::size_t r = 0; r < swept.size(); ++r) {
        // Cells are compared as text with no tolerance, so both commands must arrive at the same
        // figure and print it in the same way.
        for (const char* column :
             {"spanning", "spanning_low", "spanning_high", "largest_fraction", "wrapping_x",
              "wrapping_y", "wrapping_both", "wrapping_x_only"}) {
            EXPECT_EQ(swept[r].at(column), traced[r].at(column)) << column;
        }
        // An absent figure is an empty cell, not a zero, and its standard error is empty too.
        for (const char* column :
             {"path_length", "displaced_fraction", "path_length_se", "displaced_fraction_se"}) {
            EXPECT_EQ(swept[r].at(column), "") << column;
        }
    }
}

// On the open lattice a sweep's any_spanning and crossing columns are the curve's at the same P.
TEST(SweepOnTheOpenLattice, CrossesAsTheCurve) {
    const std::vector<std::string> common = {
        "--size",    std::to_string(kX) + "x" + std::to_string(kY),
        "--samples", "60",
        "--seed",    "9",
        "--p",       "0.5,0.5927,0.65"};
    std::vector<std::string> sweepArgs = {"sweep", "--no-timing"};
    sweepArgs.insert(sweepArgs.end(), common.begin(), common.end());
    std::vector<std::string> curveArgs = {"curve"};
    curveArgs.insert(curveArgs.end(), common.begin(), common.end());
    const CliResult sweep = RunCli(sweepArgs);
    const CliResult curve = RunCli(curveArgs);
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    ASSERT_EQ(curve.status, 0) << curve.err;
    // The sweep's own first line is passed as the expected header, so this test does not pin the
    // sweep's full column list, only the columns looked up below.
    const std::vector<CsvRow> swept =
        ParseCsv(sweep.out, sweep.out.substr(0, sweep.out.find('\n')));
    const std::vector<CsvRow> traced = ParseCsv(curve.out, Header(false, Boundary::Open));
    ASSERT_EQ(swept.size(), 3u);
    ASSERT_EQ(traced.size(), 3u);
    for (std::size_t r = 0; r < swept.size(); ++r) {
        // The column constants are written to be appended to a header and so start with a comma;
        // substr(1) drops it, or the first name would be empty.
        for (const std::string& column :
             Fields((kSweepAnySpanningColumns + kCrossingColumns).substr(1))) {
            EXPECT_EQ(swept[r].at(column), traced[r].at(column)) << column;
        }
    }
}

TEST(CurveByCount, BadArgumentsAreRefusedWithOneLine) {
    // Lacks both --p and --by-count, so the empty entry below tests a command that names neither.
    const std::vector<std::string> base = {"curve", "--size", "8x8", "--samples",
                                           "2",     "--seed", "1"};
    // The cases are both modes at once, neither mode, a zero step, a step that is not a number,
    // and an unknown boundary. The first is spelled out as a vector so that the list's element
    // type can be deduced.
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{"--by-count", "4", "--p", "0.5"},
          {},
          {"--by-count", "0"},
          {"--by-count", "x"},
          {"--p", "0.5", "--boundary", "twisted"}}) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        const CliResult run = RunCli(args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(more);
        // Exactly one newline means one line of error, with no usage text after it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_THAT(run.err, testing::StartsWith("feldorin-cli: error: "));
        // A refused command must leave standard output empty, so no header or partial table is
        // printed.
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace feldorin::test
