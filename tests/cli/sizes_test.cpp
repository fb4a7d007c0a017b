// SPDX-License-Identifier: GPL-3.0-or-later
// sizes: its table checked against the clusters counted in dumps of the same samples, against
// itself under other thread counts, processes and a resumed checkpoint, and its bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "tests/cli/curve_samples.h"
#include "tests/cli/mpi_launch.h"
#include "tests/cli/run_cli.h"
#include "tests/support/sanitized.h"

namespace feldorin::test {
namespace {

const std::string kHeader =
    "p,s_low,s_high,clusters_per_cell,n_s,n_s_se,clusters_per_cell_without_largest,"
    "n_s_without_largest,n_s_without_largest_se";

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

CliResult Sizes(const std::vector<std::string>& args) {
    return RunCli(With({"sizes"}, args));
}

// The bin of a cluster of `size` cells, found by walking the bins' bounds up from 1.
std::size_t BinOf(std::uint64_t size) {
    std::size_t k = 0;
    while (size >= std::uint64_t{2} << k) {
        ++k;
    }
    return k;
}

// A sample's clusters by bin, counted from its dump's labels.
struct Counted {
    std::vector<double> clusters;
    std::vector<double> withoutLargest;
};

Counted CountFromDump(const OrderedJson& dump, std::size_t bins) {
    std::map<std::int64_t, std::uint64_t> cells;
    for (const auto& label : dump["labels"]) {
        if (label != 0) {
            ++cells[label.get<std::int64_t>()];
        }
    }
    Counted counted{std::vector<double>(bins), std::vector<double>(bins)};
    for (const auto& [label, size] : cells) {
        counted.clusters[BinOf(size)] += 1;
        if (label != dump["maxLabel"].get<std::int64_t>()) {
            counted.withoutLargest[BinOf(size)] += 1;
        }
    }
    return counted;
}

class SizesOf : public testing::TestWithParam<const char*> {};

// Every bin's figures are the plain means and errors over what dump shows of samples 0 .. 19
// (two units, the second short), at a P with many small clusters and one near the threshold
// with a large one; 16 × 12 = 192 cells make bins up to 128 .. 255.
TEST_P(SizesOf, BinsOfTheSamplesThatDumpShows) {
    const std::string generator = GetParam();
    const std::string seed = "41";
    const std::uint32_t samples = 20;
    const double cells = 16 * 12;
    const CliResult run =
        Sizes({"--size", "16x12", "--p", "0.3,0.6", "--samples", std::to_string(samples), "--seed",
               seed, "--generator", generator, "--threads", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<CsvRow> rows = ParseCsv(run.out, kHeader);
    constexpr std::size_t kBins = 8;
    ASSERT_EQ(rows.size(), 2 * kBins);
    for (std::size_t p = 0; p < 2; ++p) {
        const std::string probability = p == 0 ? "0.3" : "0.6";
        SCOPED_TRACE("p " + probability);
        std::vector<std::vector<double>> with(kBins), without(kBins);
        bool largestLeftOut = false;
        for (std::uint32_t i = 0; i < samples; ++i) {
            const CliResult dump =
                RunCli({"dump", "--size", "16x12", "--p", probability, "--generator", generator,
                        "--seed", seed, "--sample", std::to_string(i)});
            ASSERT_EQ(dump.status, 0) << dump.err;
            const Counted counted = CountFromDump(OrderedJson::parse(dump.out), kBins);
            for (std::size_t k = 0; k < kBins; ++k) {
                const double scale = cells * std::ldexp(1.0, static_cast<int>(k));
                with[k].push_back(counted.clusters[k] / scale);
                without[k].push_back(counted.withoutLargest[k] / scale);
                largestLeftOut = largestLeftOut || counted.clusters[k] != counted.withoutLargest[k];
            }
        }
        EXPECT_TRUE(largestLeftOut);
        for (std::size_t k = 0; k < kBins; ++k) {
            const CsvRow& row = rows[p * kBins + k];
            SCOPED_TRACE("bin " + std::to_string(k));
            EXPECT_EQ(row.at("p"), probability);
            EXPECT_EQ(row.at("s_low"), std::to_string(1u << k));
            EXPECT_EQ(row.at("s_high"), std::to_string((2u << k) - 1));
            const MeanAndError plain = Plain(with[k]), plainWithout = Plain(without[k]);
            ExpectCell(row.at("n_s"), plain.mean, "n_s");
            ExpectCell(row.at("n_s_se"), plain.se, "n_s_se");
            ExpectCell(row.at("clusters_per_cell"),
                       *plain.mean * std::ldexp(1.0, static_cast<int>(k)), "clusters_per_cell");
            ExpectCell(row.at("n_s_without_largest"), plainWithout.mean, "n_s_without_largest");
            ExpectCell(row.at("n_s_without_largest_se"), plainWithout.se, "n_s_without_largest_se");
            ExpectCell(row.at("clusters_per_cell_without_largest"),
                       *plainWithout.mean * std::ldexp(1.0, static_cast<int>(k)),
                       "clusters_per_cell_without_largest");
        }
    }
}

// The sizes of the clusters of a dump's lattice on the torus: its occupied cells (the same draws
// whatever the boundary) joined by a union-find across both pairs of opposite edges too.
std::vector<std::uint64_t> TorusClusterSizes(const OrderedJson& dump) {
    const auto x = dump["x"].get<std::size_t>(), y = dump["y"].get<std::size_t>();
    const auto& labels = dump["labels"];
    std::vector<std::size_t> parent(x * y);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    const auto root = [&](std::size_t c) {
        while (parent[c] != c) {
            c = parent[c] = parent[parent[c]];
        }
        return c;
    };
    const auto occupied = [&](std::size_t c) { return labels[c] != 0; };
    for (std::size_t i = 0; i < x; ++i) {
        for (std::size_t j = 0; j < y; ++j) {
            const std::size_t c = i * y + j;
            for (const std::size_t d : {(i + 1) % x * y + j, i * y + (j + 1) % y}) {
                if (occupied(c) && occupied(d)) {
                    parent[root(c)] = root(d);
                }
            }
        }
    }
    std::map<std::size_t, std::uint64_t> cells;
    for (std::size_t c = 0; c < x * y; ++c) {
        if (occupied(c)) {
            ++cells[root(c)];
        }
    }
    std::vector<std::uint64_t> sizes;
    for (const auto& [cluster, size] : cells) {
        sizes.push_back(size);
    }
    return sizes;
}

// On the torus a cluster that meets an edge goes on across it: the bins are those of the
// clusters joined across the edges, and the largest left out is the greatest of them (two cells
// or more; which of equal ones does not change a bin). Near the threshold most samples have a
// cluster that the edges cut, so the open lattice's table is another.
TEST_P(SizesOf, ClustersOnTheTorusJoinAcrossTheEdges) {
    const std::string generator = GetParam();
    const std::string seed = "43";
    const std::uint32_t samples = 20;
    const std::vector<std::string> args = {
        "--size", "12x10", "--p",         "0.55,0.65", "--samples", std::to_string(samples),
        "--seed", seed,    "--generator", generator,   "--threads", "3"};
    const CliResult run = Sizes(With(args, {"--boundary", "periodic"}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out, Sizes(args).out);
    const std::vector<CsvRow> rows = ParseCsv(run.out, kHeader);
    constexpr std::size_t kBins = 7;
    ASSERT_EQ(rows.size(), 2 * kBins);
    for (std::size_t p = 0; p < 2; ++p) {
        const std::string probability = p == 0 ? "0.55" : "0.65";
        SCOPED_TRACE("p " + probability);
        std::vector<std::vector<double>> with(kBins), without(kBins);
        for (std::uint32_t i = 0; i < samples; ++i) {
            const CliResult dump =
                RunCli({"dump", "--size", "12x10", "--p", probability, "--generator", generator,
                        "--seed", seed, "--sample", std::to_string(i)});
            ASSERT_EQ(dump.status, 0) << dump.err;
            const std::vector<std::uint64_t> sizes =
                TorusClusterSizes(OrderedJson::parse(dump.out));
            std::vector<double> counted(kBins);
            std::uint64_t largest = 0;
            for (const std::uint64_t size : sizes) {
                counted[BinOf(size)] += 1;
                largest = std::max(largest, size);
            }
            for (std::size_t k = 0; k < kBins; ++k) {
                const double scale = 120 * std::ldexp(1.0, static_cast<int>(k));
                with[k].push_back(counted[k] / scale);
                const bool isLargest = largest >= 2 && BinOf(largest) == k;
                without[k].push_back((counted[k] - (isLargest ? 1 : 0)) / scale);
            }
        }
        for (std::size_t k = 0; k < kBins; ++k) {
            SCOPED_TRACE("bin " + std::to_string(k));
            const CsvRow& row = rows[p * kBins + k];
            ExpectCell(row.at("n_s"), Plain(with[k]).mean, "n_s");
            ExpectCell(row.at("n_s_se"), Plain(with[k]).se, "n_s_se");
            ExpectCell(row.at("n_s_without_largest"), Plain(without[k]).mean,
                       "n_s_without_largest");
            ExpectCell(row.at("n_s_without_largest_se"), Plain(without[k]).se,
                       "n_s_without_largest_se");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Generators, SizesOf, testing::Values("window", "philox"));

// Every bin is written, empty ones too: at P 0 nothing, at P 1 one cluster of all 5 × 3 cells,
// which is the largest (so nothing is left without it), and one sample gives no errors.
TEST(Sizes, EveryBinOfEmptyAndFullLattices) {
    const CliResult run = Sizes({"--size", "5x3", "--p", "0,1", "--samples", "1", "--seed", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kHeader +
                           "\n"
                           "0,1,1,0,0,,0,0,\n"
                           "0,2,3,0,0,,0,0,\n"
                           "0,4,7,0,0,,0,0,\n"
                           "0,8,15,0,0,,0,0,\n"
                           "1,1,1,0,0,,0,0,\n"
                           "1,2,3,0,0,,0,0,\n"
                           "1,4,7,0,0,,0,0,\n"
                           "1,8,15,0.06666666666666667,0.008333333333333333,,0,0,\n");
}

const std::vector<std::string> kRun = {"--size",    "30x25", "--p",    "0.45,0.5927,0.7",
                                       "--samples", "37",    "--seed", "12"};

TEST(Sizes, SameBytesWhateverTheThreads) {
    for (const char* generator : {"philox", "window"}) {
        for (const char* format : {"csv", "json"}) {
            SCOPED_TRACE(std::string(generator) + " " + format);
            std::string reference;
            for (const char* threads : {"1", "3", "8"}) {
                SCOPED_TRACE(std::string("threads ") + threads);
                const CliResult run = Sizes(With(
                    kRun, {"--generator", generator, "--format", format, "--threads", threads}));
                ASSERT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
                if (reference.empty()) {
                    reference = run.out;
                }
                EXPECT_EQ(run.out, reference);
            }
        }
    }
}

TEST(Sizes, JsonHoldsTheSameTableAsCsv) {
    const CliResult csv = Sizes(kRun);
    const CliResult json = Sizes(With(kRun, {"--format", "json"}));
    ASSERT_EQ(csv.status, 0) << csv.err;
    ASSERT_EQ(json.status, 0) << json.err;
    const std::vector<CsvRow> rows = ParseCsv(csv.out, kHeader);
    const OrderedJson table = OrderedJson::parse(json.out);
    ASSERT_EQ(table.size(), rows.size());
    ASSERT_EQ(rows.size(), 3u * 10u) << "750 cells: bins up to 512 .. 1023";
    const std::vector<std::string> columns = Fields(kHeader);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        std::vector<std::string> keys;
        for (const auto& item : table[k].items()) {
            keys.push_back(item.key());
        }
        EXPECT_EQ(keys, columns);
        for (const std::string& column : columns) {
            if (rows[k].at(column).empty()) {
                EXPECT_TRUE(table[k][column].is_null()) << column;
            } else {
                EXPECT_EQ(table[k][column].get<double>(), std::stod(rows[k].at(column))) << column;
            }
        }
    }
}

TEST(Sizes, SameBytesUnderMpi) {
    if (!CanLaunchMpi()) {
        GTEST_SKIP() << "no mpirun, or feldorin-cli is built without MPI";
    }
    for (const char* generator : {"philox", "window"}) {
        SCOPED_TRACE(generator);
        const std::vector<std::string> args =
            With({"sizes"}, With(kRun, {"--generator", generator, "--threads", "2"}));
        const CliResult alone = RunCli(args);
        ASSERT_EQ(alone.status, 0) << alone.err;
        CliOptions options;
        options.launcher = MpiLauncher(3);
        options.args = args;
        options.environment = MpiEnvironment();
        const CliResult spread = RunCli(options);
        ASSERT_EQ(spread.status, 0) << spread.err;
        EXPECT_EQ(spread.out, alone.out);
    }
}

// A checkpoint that lost its later units (as a run stopped early leaves it) is taken up: the
// same table, and the file made whole again.
TEST(Sizes, CheckpointIsTakenUp) {
    TempDir dir;
    const std::string checkpoint = dir.File("c");
    const std::vector<std::string> args =
        With(kRun, {"--threads", "1", "--checkpoint", checkpoint});
    const CliResult whole = Sizes(args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out, Sizes(kRun).out);
    const std::string bytes = ReadFile(checkpoint);
    WriteFile(checkpoint, bytes.substr(0, bytes.size() / 2));
    const CliResult resumed = Sizes(args);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, whole.out);
    EXPECT_EQ(ReadFile(checkpoint), bytes);
}

// Every argument the counts depend on is in the checkpoint's job: a run that differs in one of
// them refuses the file and leaves it as it is.
TEST(Sizes, CheckpointOfOtherArgumentsIsRefused) {
    TempDir dir;
    const std::string checkpoint = dir.File("c");
    ASSERT_EQ(Sizes(With(kRun, {"--checkpoint", checkpoint})).status, 0);
    const std::string bytes = ReadFile(checkpoint);
    const std::vector<std::vector<std::string>> others = {
        {"--size", "25x30", "--p", "0.45,0.5927,0.7", "--samples", "37", "--seed", "12"},
        {"--size", "30x25", "--p", "0.45,0.5927", "--samples", "37", "--seed", "12"},
        {"--size", "30x25", "--p", "0.45,0.5927,0.7", "--samples", "36", "--seed", "12"},
        {"--size", "30x25", "--p", "0.45,0.5927,0.7", "--samples", "37", "--seed", "13"},
        With(kRun, {"--generator", "window"}),
        With(kRun, {"--boundary", "periodic"}),
    };
    for (const std::vector<std::string>& other : others) {
        const CliResult run = Sizes(With(other, {"--checkpoint", checkpoint}));
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.err, testing::HasSubstr("feldorin-cli: error: checkpoint '" + checkpoint));
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadFile(checkpoint), bytes);
    }
}

struct BadSizes {
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const BadSizes& c, std::ostream* os) {
    for (const std::string& a : c.args) {
        *os << a << ' ';
    }
}

class SizesRefused : public testing::TestWithParam<BadSizes> {};

// One line, status 2, and neither output nor file.
TEST_P(SizesRefused, WithOneLineAndNothingWritten) {
    TempDir dir;
    std::vector<std::string> args = {"sizes"};
    const std::map<std::string, std::string> defaults = {
        {"--size", "8x8"}, {"--p", "0.6"}, {"--samples", "2"}, {"--seed", "1"}};
    for (const auto& [option, value] : defaults) {
        if (std::find(GetParam().args.begin(), GetParam().args.end(), option) ==
            GetParam().args.end()) {
            args.insert(args.end(), {option, value});
        }
    }
    args = With(With(args, GetParam().args), {"-o", dir.File("out")});
    const CliResult run = RunCli(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_THAT(run.err, testing::StartsWith("feldorin-cli: error: "));
    EXPECT_THAT(run.err, testing::HasSubstr(GetParam().message));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, SizesRefused,
    testing::Values(
        BadSizes{{"--boundary", "torus"}, "--boundary 'torus': expected open or periodic"},
        BadSizes{{"--size", "8x0"}, "X and Y must be at least 1"},
        BadSizes{{"--p", "0.5:0.4:0.1"}, "FROM is greater than TO"},
        BadSizes{{"--samples", "0"}, "--samples '0'"},
        BadSizes{{"--threads", "0"}, "--threads '0'"}, BadSizes{{"--format", "xml"}, "--format"},
        BadSizes{{"--generator", "window", "--seed", "4294967296"}, "--seed '4294967296'"},
        BadSizes{{"--generator", "mt"}, "--generator 'mt'"},
        BadSizes{{"--p", "all"}, "--p 'all'"}));

TEST(Sizes, Help) {
    const CliResult run = RunCli({"sizes", "--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* option : {"--samples", "--threads", "--boundary", "--generator",
                               "--checkpoint", "--progress", "n_s"}) {
        EXPECT_THAT(run.out, testing::HasSubstr(option));
    }
}

// Not even one sample fits: refused before anything is made.
TEST(Sizes, RefusedWhenNotOneSampleFits) {
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizer reserves more address space than any limit leaves";
    }
    if (!kChildLimits) {
        GTEST_SKIP() << kNoChildLimits;
    }
    TempDir dir;
    const CliResult run = RunCli({"sizes", "--size", "60000x60000", "--p", "0.5", "--samples", "2",
                                  "--seed", "1", "--threads", "2", "-o", dir.File("out")},
                                 "", 1 << 20);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, testing::HasSubstr("not enough memory for a lattice of 60000 x 60000: "
                                            "each sample needs"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

// Under a limit of address space, 15 threads asked for: as many run as the limit holds samples
// for, with the table of one thread. A thread that still cannot start (the labelling's own
// helpers take address space too) ends the run with one line; never by a signal.
TEST(Sizes, TakesTheThreadsThatFit) {
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizer reserves more address space than any limit leaves";
    }
    if (!kChildLimits) {
        GTEST_SKIP() << kNoChildLimits;
    }
    const std::vector<std::string> args = {"sizes",     "--size", "1000x1000", "--p", "0.6",
                                           "--samples", "40",     "--seed",    "1"};
    const CliResult reference = RunCli(With(args, {"--threads", "1"}));
    ASSERT_EQ(reference.status, 0) << reference.err;
    for (int run = 0; run < 3; ++run) {
        const CliResult limited = RunCli(With(args, {"--threads", "15"}), "", 400000);
        if (limited.status == 2) {
            EXPECT_THAT(limited.err, testing::StartsWith("feldorin-cli: error: "));
            EXPECT_EQ(limited.err.find('\n'), limited.err.size() - 1) << limited.err;
            continue;
        }
        ASSERT_EQ(limited.status, 0) << limited.err;
        EXPECT_EQ(limited.out, reference.out);
    }
}

}  // namespace
}  // namespace feldorin::test
