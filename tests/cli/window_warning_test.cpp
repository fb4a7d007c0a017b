// SPDX-License-Identifier: GPL-3.0-or-later
// The warning before a window-generator sweep or curve whose samples share draws: one line with
// the model's count, on any number of processes, and the table on standard output untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/core/window_overlap.h"
#include "tests/cli/mpi_launch.h"
#include "tests/cli/run_cli.h"

namespace feldorin::test {
namespace {

// 4000 lattices of 64 × 64 from seed 1: a few of them meet on the generator's cycle.
constexpr std::uint32_t kSeed = 1;
constexpr std::uint32_t kSamples = 4000;
constexpr std::uint64_t kCells = 64 * 64;

std::vector<std::string> Arguments(const char* command, const char* generator,
                                   std::uint32_t samples = kSamples) {
    std::vector<std::string> args = {command,
                                     "--size",
                                     "64x64",
                                     "--p",
                                     "0.55,0.6",
                                     "--samples",
                                     std::to_string(samples),
                                     "--seed",
                                     std::to_string(kSeed),
                                     "--generator",
                                     generator,
                                     "--threads",
                                     "3"};
    if (std::string(command) == "sweep") {
        args.push_back("--no-timing");
    }
    return args;
}

std::string ExpectedWarning() {
    const WindowOverlap overlap = CountWindowOverlap(kSeed, kSamples, kCells);
    return "feldorin-cli: warning: " + std::to_string(overlap.pairs) +
           " pairs of samples share draws of the window generator (" +
           std::to_string(overlap.entered) +
           " samples have another begin inside their draws); --generator philox has none\n";
}

class Warning : public testing::TestWithParam<const char*> {};

// One line for the whole run (a sweep's P share their seeds), and the table exactly the one
// written to a file, where no warning can reach.
TEST_P(Warning, CountsTheSharedPairsOnce) {
    ASSERT_GT(CountWindowOverlap(kSeed, kSamples, kCells).pairs, 1u);
    const CliResult run = RunCli(Arguments(GetParam(), "window"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, ExpectedWarning());
    TempDir dir;
    std::vector<std::string> toFile = Arguments(GetParam(), "window");
    toFile.insert(toFile.end(), {"-o", dir.File("table.csv")});
    const CliResult written = RunCli(toFile);
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.err, ExpectedWarning());
    EXPECT_EQ(run.out, ReadFile(dir.File("table.csv")));
}

TEST_P(Warning, NoneWhenNoSamplesMeet) {
    ASSERT_EQ(CountWindowOverlap(kSeed, 3, kCells).pairs, 0u);
    for (const std::uint32_t samples : {1u, 3u}) {
        const CliResult run = RunCli(Arguments(GetParam(), "window", samples));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << samples << " samples";
    }
    const CliResult philox = RunCli(Arguments(GetParam(), "philox"));
    ASSERT_EQ(philox.status, 0) << philox.err;
    EXPECT_EQ(philox.err, "");
}

// The first process alone warns, and the table is the one a single process writes.
TEST_P(Warning, OnceUnderMpi) {
    if (!CanLaunchMpi()) {
        GTEST_SKIP() << "no mpirun, or feldorin-cli is built without MPI";
    }
    const CliResult alone = RunCli(Arguments(GetParam(), "window"));
    ASSERT_EQ(alone.status, 0) << alone.err;
    CliOptions options;
    options.launcher = MpiLauncher(3);
    options.environment = MpiEnvironment();
    options.args = Arguments(GetParam(), "window");
    const CliResult spread = RunCli(options);
    ASSERT_EQ(spread.status, 0) << spread.err;
    EXPECT_EQ(spread.err, ExpectedWarning());
    EXPECT_EQ(spread.out, alone.out);
}

INSTANTIATE_TEST_SUITE_P(Commands, Warning, testing::Values("sweep", "curve", "sizes"));

}  // namespace
}  // namespace feldorin::test
