// SPDX-License-Identifier: GPL-3.0-or-later
// sweep: its table parsed, checked against dumps of the same samples and against itself under
// other thread counts.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <pty.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/core/philox.h"
#include "model/labelling/fast_lattice.h"
#include "tests/cli/curve_samples.h"
#include "tests/cli/run_cli.h"

namespace feldorin::test {
namespace {

// Runs the sweep command and checks the table it prints. Sweep puts the command name in front of a
// test's arguments, RunCli runs them, and ParseCsv splits the output into rows looked up by column
// name. The figures are then compared with values recomputed from dumps of the same samples, with
// known constants, or with a second run that differs in threads, format or destination. The tests
// share no state, and a fixed seed in every run makes its samples repeatable. The header below
// also fixes the order of the JSON keys, so a new column must be added here in its place.
const std::string kHeader =
    "p,samples,spanning,spanning_low,spanning_high,largest_fraction,path_length,"
    "displaced_fraction,seconds,spanning_se,largest_fraction_se,path_length_se,"
    "displaced_fraction_se,occupation" +
    kSweepAnySpanningColumns + kCrossingColumns;

using Row = CsvRow;

// The test:: qualifier is needed to reach the two-argument function: this overload hides the outer
// name inside the unnamed namespace, so an unqualified call would find only itself.
std::vector<Row> ParseCsv(const std::string& text) {
    return test::ParseCsv(text, kHeader);
}

// Takes the arguments by value, because it inserts the command name into them and callers reuse
// the same vector for several runs.
CliResult Sweep(std::vector<std::string> args) {
    args.insert(args.begin(), "sweep");
    return RunCli(args);
}

// Values are compared as text, so this pins how each P is printed as well as which ones come out.
// TO is included only when a step lands on it: 0:1:0.3 stops at 0.9, as the next step would be
// 1.2, while 1e-13:2e-13:1e-14 takes ten steps and gives eleven values. Repeated values are kept,
// so the last case has three rows for 0.
TEST(Sweep, RangesAndListsGiveTheirValuesInOrder) {
    const struct {
        const char* p;
        std::vector<std::string> values;
    } cases[] = {
        {"0.55:0.63:0.01", {"0.55", "0.56", "0.57", "0.58", "0.59", "0.6", "0.61", "0.62", "0.63"}},
        {"0.3,0.5:0.6:0.05,1", {"0.3", "0.5", "0.55", "0.6", "1"}},
        {"0:1:0.3", {"0", "0.3", "0.6", "0.9"}},
        {"0.4", {"0.4"}},
        // Steps far below 12 decimals: each value its own, within the range.
        {"1e-13:2e-13:1e-14",
         {"1e-13", "1.1e-13", "1.2e-13", "1.3e-13", "1.4e-13", "1.5e-13", "1.6e-13", "1.7e-13",
          "1.8e-13", "1.9e-13", "2e-13"}},
        {"0.5:0.5000000000001:2e-14",
         {"0.5", "0.50000000000002", "0.50000000000004", "0.50000000000006", "0.50000000000008",
          "0.5000000000001"}},
        // What the parameters dialog takes: no negative zero, and a value too small for a double
        // is 0.
        {"-0,1e-400,-0:0.1:0.1", {"0", "0", "0", "0.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        const CliResult run = Sweep({"--size", "6x6", "--p", c.p, "--samples", "2", "--seed", "1"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> values;
        for (const Row& row : ParseCsv(run.out)) {
            values.push_back(row.at("p"));
            EXPECT_EQ(row.at("samples"), "2");
            // Timing is on here, so the cell must hold a number; std::stod throws on an empty one.
            EXPECT_GE(std::stod(row.at("seconds")), 0.0);
        }
        EXPECT_EQ(values, c.values);
    }
}

// The parameter is the name passed to --generator, so each TEST_P below runs once for each
// generator.
class SweepOf : public testing::TestWithParam<const char*> {};

// Sample i of each P is the lattice that dump shows for sample i of the seed, with "path,disp";
// each mean and its standard error is the plain one over those samples. Twenty samples make two
// units, whose spreads are joined.
TEST_P(SweepOf, MeansAndErrorsOfTheSamplesThatDumpShows) {
    const std::string generator = GetParam();
    const std::string seed = "77";
    const std::uint32_t samples = 20;
    // Three threads, while each dump below computes a single sample: how the samples are shared
    // out among threads must not change which lattice sample i is.
    const CliResult run =
        Sweep({"--size", "16x12", "--p", "0.58,0.64", "--samples", std::to_string(samples),
               "--seed", seed, "--generator", generator, "--threads", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Row> rows = ParseCsv(run.out);
    ASSERT_EQ(rows.size(), 2u);
    for (const Row& row : rows) {
        SCOPED_TRACE("p " + row.at("p"));
        std::vector<double> spanning, largest, pathLength, displaced;
        for (std::uint32_t i = 0; i < samples; ++i) {
            // Passes P on as the table printed it, so the printed text must give back the same
            // lattice as the sweep's own value.
            const CliResult dump =
                RunCli({"dump", "--size", "16x12", "--p", row.at("p"), "--generator", generator,
                        "--seed", seed, "--sample", std::to_string(i), "--ops", "path,disp"});
            ASSERT_EQ(dump.status, 0) << dump.err;
            const OrderedJson d = OrderedJson::parse(dump.out);
            const auto& labels = d["labels"];
            // A maxLabel of 0 means that there is no cluster. Without this case the count would
            // take in every cell labelled 0 and report them as the largest cluster.
            const auto inLargest =
                d["maxLabel"] == 0 ? 0 : std::count(labels.begin(), labels.end(), d["maxLabel"]);
            largest.push_back(static_cast<double>(inLargest) / (16 * 12));
            // The entries of "ops" follow the order given to --ops: 0 is path and 1 is disp.
            const bool spans = d["ops"][0]["spans"];
            spanning.push_back(spans ? 1 : 0);
            // Path length and displaced fraction are averaged over the spanning samples alone, so
            // these two vectors can be shorter than the other two. With 12 of 20 samples spanning,
            // their means divide by 12, not 20.
            if (spans) {
                pathLength.push_back(static_cast<double>(d["ops"][0]["path"].size()));
                const auto& grid = d["ops"][1]["grid"];
                // The displaced cells, marked 2 in the grid, are taken as a share of the largest
                // cluster, not of the 192 cells: 30 displaced in a cluster of 120 gives 0.25.
                displaced.push_back(static_cast<double>(std::count(grid.begin(), grid.end(), 2)) /
                                    static_cast<double>(inLargest));
            }
        }
        // Two spanning samples are the least that give a standard error. At least one that does
        // not span is needed too, or averaging over all samples would give the same figures as
        // averaging over the spanning ones.
        ASSERT_GT(pathLength.size(), 1u) << "the case must have spanning samples";
        ASSERT_LT(pathLength.size(), samples) << "and samples that do not span";
        for (const auto& [column, figures] :
             {std::pair{"spanning", spanning}, std::pair{"largest_fraction", largest},
              std::pair{"path_length", pathLength}, std::pair{"displaced_fraction", displaced}}) {
            const MeanAndError plain = Plain(figures);
            ExpectCell(row.at(column), plain.mean, column);
            ExpectCell(row.at(std::string(column) + "_se"), plain.se, std::string(column) + "_se");
        }
    }
}

// The probability that a cell is occupied is the generator's threshold over its range of draws.
TEST_P(SweepOf, OccupationIsTheThresholdOverTheDraws) {
    const std::string generator = GetParam();
    const CliResult run = Sweep({"--size", "4x4", "--p", "0,1e-9,0.3,0.5927,0.6,0.99999,1",
                                 "--samples", "1", "--seed", "1", "--generator", generator});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const Row& row : ParseCsv(run.out)) {
        const double p = std::stod(row.at("p"));
        // The two generators draw from different ranges, 2^15 values for window and 2^32 for
        // philox. Dividing by a power of two is exact in a double, so the cell is compared without
        // a tolerance and must be printed with enough digits to read back as the same number. For
        // philox a threshold of 2147483648 gives 0.5.
        const double expected = generator == "window"
                                    ? OccupationThreshold(p) / 32768.0
                                    : static_cast<double>(PhiloxThreshold(p)) / 4294967296.0;
        EXPECT_EQ(std::stod(row.at("occupation")), expected) << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Generators, SweepOf, testing::Values("window", "philox"));

// One sample has no spread to speak of, and no sample spanning leaves nothing to average.
TEST(Sweep, ErrorsNeedTwoSamples) {
    const CliResult one =
        Sweep({"--size", "10x10", "--p", "0.7", "--samples", "1", "--seed", "2", "--no-timing"});
    ASSERT_EQ(one.status, 0) << one.err;
    const std::vector<Row> rows = ParseCsv(one.out);
    ASSERT_EQ(rows.size(), 1u);
    // An undefined error is an empty cell, not 0, which would claim that the samples agreed. The
    // means are still given.
    for (const char* column :
         {"spanning_se", "largest_fraction_se", "path_length_se", "displaced_fraction_se"}) {
        EXPECT_EQ(rows[0].at(column), "") << column;
    }
    EXPECT_FALSE(rows[0].at("largest_fraction").empty());
}

// Against published 95 % Wilson intervals for 0, 3, 5 and 10 successes out of 10.
TEST(Sweep, WilsonInterval) {
    // The seed and generator are chosen so that ten samples at these four P span 0, 3, 5 and 10
    // times. A change to either, or to the draws, calls for other inputs.
    const CliResult run = Sweep({"--size", "10x10", "--p", "0,0.6,0.65,1", "--samples", "10",
                                 "--seed", "31", "--generator", "window"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Row> rows = ParseCsv(run.out);
    ASSERT_EQ(rows.size(), 4u);
    // For 3 of 10 with z = 1.96, z² is 3.8416: the centre is (0.3 + 0.19208) / 1.38416 = 0.3555
    // and the half-width 0.2477, giving 0.1078 to 0.6032. For 0 of 10 the upper end is 3.8416 /
    // 13.8416 = 0.2775.
    const struct {
        const char* spanning;
        double low;
        double high;
    } expected[] = {
        {"0", 0.0, 0.2775}, {"0.3", 0.1078, 0.6032}, {"0.5", 0.2366, 0.7634}, {"1", 0.7225, 1.0}};
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE("p " + rows[k].at("p"));
        // Stops the test if the proportion is another one, since the interval expected for this
        // row would then mean nothing.
        ASSERT_EQ(rows[k].at("spanning"), expected[k].spanning);
        // Half a unit in the fourth decimal, the precision of the expected values. The exact ends
        // are compared as text further down, where a rounding residue that passes here would fail.
        EXPECT_NEAR(std::stod(rows[k].at("spanning_low")), expected[k].low, 5e-5);
        EXPECT_NEAR(std::stod(rows[k].at("spanning_high")), expected[k].high, 5e-5);
    }
    // The ends that are exact: no sample spanning, every sample spanning.
    EXPECT_EQ(rows[0].at("spanning_low"), "0");
    EXPECT_EQ(rows[3].at("spanning_high"), "1");
    // Nothing occupied: no largest cluster, and no spanning sample to average over.
    EXPECT_EQ(rows[0].at("largest_fraction"), "0");
    EXPECT_EQ(rows[0].at("path_length"), "");
    EXPECT_EQ(rows[0].at("displaced_fraction"), "");
    EXPECT_EQ(rows[0].at("path_length_se"), "");
    EXPECT_EQ(rows[0].at("displaced_fraction_se"), "");
    // All the same: no spread.
    EXPECT_EQ(rows[0].at("spanning_se"), "0");
    EXPECT_EQ(rows[3].at("spanning_se"), "0");
    EXPECT_EQ(rows[3].at("largest_fraction_se"), "0");
}

TEST(Sweep, SameOutputWhateverTheThreads) {
    const std::vector<std::string> common = {"--size",    "20x15", "--p",    "0.5:0.7:0.05",
                                             "--samples", "12",    "--seed", "1000"};
    for (const char* format : {"csv", "json"}) {
        SCOPED_TRACE(format);
        std::string reference;
        // Covers one thread, counts that do not divide the 12 samples evenly, and more threads
        // than one P has samples.
        for (const char* threads : {"1", "2", "5", "16"}) {
            SCOPED_TRACE(std::string("threads ") + threads);
            std::vector<std::string> args = common;
            // Measured seconds differ from run to run, so the byte-for-byte comparison needs them
            // left out.
            args.insert(args.end(), {"--format", format, "--threads", threads, "--no-timing"});
            const CliResult run = Sweep(args);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "") << "no progress bar when standard error is not a terminal";
            // The single-threaded run comes first and becomes the reference, a new one for each
            // format.
            if (reference.empty()) {
                reference = run.out;
            }
            EXPECT_EQ(run.out, reference);
        }
    }
    // With timing, the seconds are the only field that changes.
    std::vector<std::string> timed = common;
    timed.insert(timed.end(), {"--threads", "3"});
    std::vector<std::string> untimed = timed;
    untimed.push_back("--no-timing");
    std::vector<Row> withSeconds = ParseCsv(Sweep(timed).out);
    const std::vector<Row> without = ParseCsv(Sweep(untimed).out);
    ASSERT_EQ(withSeconds.size(), 5u);
    for (std::size_t k = 0; k < withSeconds.size(); ++k) {
        EXPECT_GE(std::stod(withSeconds[k].at("seconds")), 0.0);
        EXPECT_EQ(without[k].at("seconds"), "");
        // Blanking the one cell that may differ lets the whole rows be compared, so a column added
        // later is covered too.
        withSeconds[k]["seconds"] = "";
        EXPECT_EQ(withSeconds[k], without[k]);
    }
}

TEST(Sweep, JsonHoldsTheSameTableAsCsv) {
    const std::vector<std::string> common = {"--size",    "9x9", "--p",    "0,0.6,0.7",
                                             "--samples", "5",   "--seed", "3"};
    std::vector<std::string> csvArgs = common, jsonArgs = common;
    jsonArgs.insert(jsonArgs.end(), {"--format", "json"});
    const CliResult csv = Sweep(csvArgs);
    const CliResult json = Sweep(jsonArgs);
    ASSERT_EQ(csv.status, 0) << csv.err;
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<Row> rows = ParseCsv(csv.out);
    const OrderedJson table = OrderedJson::parse(json.out);
    ASSERT_TRUE(table.is_array());
    ASSERT_EQ(table.size(), rows.size());
    // Keys are compared as a sequence, so the JSON objects must hold the header's columns in the
    // header's order, with none missing or extra.
    const std::vector<std::string> columns = Fields(kHeader);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        std::vector<std::string> keys;
        for (const auto& item : table[k].items()) {
            keys.push_back(item.key());
        }
        EXPECT_EQ(keys, columns);
        for (const std::string& column : columns) {
            // The two tables come from separate runs with timing on, so their seconds cannot be
            // expected to match; only the type is checked.
            if (column == "seconds") {
                EXPECT_TRUE(table[k][column].is_number());
            } else if (rows[k].at(column).empty()) {
                // An empty CSV cell corresponds to a JSON null, not to 0 or a missing key.
                EXPECT_TRUE(table[k][column].is_null()) << column;
            } else {
                EXPECT_DOUBLE_EQ(table[k][column].get<double>(), std::stod(rows[k].at(column)))
                    << column;
            }
        }
    }
    // At P 0 no sample spans, so this makes sure that the null case was really met in the loop
    // above.
    EXPECT_TRUE(table[0]["path_length"].is_null());
}

TEST(Sweep, WritesTheFileItIsGiven) {
    TempDir dir;
    const std::vector<std::string> args = {"--size", "7x7",    "--p", "0.6",        "--samples",
                                           "4",      "--seed", "9",   "--no-timing"};
    std::vector<std::string> toFile = args;
    toFile.insert(toFile.end(), {"-o", dir.File("table.csv")});
    const CliResult written = Sweep(toFile);
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(ReadFile(dir.File("table.csv")), Sweep(args).out);
    // The table is the only name left in the directory, so no temporary file may stay beside it.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"table.csv"});
}

// On a terminal, standard error shows a progress bar, and the table on standard output is the same.
TEST(Sweep, ProgressBarOnATerminal) {
#ifdef _WIN32
    GTEST_SKIP() << "a pseudo-terminal is POSIX's";
#else
    const std::vector<std::string> args = {"sweep",     "--size", "12x12",  "--p", "0.5:0.7:0.1",
                                           "--samples", "20",     "--seed", "5",   "--no-timing"};
    // The child gets the follower end as its standard error and so sees a terminal; what it writes
    // there is read back from the other end.
    int terminal = -1, follower = -1;
    ASSERT_EQ(openpty(&terminal, &follower, nullptr, nullptr, nullptr), 0);
    const CliResult onTerminal = RunCli(args, "", 0, follower);
    // Must come before the reading loop. While this process holds the follower open, the terminal
    // never reports its end, and the last read would wait forever.
    close(follower);
    std::string shown;
    char buffer[4096];
    // Once no follower is open, read returns 0 or, on Linux, fails with EIO; either ends the loop.
    // Reading starts only after the run has finished, so the bar's whole output has to fit in the
    // terminal's buffer, which a small run like this one keeps short.
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) {
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    close(terminal);

    ASSERT_EQ(onTerminal.status, 0);
    // Three values of P (0.5, 0.6, 0.7) with 20 samples each make 60: the bar counts over the
    // whole sweep, not for each P, and must reach its end.
    EXPECT_NE(shown.find("60/60 samples"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << "the bar stays on one line";
    // The second run has no terminal on standard error, so the bar must not alter or leak into the
    // table.
    EXPECT_EQ(onTerminal.out, RunCli(args).out);
#endif
}

}  // namespace
}  // namespace feldorin::test
