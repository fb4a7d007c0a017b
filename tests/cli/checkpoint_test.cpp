// SPDX-License-Identifier: GPL-3.0-or-later
// --checkpoint: a run stopped in the middle and started again prints the bytes of a run that was
// never stopped, with or without MPI; a file of other arguments, or damaged, is refused as it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "model/core/philox.h"
#include "model/labelling/fast_lattice.h"
#include "tests/cli/curve_samples.h"
#include "tests/cli/mpi_launch.h"
#include "tests/cli/run_cli.h"
#include "tests/cli/wait_until.h"

namespace feldorin::test {
namespace {

// Long enough on one thread (about a hundred units) to be stopped in the middle.
const std::vector<std::string> kSweep = {"sweep",     "--size", "56x56",  "--p", "0.56:0.64:0.02",
                                         "--samples", "300",    "--seed", "8",   "--no-timing",
                                         "--threads", "1"};
const std::vector<std::string> kCurve = {"curve",     "--size", "56x56",  "--p", "0.5:0.7:0.01",
                                         "--samples", "1600",   "--seed", "8",   "--threads",
                                         "1"};
const std::vector<std::string> kSizes = {"sizes",     "--size", "56x56",  "--p", "0.56:0.64:0.02",
                                         "--samples", "1600",   "--seed", "8",   "--threads",
                                         "1"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

long SizeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

struct Stop {
    const char* name;
    std::vector<std::string> args;
    int signal;
    int resumedOn = 0;  // processes under mpirun to take the run up again, or 0 for none
};

void PrintTo(const Stop& s, std::ostream* os) {
    *os << s.name << " stopped by " << strsignal(s.signal);
    if (s.resumedOn != 0) {
        *os << ", taken up on " << s.resumedOn << " processes";
    }
}

CliResult RunOn(int processes, const std::vector<std::string>& args) {
    CliOptions options;
    options.args = args;
    if (processes != 0) {
        options.launcher = MpiLauncher(processes);
        options.environment = MpiEnvironment();
    }
    return RunCli(options);
}

class StoppedRun : public testing::TestWithParam<Stop> {};

TEST_P(StoppedRun, AndStartedAgainGivesTheSameBytes) {
    const Stop& s = GetParam();
    if (s.resumedOn != 0 && !CanLaunchMpi()) {
        GTEST_SKIP() << "no mpirun, or feldorin-cli is built without MPI";
    }
    const CliResult whole = RunCli(s.args);
    ASSERT_EQ(whole.status, 0) << whole.err;

    TempDir dir;
    const std::string checkpoint = dir.File("run.checkpoint");
    const std::vector<std::string> args =
        With(s.args, {"--checkpoint", checkpoint, "-o", dir.File("table")});
    long stoppedAt = 0;
    {
        CliOptions options;
        options.args = args;
        CliProcess run(options);
        // The header comes first, alone; once the file grows past it, units are recorded.
        long header = -1;
        ASSERT_TRUE(WaitUntil(run, [&] {
            stoppedAt = SizeOf(checkpoint);
            if (stoppedAt > 0 && header < 0) {
                header = stoppedAt;
            }
            return header > 0 && stoppedAt != header;
        })) << "the run ended, or recorded nothing for a minute";
        kill(run.Pid(), s.signal);
        EXPECT_EQ(run.Finish().status, -1) << "ended by the signal";
        stoppedAt = SizeOf(checkpoint);
    }
    // The table is not there; only SIGKILL can leave the file it was being written to.
    const std::vector<std::string> names = dir.Names();
    EXPECT_THAT(names, testing::Not(testing::Contains("table")));
    if (s.signal != SIGKILL) {
        EXPECT_EQ(names, std::vector<std::string>{"run.checkpoint"});
    }

    const CliResult resumed = RunOn(s.resumedOn, args);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(ReadFile(dir.File("table")), whole.out);
    EXPECT_LT(stoppedAt, SizeOf(checkpoint)) << "it was stopped in the middle";

    // A finished checkpoint gives the table again without any work, under MPI too.
    if (CanLaunchMpi()) {
        const CliResult again = RunOn(3, With(s.args, {"--checkpoint", checkpoint}));
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out, whole.out);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Checkpoint, StoppedRun,
    testing::Values(Stop{"sweep", kSweep, SIGKILL}, Stop{"sweep", kSweep, SIGTERM},
                    Stop{"sweep", kSweep, SIGINT}, Stop{"curve", kCurve, SIGKILL},
                    Stop{"sweep", kSweep, SIGKILL, 2}, Stop{"curve", kCurve, SIGTERM, 4},
                    Stop{"sizes", kSizes, SIGKILL}, Stop{"sizes", kSizes, SIGTERM, 3}));

// A record cut short at the end, as a kill while writing it leaves, is done again.
TEST(Checkpoint, RecordCutShortAtTheEndIsDoneAgain) {
    const std::vector<std::string> args = {"sweep",     "--size", "20x20",  "--p", "0.6",
                                           "--samples", "40",     "--seed", "1",   "--no-timing"};
    TempDir dir;
    const std::string checkpoint = dir.File("c");
    const CliResult first = RunCli(With(args, {"--checkpoint", checkpoint}));
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string bytes = ReadFile(checkpoint);
    WriteFile(checkpoint, bytes.substr(0, bytes.size() - 5));
    const CliResult again = RunCli(With(args, {"--checkpoint", checkpoint}));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, first.out);
    EXPECT_EQ(ReadFile(checkpoint), bytes);
}

// How a checkpoint of one run is made unfit for another.
struct Unfit {
    const char* name;
    std::vector<std::string> other;  // the arguments that run with it
    // Changes the file's bytes; the identity leaves it as it is.
    std::string (*change)(std::string bytes);
    const char* reason;  // how the message begins after the file's name
};

void PrintTo(const Unfit& u, std::ostream* os) {
    *os << u.name;
}

const std::vector<std::string> kSmall = {"sweep",     "--size", "20x20",  "--p", "0.55:0.65:0.05",
                                         "--samples", "40",     "--seed", "1",   "--no-timing"};

std::string Same(std::string bytes) {
    return bytes;
}

class UnfitCheckpoint : public testing::TestWithParam<Unfit> {};

TEST_P(UnfitCheckpoint, WithAClearMessageAndLeftAsItIs) {
    const Unfit& u = GetParam();
    TempDir dir;
    const std::string checkpoint = dir.File("c");
    ASSERT_EQ(RunCli(With(kSmall, {"--checkpoint", checkpoint})).status, 0);
    WriteFile(checkpoint, u.change(ReadFile(checkpoint)));
    const std::string before = ReadFile(checkpoint);
    const CliResult run = RunCli(With(u.other, {"--checkpoint", checkpoint, "-o", dir.File("t")}));
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, testing::StartsWith("feldorin-cli: error: checkpoint '" + checkpoint +
                                             "': " + u.reason));
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
    EXPECT_EQ(ReadFile(checkpoint), before);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"c"});
}

INSTANTIATE_TEST_SUITE_P(
    Checkpoint, UnfitCheckpoint,
    testing::Values(
        Unfit{
            "another seed",
            {"sweep", "--size", "20x20", "--p", "0.55:0.65:0.05", "--samples", "40", "--seed", "2"},
            Same,
            "written for other arguments (seed=1, not seed=2)"},
        Unfit{"other probabilities",
              {"sweep", "--size", "20x20", "--p", "0.55:0.65:0.025", "--samples", "40", "--seed",
               "1"},
              Same,
              "written for other arguments (p=0.55,0.6,0.65, not p=0.55,0.575,0.6,0.625,0.65)"},
        Unfit{"another command",
              {"curve", "--size", "20x20", "--p", "0.6", "--samples", "40", "--seed", "1"},
              Same,
              "written for other arguments (sweep, not curve)"},
        Unfit{"a record changed", kSmall,
              [](std::string b) {
                  b[b.size() - 20] ^= 1;
                  return b;
              },
              "damaged (the record at byte "},
        Unfit{"the header changed", kSmall,
              [](std::string b) {
                  b[40] ^= 1;
                  return b;
              },
              "damaged (its header does not match its checksum)"},
        Unfit{"another format", kSmall,
              [](std::string b) {
                  b[24] = 9;
                  return b;
              },
              "written in another format (by another version of feldorin-cli)"},
        Unfit{"not a checkpoint", kSmall, [](std::string) { return std::string("p,samples\n"); },
              "not a feldorin-cli checkpoint"}));

__extension__ typedef unsigned __int128 Wide;

// A checkpoint as an older feldorin-cli wrote it for a curve: the same header, and each block's
// record its six sums per threshold (seven words) and nothing after, the sums of the window
// generator's samples.
class OlderCurveCheckpoint {
  public:
    OlderCurveCheckpoint(std::uint32_t x, std::uint32_t y, std::vector<double> probabilities,
                         std::uint32_t samples, std::uint32_t seed, const std::string& generator)
        : x_(x), y_(y), probabilities_(std::move(probabilities)), samples_(samples), seed_(seed) {
        std::string job = "curve size=" + std::to_string(x) + "x" + std::to_string(y) +
                          " samples=" + std::to_string(samples) + " seed=" + std::to_string(seed) +
                          " block=16" + (generator == "window" ? "" : " generator=" + generator) +
                          " thresholds=";
        for (std::size_t t = 0; t < probabilities_.size(); ++t) {
            const double p = probabilities_[t];
            job +=
                (t == 0 ? "" : ",") +
                std::to_string(generator == "window" ? OccupationThreshold(p) : PhiloxThreshold(p));
        }
        const std::string named = "feldorin-cli " FELDORIN_VERSION "\n" + job;
        bytes_ = "feldorin-cli checkpoint\n";
        Append(bytes_, 1, 4);
        Append(bytes_, named.size(), 8);
        bytes_ += named;
        Append(bytes_, Checksum(bytes_), 8);
    }

    // Appends block `block`'s record, its sums made from the model's own labelling.
    void Block(std::uint32_t block) {
        std::string sums;
        for (const double p : probabilities_) {  // in increasing order, as their thresholds
            std::uint64_t spanning = 0, any = 0, largest = 0, clusters = 0;
            Wide squares = 0;
            double ratios = 0;
            for (std::uint32_t i = block * 16; i < std::min(samples_, block * 16 + 16); ++i) {
                const Observed o = Observe(x_, y_, p, "window", seed_, i);
                spanning += o.spans;
                any += o.anySpans;
                largest += o.largestCells;
                squares += static_cast<Wide>(o.largestCells) * o.largestCells;
                clusters += o.clusters;
                if (o.otherCells != 0) {
                    ratios +=
                        static_cast<double>(o.otherSquares) / static_cast<double>(o.otherCells);
                }
            }
            for (const std::uint64_t word :
                 {spanning, any, largest, static_cast<std::uint64_t>(squares),
                  static_cast<std::uint64_t>(squares >> 64), clusters,
                  std::bit_cast<std::uint64_t>(ratios)}) {
                Append(sums, word, 8);
            }
        }
        std::string record;
        Append(record, block, 8);
        Append(record, sums.size(), 4);
        record += sums;
        Append(record, Checksum(record), 8);
        bytes_ += record;
    }

    const std::string& Bytes() const { return bytes_; }

  private:
    static void Append(std::string& out, std::uint64_t v, int bytes) {
        for (int b = 0; b < bytes; ++b) {
            out += static_cast<char>(v >> (8 * b) & 0xff);
        }
    }
    static std::uint64_t Checksum(const std::string& bytes) {
        std::uint64_t sum = 0xcbf29ce484222325;
        for (const char c : bytes) {
            sum = (sum ^ static_cast<unsigned char>(c)) * 0x100000001b3;
        }
        return sum;
    }

    std::uint32_t x_, y_;
    std::vector<double> probabilities_;
    std::uint32_t samples_, seed_;
    std::string bytes_;
};

const std::string kCurveHeader =
    "p,threshold,samples,spanning,spanning_low,spanning_high,any_spanning,any_spanning_low,"
    "any_spanning_high,largest_fraction,largest_fraction_sq,clusters_per_cell,mean_cluster_size,"
    "spanning_se,any_spanning_se,largest_fraction_se,largest_fraction_sq_se,clusters_per_cell_se,"
    "mean_cluster_size_se,occupation" +
    kCrossingColumns;

// Two of three blocks from the older checkpoint, one made now: every column the older sums can
// give is an uninterrupted run's, the rest are left empty and standard error says so; taken up
// again, the file of both kinds of record gives the same.
// A sweep's checkpoint as an older feldorin-cli wrote it, made from one of today's: the same
// header, and each sample's record without its last byte, the spanning of any cluster.
std::string WithoutSpanningBytes(const std::string& today) {
    const auto read = [&](std::size_t at, int bytes) {
        std::uint64_t v = 0;
        for (int b = bytes - 1; b >= 0; --b) {
            v = v << 8 | static_cast<unsigned char>(today[at + static_cast<std::size_t>(b)]);
        }
        return v;
    };
    const auto append = [](std::string& out, std::uint64_t v, int bytes) {
        for (int b = 0; b < bytes; ++b) {
            out += static_cast<char>(v >> (8 * b) & 0xff);
        }
    };
    const auto checksum = [](const std::string& bytes) {
        std::uint64_t sum = 0xcbf29ce484222325;
        for (const char c : bytes) {
            sum = (sum ^ static_cast<unsigned char>(c)) * 0x100000001b3;
        }
        return sum;
    };
    const std::string magic = "feldorin-cli checkpoint\n";
    std::size_t at = magic.size() + 4;
    at += 8 + read(at, 8) + 8;  // the header's text and its checksum
    std::string older = today.substr(0, at);
    constexpr std::size_t kToday = 26;
    while (at < today.size()) {
        const std::uint64_t unit = read(at, 8);
        const std::uint64_t size = read(at + 8, 4);
        std::string samples;
        for (std::size_t s = 0; s < size; s += kToday) {
            samples += today.substr(at + 12 + s, kToday - 1);
        }
        std::string record;
        append(record, unit, 8);
        append(record, samples.size(), 4);
        record += samples;
        append(record, checksum(record), 8);
        older += record;
        at += 12 + size + 8;
    }
    return older;
}

// Every column the older samples give is an uninterrupted run's; any_spanning and the crossing
// columns are left empty, and standard error says so in one line.
TEST(Checkpoint, OlderSweepRecordsAreTakenUp) {
    TempDir dir;
    const std::string checkpoint = dir.File("c");
    const CliResult whole = RunCli(With(kSweep, {"--checkpoint", checkpoint}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    WriteFile(checkpoint, WithoutSpanningBytes(ReadFile(checkpoint)));
    const CliResult resumed = RunCli(With(kSweep, {"--checkpoint", checkpoint}));
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_THAT(resumed.err, testing::StartsWith("feldorin-cli: note: "));
    EXPECT_EQ(resumed.err.find('\n'), resumed.err.size() - 1) << "one line";
    const std::string header = whole.out.substr(0, whole.out.find('\n'));
    const std::vector<CsvRow> expected = ParseCsv(whole.out, header);
    const std::vector<CsvRow> rows = ParseCsv(resumed.out, header);
    ASSERT_EQ(rows.size(), expected.size());
    const std::vector<std::string> lacking =
        Fields((kSweepAnySpanningColumns + kCrossingColumns).substr(1));
    for (std::size_t k = 0; k < rows.size(); ++k) {
        for (const auto& [column, text] : expected[k]) {
            const bool gone = std::find(lacking.begin(), lacking.end(), column) != lacking.end();
            EXPECT_EQ(rows[k].at(column), gone ? "" : text) << column;
        }
    }
}

TEST(Checkpoint, OlderCurveRecordsAreTakenUp) {
    const std::vector<std::string> args = {
        "curve",  "--size", "20x16",       "--p",    "0.4,0.5927,0.7", "--samples", "40",
        "--seed", "5",      "--generator", "window", "--threads",      "2"};
    OlderCurveCheckpoint older(20, 16, {0.4, 0.5927, 0.7}, 40, 5, "window");
    older.Block(2);
    older.Block(0);
    TempDir dir;
    const std::string checkpoint = dir.File("c");
    WriteFile(checkpoint, older.Bytes());

    const CliResult whole = RunCli(args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const CliResult resumed = RunCli(With(args, {"--checkpoint", checkpoint}));
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_THAT(resumed.err, testing::StartsWith("feldorin-cli: note: "));
    EXPECT_EQ(resumed.err.find('\n'), resumed.err.size() - 1) << "one line";
    EXPECT_GT(ReadFile(checkpoint).size(), older.Bytes().size()) << "the third block recorded";

    const std::vector<CsvRow> expected = ParseCsv(whole.out, kCurveHeader);
    const std::vector<CsvRow> rows = ParseCsv(resumed.out, kCurveHeader);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(expected.size(), 3u);
    std::vector<std::string> lacking = {"largest_fraction_sq_se", "clusters_per_cell_se",
                                        "mean_cluster_size", "mean_cluster_size_se"};
    const std::vector<std::string> crossing = Fields(kCrossingColumns.substr(1));
    lacking.insert(lacking.end(), crossing.begin(), crossing.end());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        for (const auto& [column, text] : expected[k]) {
            if (std::find(lacking.begin(), lacking.end(), column) != lacking.end()) {
                EXPECT_EQ(rows[k].at(column), "") << column;
            } else {
                EXPECT_EQ(rows[k].at(column), text) << column;
            }
        }
    }
    const CliResult again = RunCli(With(args, {"--checkpoint", checkpoint}));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, resumed.out);
    EXPECT_EQ(again.err, resumed.err);
}

// The counter-based generator came with today's records, so its job takes no other.
TEST(Checkpoint, OlderCurveRecordsOfAPhiloxJobAreRefused) {
    OlderCurveCheckpoint older(20, 16, {0.4, 0.7}, 20, 5, "philox");
    older.Block(0);
    TempDir dir;
    const std::string checkpoint = dir.File("c");
    WriteFile(checkpoint, older.Bytes());
    const CliResult run = RunCli({"curve", "--size", "20x16", "--p", "0.4,0.7", "--samples", "20",
                                  "--seed", "5", "--checkpoint", checkpoint});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, testing::HasSubstr("damaged (the record at byte "));
    EXPECT_EQ(ReadFile(checkpoint), older.Bytes());
}

}  // namespace
}  // namespace feldorin::test

namespace feldorin::test {
namespace {

// Runs `args` in `directory` through a shell, with `redirections` applied, which then becomes
// feldorin-cli.
CliResult RunIn(const std::string& directory, const std::vector<std::string>& args,
                const std::string& redirections = "") {
    CliOptions options;
    options.launcher = {"/bin/sh", "-c",
                        "cd '" + directory + "' && exec \"$0\" \"$@\" " + redirections};
    options.args = args;
    return RunCli(options);
}

// Ways of naming one file twice, as the checkpoint and as the output. The run is in the test's
// directory, which "@" stands for.
struct SameFile {
    const char* name;
    bool exists;                      // the checkpoint is there (finished) before the run
    std::vector<std::string> output;  // the output's arguments
    std::string redirections = {};    // the shell's
};

void PrintTo(const SameFile& s, std::ostream* os) {
    *os << s.name;
}

class CheckpointAsOutput : public testing::TestWithParam<SameFile> {};

// Refused before any work, the checkpoint left as it was: else the table is renamed over it (or
// written into it) and every later run is refused.
TEST_P(CheckpointAsOutput, IsRefusedAndTheCheckpointKept) {
    const SameFile& s = GetParam();
    TempDir dir;
    const std::string checkpoint = dir.File("c");
    if (s.exists) {
        ASSERT_EQ(RunCli(With(kSmall, {"--checkpoint", checkpoint})).status, 0);
        ASSERT_EQ(link(checkpoint.c_str(), dir.File("hard").c_str()), 0);
    }
    ASSERT_EQ(symlink("c", dir.File("soft").c_str()), 0);
    std::vector<std::string> output = s.output;
    for (std::string& a : output) {
        if (a.front() == '@') {
            a = dir.Path() + a.substr(1);
        }
    }
    const std::vector<std::string> namesBefore = dir.Names();
    const std::string before = ReadFile(checkpoint);
    const CliResult run =
        RunIn(dir.Path(), With(With(kSmall, {"--checkpoint", checkpoint}), output), s.redirections);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "feldorin-cli: error: checkpoint '" + checkpoint +
                           "': the same file as the output\n");
    EXPECT_EQ(ReadFile(checkpoint), before);
    EXPECT_EQ(dir.Names(), namesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Checkpoint, CheckpointAsOutput,
    testing::Values(SameFile{"one_name", true, {"-o", "@/c"}},
                    SameFile{"a_relative_name", true, {"-o", "c"}},
                    SameFile{"another_way_there", true, {"-o", "@/./c"}},
                    SameFile{"a_hard_link", true, {"-o", "hard"}},
                    SameFile{"a_symbolic_link", true, {"-o", "soft"}},
                    SameFile{"a_new_file", false, {"-o", "./c"}},
                    SameFile{"a_new_file_by_a_dangling_link", false, {"-o", "soft"}},
                    SameFile{"standard_output_appended_to_it", true, {}, ">> c"}),
    [](const testing::TestParamInfo<SameFile>& p) { return std::string(p.param.name); });

// Another run's output named as a running job's checkpoint: refused, or the table takes the
// name and the job goes on recording into a file that no name leads to.
TEST(Checkpoint, InUseIsNoOtherRunsOutput) {
    TempDir dir;
    const std::string checkpoint = dir.File("c");
    CliOptions options;
    options.args = With(kSweep, {"--checkpoint", checkpoint});
    CliProcess job(options);
    ASSERT_TRUE(WaitUntil(job, [&] { return SizeOf(checkpoint) > 0; }));
    if (!job.Stop()) {  // stopped, it holds the file while the other run tries it
        GTEST_SKIP() << "the job ended before another run could be started";
    }
    const CliResult other = RunCli(With(kSmall, {"-o", checkpoint}));
    EXPECT_EQ(other.status, 2);
    EXPECT_EQ(other.err,
              "feldorin-cli: error: cannot write '" + checkpoint + "': in use by another run\n");
    kill(job.Pid(), SIGTERM);
    kill(job.Pid(), SIGCONT);
    job.Finish();
    EXPECT_THAT(ReadFile(checkpoint), testing::StartsWith("feldorin-cli checkpoint\n"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"c"});
}

// A disk that fills up while the header is written (a file size limit here): the run fails, and
// the file it made, with no unit in it, goes; the next run starts as if there had been none.
TEST(Checkpoint, AHeaderCutShortByAFullDiskIsNotLeft) {
    TempDir dir;
    const std::string checkpoint = dir.File("c");
    const std::vector<std::string> args =
        With(kSmall, {"--checkpoint", checkpoint, "-o", dir.File("t")});
    CliOptions options;
    options.args = args;
    options.fileSizeLimit = 40;
    int error[2];
    ASSERT_EQ(pipe(error), 0);  // the limit would cut the message short too
    options.stderrFd = error[1];
    const CliResult full = RunCli(options);
    close(error[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(error[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(n));
    }
    close(error[0]);
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(said, "feldorin-cli: error: checkpoint '" + checkpoint +
                        "': cannot write: File too large\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});

    const CliResult whole = RunCli(kSmall);
    const CliResult next = RunCli(args);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(ReadFile(dir.File("t")), whole.out);
}

// The header of a checkpoint cut short by something else (a crash of the machine, a disk full
// for a run that could not remove it): this job's own is begun again, with a note, for it can
// hold no finished unit; another job's is refused as cut short, and left.
TEST(Checkpoint, AHeaderCutShortIsTakenAsSuch) {
    TempDir dir;
    const std::string made = dir.File("made");
    const CliResult whole = RunCli(With(kSmall, {"--checkpoint", made}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string finished = ReadFile(made);
    const std::string other = dir.File("other");
    const std::vector<std::string> otherJob = {
        "sweep", "--size", "20x20", "--p", "0.5", "--samples", "40", "--seed", "9", "--no-timing"};
    ASSERT_EQ(RunCli(With(otherJob, {"--checkpoint", other})).status, 0);
    const std::string otherBytes = ReadFile(other);
    // The magic line, the format, the length of the text, the text and its checksum.
    const auto headerSize = [](const std::string& bytes) {
        std::size_t named = 0;
        for (int b = 7; b >= 0; --b) {
            named =
                named << 8 | static_cast<unsigned char>(bytes[28 + static_cast<std::size_t>(b)]);
        }
        return 24 + 4 + 8 + named + 8;
    };
    const std::size_t header = headerSize(finished);
    const std::string checkpoint = dir.File("c");
    for (const std::size_t length : {std::size_t{1}, std::size_t{23}, std::size_t{24},
                                     std::size_t{30}, std::size_t{40}, header - 9, header - 1}) {
        SCOPED_TRACE(length);
        WriteFile(checkpoint, finished.substr(0, length));
        const CliResult run = RunCli(With(kSmall, {"--checkpoint", checkpoint}));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, whole.out);
        EXPECT_EQ(run.err, "feldorin-cli: note: checkpoint '" + checkpoint +
                               "' was cut short in its header and holds no finished unit: "
                               "started afresh\n");
        const CliResult again = RunCli(With(kSmall, {"--checkpoint", checkpoint}));
        EXPECT_EQ(again.out, whole.out);
        EXPECT_EQ(again.err, "") << "a whole checkpoint";
        EXPECT_EQ(ReadFile(checkpoint).size(), finished.size());
    }
    for (const std::size_t length : {std::size_t{40}, headerSize(otherBytes) - 1}) {
        SCOPED_TRACE(length);
        WriteFile(checkpoint, otherBytes.substr(0, length));
        const CliResult run = RunCli(With(kSmall, {"--checkpoint", checkpoint}));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "feldorin-cli: error: checkpoint '" + checkpoint +
                               "': cut short in its header, and not this job's (it holds no "
                               "finished unit: remove it)\n");
        EXPECT_EQ(ReadFile(checkpoint), otherBytes.substr(0, length));
    }
}

// Every unit a process of rank 0 starts fails: a run that does any work at all says so.
const std::vector<std::string> kNoWork = {"FELDORIN_TEST_FAIL_RANK=0"};

class FinishedCheckpoint : public testing::TestWithParam<std::vector<std::string>> {};

// A finished checkpoint gives its table again, the same bytes, with no work: every unit is taken
// from the file, none run, and the file is left as it was. Its last unit cut short, the same run
// has one to do, and fails as asked, which shows the hook bites.
TEST_P(FinishedCheckpoint, GivesTheTableAgainWithNoWork) {
    TempDir dir;
    const std::string checkpoint = dir.File("c");
    const std::vector<std::string> args = With(GetParam(), {"--checkpoint", checkpoint});
    const CliResult whole = RunCli(args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_FALSE(whole.out.empty());
    const std::string bytes = ReadFile(checkpoint);

    CliOptions options;
    options.args = args;
    options.environment = kNoWork;
    const CliResult again = RunCli(options);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, whole.out);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(ReadFile(checkpoint), bytes);

    WriteFile(checkpoint, bytes.substr(0, bytes.size() - 5));
    const CliResult unfinished = RunCli(options);
    EXPECT_NE(unfinished.status, 0);
    EXPECT_EQ(unfinished.out, "");
    EXPECT_THAT(unfinished.err, testing::HasSubstr("failing as FELDORIN_TEST_FAIL_RANK asks"));
}

INSTANTIATE_TEST_SUITE_P(
    Checkpoint, FinishedCheckpoint,
    testing::Values(kSmall,
                    std::vector<std::string>{"curve", "--size", "20x20", "--p", "0.5:0.7:0.05",
                                             "--samples", "40", "--seed", "1"},
                    std::vector<std::string>{"sizes", "--size", "20x20", "--p", "0.55:0.65:0.05",
                                             "--samples", "40", "--seed", "1"}),
    [](const testing::TestParamInfo<std::vector<std::string>>& p) { return p.param.front(); });

// How a run is kept from writing a checkpoint: its directory mounted read-only in a mount
// namespace of the run's own (as root, or in a user namespace), or the file's mode 0444 for a
// user other than root.
struct Unwritable {
    const char* name;
    std::vector<std::string> (*launcher)(const TempDir& dir);
};

void PrintTo(const Unwritable& u, std::ostream* os) {
    *os << u.name;
}

std::vector<std::string> ReadOnlyMount(const TempDir& dir) {
    const std::string quoted = "'" + dir.Path() + "'";
    return {"/usr/bin/unshare",
            "--mount",
            "--map-root-user",
            "/bin/sh",
            "-c",
            "mount --bind -o ro " + quoted + " " + quoted + " && exec \"$0\" \"$@\""};
}

std::vector<std::string> ReadOnlyMode(const TempDir& dir) {
    chmod(dir.Path().c_str(), 0755);
    chmod(dir.File("c").c_str(), 0444);
    if (geteuid() != 0) {
        return {};
    }
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

class UnwritableCheckpoint : public testing::TestWithParam<Unwritable> {};

// A finished checkpoint gives its table again without being written; one that is not finished
// is refused with the system's words, as before, and left as it is.
TEST_P(UnwritableCheckpoint, GivesAFinishedTableAgain) {
    const Unwritable& u = GetParam();
    TempDir dir;
    const std::string checkpoint = dir.File("c");
    const std::vector<std::string> args = With(kSmall, {"--checkpoint", checkpoint});
    const CliResult whole = RunCli(args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    CliOptions options;
    options.launcher = u.launcher(dir);
    options.args = {"--version"};
    if (RunCli(options).status != 0) {
        GTEST_SKIP() << "the run cannot be kept from writing here";
    }
    options.args = args;
    const CliResult again = RunCli(options);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, whole.out);

    const std::string bytes = ReadFile(checkpoint);
    chmod(checkpoint.c_str(), 0644);
    WriteFile(checkpoint, bytes.substr(0, bytes.size() - 5));  // its last unit cut short
    options.launcher = u.launcher(dir);
    const CliResult unfinished = RunCli(options);
    EXPECT_EQ(unfinished.status, 2);
    EXPECT_THAT(unfinished.err,
                testing::MatchesRegex("feldorin-cli: error: checkpoint '" + checkpoint +
                                      "': (Read-only file system|Permission denied)\n"));
    EXPECT_EQ(ReadFile(checkpoint), bytes.substr(0, bytes.size() - 5));
}

INSTANTIATE_TEST_SUITE_P(Checkpoint, UnwritableCheckpoint,
                         testing::Values(Unwritable{"on_a_read_only_file_system", ReadOnlyMount},
                                         Unwritable{"with_mode_0444", ReadOnlyMode}),
                         [](const testing::TestParamInfo<Unwritable>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace feldorin::test
