// SPDX-License-Identifier: GPL-3.0-or-later
// Every command that makes lattices measures its whole job against the memory it may have (here an
// address-space limit) by one rule, before any work: a job that fits runs, one that does not is
// refused at once with the same message, whatever the command. (convolve makes no lattice.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/run_cli.h"
#include "tests/support/sanitized.h"

namespace feldorin::test {
namespace {

// About 780 MiB of address space.
constexpr std::uint64_t kLimitKb = 800000;

struct Job {
    const char* name;
    std::vector<std::string> args;  // "@" stands for a file in a fresh, empty directory
    const char* needs;              // what the message says needs the memory
};

const Job kJobs[] = {
    {"dump", {"dump", "--p", "0.6", "--seed", "1", "--ops", "path,disp"}, "its dump"},
    {"render",
     {"render", "--p", "0.6", "--seed", "1", "--ops", "path,disp", "-o", "@"},
     "its picture"},
    {"sweep",
     {"sweep", "--p", "0.6", "--samples", "2", "--seed", "1", "--threads", "2", "-o", "@"},
     "each sample"},
    {"sweep_torus",
     {"sweep", "--p", "0.6", "--samples", "2", "--seed", "1", "--threads", "2", "--boundary",
      "periodic", "-o", "@"},
     "each sample"},
    {"curve",
     {"curve", "--p", "0.5:0.7:0.1", "--samples", "2", "--seed", "1", "--threads", "2", "-o", "@"},
     "each sample"},
    {"curve_by_count",
     {"curve", "--by-count", "100000", "--samples", "2", "--seed", "1", "--threads", "2", "-o",
      "@"},
     "each sample"},
    {"sizes",
     {"sizes", "--p", "0.6", "--samples", "2", "--seed", "1", "--threads", "2", "-o", "@"},
     "each sample"},
};

struct Case {
    Job job;
    const char* size;
    bool refused;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.job.name << " " << c.size;
}

class JobMemory : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (kSanitized) {
            GTEST_SKIP() << "the sanitizer reserves more address space than any limit leaves";
        }
    }
};

TEST_P(JobMemory, RunsOrIsRefusedFirstWithTheSameMessage) {
    const Case& c = GetParam();
    TempDir dir;
    std::vector<std::string> args = c.job.args;
    for (std::string& a : args) {
        a = a == "@" ? dir.File("out") : a;
    }
    args.insert(args.end(), {"--size", c.size});
    const CliResult run = RunCli(args, "", kLimitKb);
    if (!c.refused) {
        EXPECT_EQ(run.status, 0) << run.err;
        return;
    }
    std::string size = c.size;
    size.replace(size.find('x'), 1, " x ");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, testing::MatchesRegex("feldorin-cli: error: not enough memory for a "
                                               "lattice of " +
                                               size + ": " + c.job.needs +
                                               " needs [0-9]+ MiB, [0-9]+ MiB can be had\n"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{}) << "refused before the file is made";
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Job& job : kJobs) {
        for (const auto& [size, refused] :
             {std::pair{"8x8", false}, std::pair{"1000x1000", false},
              std::pair{"20000x20000", true}, std::pair{"65535x65535", true}}) {
            cases.push_back({job, size, refused});
        }
    }
    return cases;
}

std::string CaseName(const testing::TestParamInfo<Case>& c) {
    return std::string(c.param.job.name) + "_" + c.param.size;
}

INSTANTIATE_TEST_SUITE_P(CommandsAndSizes, JobMemory, testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace feldorin::test
