// SPDX-License-Identifier: GPL-3.0-or-later
// Every command of feldorin-cli with each of its allocations failing in turn (the test build of the
// program, feldorin-cli-alloc-test). After every failure: exit status 2 and one line, no file left
// and the old one intact; or, where the program did without what it could not have, the output of
// a run in which nothing failed.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "tests/cli/run_cli.h"

namespace feldorin::test {
namespace {

// Runs each listed command once undisturbed for its reference output, then again and again with
// allocation 1, 2, 3 and so on made to fail. The loop ends when the program reports that the
// chosen allocation never came, so this text must match what the hook in
// arm_allocation_failure.cpp prints; otherwise successful runs would go on without end.
const std::string kNotReached = "allocation failure not reached\n";

struct Job {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the output file, "%" for the input file
    std::string input = "";         // the input file's content
};

class EveryAllocation : public ::testing::TestWithParam<Job> {};

TEST_P(EveryAllocation, FailsCleanly) {
    const Job& job = GetParam();
    // The input has a directory of its own, so that the check of names below sees nothing but the
    // output file.
    TempDir dir, inputDir;
    const std::string file = dir.File("out"), input = inputDir.File("in");
    WriteFile(input, job.input);
    std::vector<std::string> args = job.args;
    bool toFile = false;
    for (std::string& a : args) {
        toFile = toFile || a == "@";
        // Only an argument that is exactly "@" or "%" is replaced.
        a = a == "@" ? file : a == "%" ? input : a;
    }
    const CliResult reference = RunCli(args);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string expected = toFile ? ReadFile(file) : reference.out;

    std::uint64_t k = 1;
    for (;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        // Written anew each time, as a run that succeeded may have replaced it, and the next
        // failing run is checked against "old".
        WriteFile(file, "old");
        CliOptions options;
        options.args = args;
        options.environment = {"FELDORIN_FAIL_ALLOCATION=" + std::to_string(k)};
        const CliResult run = RunCli(options);
        // Status 0 alone is not enough to stop: the program may have met the failure and managed
        // without that memory.
        if (run.status == 0 && run.err == kNotReached) {
            break;
        }
        if (run.status == 0) {  // done without it: the same output
            EXPECT_EQ(toFile ? ReadFile(file) : run.out, expected);
        } else {
            ASSERT_EQ(run.status, 2) << run.err;
            EXPECT_EQ(run.err.rfind("feldorin-cli: error: ", 0), 0u) << run.err;
            // The first newline must also be the last character, which rules out a second line and
            // a missing line end.
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
            EXPECT_EQ(ReadFile(file), "old");
        }
        // Checked after success and failure alike, so a temporary file left beside the output is
        // caught.
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"out"});
        // An EXPECT does not leave the loop, so this stops at the first bad allocation instead of
        // repeating its report for later ones.
        if (HasFailure()) {
            break;
        }
    }
    // The last k was never reached: ending at 58 means 57 failure points.
    std::cout << job.name << ": " << k - 1 << " failure points\n";
}

// The job's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, EveryAllocation,
    ::testing::Values(
        Job{"dump",
            {"dump", "--size", "9x7", "--p", "0.6", "--seed", "2", "--ops", "path,disp,path"}},
        Job{"dump_no_span",
            {"dump", "--size", "9x7", "--p", "0.6", "--seed", "1", "--ops", "path,disp"}},
        Job{"render",
            {"render", "--size", "9x7", "--p", "0.6", "--seed", "2", "--ops", "disp,path",
             "--scale", "2", "-o", "@"}},
        Job{"sweep",
            {"sweep", "--size", "8x8", "--p", "0.5:0.7:0.1", "--samples", "4", "--seed", "1",
             "--threads", "2", "--no-timing", "-o", "@"}},
        Job{"sweep_json",
            {"sweep", "--size", "6x6", "--p", "0.6", "--samples", "2", "--seed", "1", "--threads",
             "2", "--no-timing", "--format", "json", "-o", "@"}},
        Job{"curve",
            {"curve", "--size", "8x8", "--p", "0.5:0.7:0.1", "--samples", "40", "--seed", "1",
             "--threads", "2", "-o", "@"}},
        Job{"curve_json",
            {"curve", "--size", "6x6", "--p", "0.6", "--samples", "3", "--seed", "1", "--threads",
             "2", "--format", "json", "-o", "@"}},
        Job{"sizes",
            {"sizes", "--size", "8x8", "--p", "0.5,0.7", "--samples", "20", "--seed", "1",
             "--threads", "2", "-o", "@"}},
        Job{"sizes_json",
            {"sizes", "--size", "6x6", "--p", "0.6", "--samples", "3", "--seed", "1", "--threads",
             "2", "--format", "json", "-o", "@"}},
        Job{"convolve",
            {"convolve", "%", "--p", "0:1:0.5", "--derivative", "-o", "@"},
            "n,samples,spanning,other\n0,5,0,\n1,5,0.5,1\n2,5,1,2\n"},
        Job{"convolve_json",
            {"convolve", "%", "--p", "0.25,1", "--format", "json", "-o", "@"},
            R"([{"n": 0, "samples": 5, "spanning": 0.0, "other": null},
                {"n": 1, "samples": 5, "spanning": 0.5, "other": 1.0},
                {"n": 2, "samples": 5, "spanning": 1.0, "other": 2.0}])"}),
    [](const ::testing::TestParamInfo<Job>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace feldorin::test
