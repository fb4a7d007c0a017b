// SPDX-License-Identifier: GPL-3.0-or-later
// --checkpoint: a run stopped in the middle and started again prints the bytes of a run that was
// never stopped, with or without MPI; a file of other arguments, or damaged, is refused as it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/mpi_launch.h"
#include "tests/cli/run_cli.h"

namespace feldorin::test {
namespace {

// Long enough on one thread (about a hundred units) to be stopped in the middle.
const std::vector<std::string> kSweep = {"sweep",     "--size", "56x56",  "--p", "0.56:0.64:0.02",
                                         "--samples", "300",    "--seed", "8",   "--no-timing",
                                         "--threads", "1"};
const std::vector<std::string> kCurve = {"curve",     "--size", "56x56",  "--p", "0.5:0.7:0.01",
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
        while ((stoppedAt = SizeOf(checkpoint)) <= 0 || header < 0 || stoppedAt == header) {
            if (stoppedAt > 0 && header < 0) {
                header = stoppedAt;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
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
                    Stop{"sweep", kSweep, SIGKILL, 2}, Stop{"curve", kCurve, SIGTERM, 4}));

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

}  // namespace
}  // namespace feldorin::test
