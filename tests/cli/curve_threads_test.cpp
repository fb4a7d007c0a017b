// SPDX-License-Identifier: GPL-3.0-or-later
// curve with fewer blocks of samples than threads, where each block's samples are traced on
// several threads at once: the same bytes as on one thread, on one process or several.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/mpi_launch.h"
#include "tests/cli/run_cli.h"

namespace feldorin::test {
namespace {

std::vector<std::string> CurveArgs(const std::string& samples, const char* generator,
                                   const char* threads) {
    return {"curve",     "--size", "30x50",       "--p",     "0.5:0.7:0.01", "--seed", "4",
            "--samples", samples,  "--generator", generator, "--threads",    threads};
}

// 1 sample, 5 (one block, short) and 40 (three blocks, the last short), on 3 threads (a block
// each, or one thread with three for the single block) and on 15 (five threads a block).
TEST(CurveOnFewBlocks, SameBytesAsOneThread) {
    for (const char* generator : {"philox", "window"}) {
        for (const char* samples : {"1", "5", "40"}) {
            const CliResult alone = RunCli(CurveArgs(samples, generator, "1"));
            ASSERT_EQ(alone.status, 0) << alone.err;
            for (const char* threads : {"3", "15"}) {
                const CliResult run = RunCli(CurveArgs(samples, generator, threads));
                ASSERT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.out, alone.out)
                    << generator << ", " << samples << " samples on " << threads << " threads";
            }
        }
    }
}

// Three blocks on two processes of 15 threads each.
TEST(CurveOnFewBlocks, SameBytesUnderMpi) {
    if (!CanLaunchMpi()) {
        GTEST_SKIP() << "no mpirun, or feldorin-cli is built without MPI";
    }
    const CliResult alone = RunCli(CurveArgs("40", "philox", "1"));
    ASSERT_EQ(alone.status, 0) << alone.err;
    CliOptions options;
    options.launcher = MpiLauncher(2);
    options.environment = MpiEnvironment();
    options.args = CurveArgs("40", "philox", "15");
    const CliResult spread = RunCli(options);
    ASSERT_EQ(spread.status, 0) << spread.err;
    EXPECT_EQ(spread.out, alone.out);
}

}  // namespace
}  // namespace feldorin::test
