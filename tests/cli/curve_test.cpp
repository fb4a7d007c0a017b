// SPDX-License-Identifier: GPL-3.0-or-later
// curve: its columns against sweep's at the same P and against a direct labelling of the same
// lattices, `--p all` against one-P runs, and the same bytes whatever the threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cli/curve_samples.h"
#include "tests/cli/mpi_launch.h"
#include "tests/cli/run_cli.h"

namespace feldorin::test {
namespace {

const std::string kCurveHeader =
    "p,threshold,samples,spanning,spanning_low,spanning_high,any_spanning,any_spanning_low,"
    "any_spanning_high,largest_fraction,largest_fraction_sq,clusters_per_cell,mean_cluster_size,"
    "spanning_se,any_spanning_se,largest_fraction_se,largest_fraction_sq_se,clusters_per_cell_se,"
    "mean_cluster_size_se,occupation" +
    kCrossingColumns;
const std::string kSweepHeader =
    "p,samples,spanning,spanning_low,spanning_high,largest_fraction,path_length,"
    "displaced_fraction,seconds,spanning_se,largest_fraction_se,path_length_se,"
    "displaced_fraction_se,occupation" +
    kSweepAnySpanningColumns + kCrossingColumns;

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
             {"p", "samples", "spanning", "spanning_low", "spanning_high", "largest_fraction",
              "spanning_se", "largest_fraction_se", "occupation"}) {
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

struct Direct {
    const char* name;
    std::uint32_t x;
    std::uint32_t y;
    const char* p;
    std::uint32_t samples;
    std::uint64_t seed;
    const char* generator;
    // Some row must have both samples with a cluster besides the largest (two or more) and
    // samples without.
    bool mixed = false;
};

void PrintTo(const Direct& d, std::ostream* os) {
    *os << d.name;
}

class DirectLabelling : public testing::TestWithParam<Direct> {};

// Every mean and its standard error is the plain one over the samples, as the model labels them:
// more samples than a block, so that blocks are joined, on more threads than one.
TEST_P(DirectLabelling, GivesEveryMeanAndItsError) {
    const Direct& d = GetParam();
    const std::vector<CsvRow> rows =
        Curve({"--size", std::to_string(d.x) + "x" + std::to_string(d.y), "--p", d.p, "--samples",
               std::to_string(d.samples), "--seed", std::to_string(d.seed), "--threads", "2",
               "--generator", d.generator});
    const double cells = static_cast<double>(std::uint64_t{d.x} * d.y);
    bool mixed = false;
    for (const CsvRow& row : rows) {
        const double p = std::stod(row.at("p"));
        SCOPED_TRACE("p " + row.at("p"));
        std::map<std::string, std::vector<double>> figures;
        for (std::uint32_t i = 0; i < d.samples; ++i) {
            const Observed o = Observe(d.x, d.y, p, d.generator, d.seed, i);
            const double largest = static_cast<double>(o.largestCells) / cells;
            figures["spanning"].push_back(o.spans);
            figures["any_spanning"].push_back(o.anySpans);
            figures["largest_fraction"].push_back(largest);
            figures["largest_fraction_sq"].push_back(largest * largest);
            figures["clusters_per_cell"].push_back(static_cast<double>(o.clusters) / cells);
            if (o.otherCells != 0) {
                figures["mean_cluster_size"].push_back(static_cast<double>(o.otherSquares) /
                                                       static_cast<double>(o.otherCells));
            }
        }
        for (const char* column :
             {"spanning", "any_spanning", "largest_fraction", "largest_fraction_sq",
              "clusters_per_cell", "mean_cluster_size"}) {
            const MeanAndError plain = Plain(figures[column]);
            ExpectCell(row.at(column), plain.mean, column);
            ExpectCell(row.at(std::string(column) + "_se"), plain.se, std::string(column) + "_se");
        }
        const std::size_t with = figures["mean_cluster_size"].size();
        mixed = mixed || (with > 1 && with < d.samples);
        // A cluster's size is at least 1, and so is any mean of them.
        if (!row.at("mean_cluster_size").empty()) {
            EXPECT_GE(std::stod(row.at("mean_cluster_size")), 1.0);
        }
    }
    EXPECT_TRUE(mixed || !d.mixed)
        << "the case must have samples with no cluster besides the largest";
}

INSTANTIATE_TEST_SUITE_P(
    Curve, DirectLabelling,
    testing::Values(
        // The window's seed wraps modulo 2^32.
        Direct{"window", 37, 29, "0.4,0.5927,0.7", 20, 4000000000u, "window"},
        Direct{"philox", 37, 29, "0.4,0.5927,0.7", 20, 12345678901234567ull, "philox"},
        // Near 1 some samples have no cluster besides the largest; at 1 none has.
        Direct{"window near full", 7, 7, "0.8,0.9,0.95,1", 40, 3, "window", true},
        Direct{"philox near full", 7, 7, "0.8,0.9,0.95,1", 40, 3, "philox", true},
        Direct{"one sample", 9, 7, "0.5", 1, 8, "philox"}));

// Samples whose occupied cells all join the largest cluster have no other cluster to measure,
// so they take no part in the mean, rather than counting as 0.
TEST(Curve, MeanClusterSizeIsOverTheSamplesThatHaveOne) {
    const std::vector<CsvRow> rows = Curve({"--size", "128x128", "--p", "0.97", "--samples", "640",
                                            "--seed", "1", "--generator", "window"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("mean_cluster_size"), "1") << "every other cluster is a single cell";
    EXPECT_EQ(rows[0].at("mean_cluster_size_se"), "0");
}

class CurveOf : public testing::TestWithParam<const char*> {};

// The probability that a cell is occupied is the row's threshold over the generator's range of
// draws, and a sweep at the same P says the same.
TEST_P(CurveOf, OccupationIsTheThresholdOverTheDraws) {
    const std::vector<std::string> args = {
        "--size",      "4x4",     "--p",    "0,1e-9,0.3,0.5927,0.99999,1",
        "--samples",   "1",       "--seed", "1",
        "--generator", GetParam()};
    const std::vector<CsvRow> rows = Curve(args);
    const CliResult sweep = Command("sweep", args);
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    const std::vector<CsvRow> swept = ParseCsv(sweep.out, kSweepHeader);
    ASSERT_EQ(rows.size(), swept.size());
    const double draws = std::string(GetParam()) == "window" ? 32768.0 : 4294967296.0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(std::stod(rows[k].at("occupation")), std::stod(rows[k].at("threshold")) / draws)
            << rows[k].at("p");
        EXPECT_EQ(rows[k].at("occupation"), swept[k].at("occupation"));
    }
    EXPECT_EQ(rows.front().at("occupation"), "0");
}

INSTANTIATE_TEST_SUITE_P(Generators, CurveOf, testing::Values("window", "philox"));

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
                EXPECT_EQ(table[0].size(), 32u);
            }
        }
    }
}

// What the progress bar on a pipe shows of a run: the samples done and the total planned.
class ProgressReader {
  public:
    ProgressReader() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        read_ = ends[0];
        write_ = ends[1];
    }
    ~ProgressReader() {
        close(read_);
        if (write_ >= 0) {
            close(write_);
        }
    }
    ProgressReader(const ProgressReader&) = delete;
    ProgressReader& operator=(const ProgressReader&) = delete;

    // The end the program writes to; the reader's copy is closed once it has started.
    int WriteEnd() const { return write_; }
    void Started() {
        close(write_);
        write_ = -1;
    }

    struct Shown {
        std::uint64_t done = 0;
        std::uint64_t total = 0;
    };
    // Reads until the bar shows more than `done` samples done; nothing when the program ends
    // first (or after a minute: a guard against a hang, not a measure of speed).
    std::optional<Shown> After(std::uint64_t done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{read_, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(read_, buffer, sizeof buffer);
            if (n <= 0) {
                return std::nullopt;
            }
            text_.append(buffer, static_cast<std::size_t>(n));
            const std::size_t last = text_.rfind('\r');
            const std::string bar = text_.substr(last == std::string::npos ? 0 : last);
            if (const std::optional<Shown> shown = Counts(bar); shown && shown->done > done) {
                return shown;
            }
            text_.erase(0, last == std::string::npos ? 0 : last);
        }
        return std::nullopt;
    }

  private:
    // The counts of a bar's "] DONE/TOTAL samples".
    static std::optional<Shown> Counts(const std::string& bar) {
        const std::size_t end = bar.rfind(" samples");
        const std::size_t start = end == std::string::npos ? end : bar.rfind("] ", end);
        if (start == std::string::npos) {
            return std::nullopt;
        }
        const std::string_view counts(bar.data() + start + 2, end - start - 2);
        const std::size_t slash = counts.find('/');
        Shown shown;
        if (slash == std::string_view::npos ||
            std::from_chars(counts.data(), counts.data() + slash, shown.done).ptr !=
                counts.data() + slash ||
            std::from_chars(counts.data() + slash + 1, counts.data() + counts.size(), shown.total)
                    .ptr != counts.data() + counts.size()) {
            return std::nullopt;
        }
        return shown;
    }

    int read_ = -1;
    int write_ = -1;
    std::string text_;
};

long FileSize(const std::string& path) {
    struct stat about {};
    return stat(path.c_str(), &about) == 0 ? static_cast<long>(about.st_size) : -1;
}

struct LargeJob {
    std::vector<std::string> args;
    std::uint64_t total;  // the samples planned
    int processes;        // under mpirun, or 0 for none
};

void PrintTo(const LargeJob& j, std::ostream* os) {
    *os << j.args[0] << " of " << j.total << " samples";
    if (j.processes != 0) {
        *os << " on " << j.processes << " processes";
    }
}

class LargestSampleCount : public testing::TestWithParam<LargeJob> {};

// 2^32 - 1 samples, the most --samples takes: the run plans every one of them, works on them at
// once and records them in its checkpoint as they finish. (Killed once that shows: the whole would
// take days.) Under mpirun too, where the bar counts every process's samples; and a sweep of as
// many samples at each of 100000 P, whose 2^44 units are planned without a walk over them.
TEST_P(LargestSampleCount, IsPlannedAndWorkedOnWhole) {
    const LargeJob& job = GetParam();
    if (job.processes != 0 && !CanLaunchMpi()) {
        GTEST_SKIP() << "no mpirun, or feldorin-cli is built without MPI";
    }
    TempDir dir;
    const std::string checkpoint = dir.File("run.checkpoint");
    ProgressReader progress;
    CliOptions options;
    options.args = job.args;
    options.args.insert(options.args.end(),
                        {"--samples", "4294967295", "--seed", "1", "--threads", "1", "--progress",
                         "-o", dir.File("t"), "--checkpoint", checkpoint});
    options.stderrFd = progress.WriteEnd();
    if (job.processes != 0) {
        options.launcher = MpiLauncher(job.processes);
        options.environment = MpiEnvironment();
    }
    CliProcess run(options);
    progress.Started();
    // SIGTERM, which mpirun passes on to its processes (SIGKILL would leave them running).
    struct Ended {
        CliProcess& run;
        ~Ended() {
            if (run.Pid() > 0) {
                kill(run.Pid(), SIGTERM);
            }
            run.Finish();
        }
    } ended{run};
    const auto first = progress.After(0);
    ASSERT_TRUE(first) << "the run ended, or showed no samples done";
    EXPECT_EQ(first->total, job.total);
    const long recorded = FileSize(checkpoint);
    const auto later = progress.After(first->done);
    ASSERT_TRUE(later) << "the run ended after " << first->done << " samples";
    EXPECT_EQ(later->total, job.total);
    EXPECT_GT(FileSize(checkpoint), recorded) << "the samples done are recorded as they finish";
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, LargestSampleCount,
    testing::Values(LargeJob{{"curve", "--size", "10x10", "--p", "0.6"}, 4294967295u, 0},
                    LargeJob{{"curve", "--size", "10x10", "--p", "0.6"}, 4294967295u, 2},
                    LargeJob{{"sweep", "--size", "1x1", "--p", "0:0.99999:0.00001"},
                             std::uint64_t{4294967295u} * 100000,
                             0}));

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
