// SPDX-License-Identifier: GPL-3.0-or-later
// sweep and curve under mpirun: the bytes of one process for any number of processes, and a
// failure on any process ending the whole job with one line and no file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/cli/mpi_launch.h"
#include "tests/cli/run_cli.h"

namespace feldorin::test {
namespace {

// Lattices small enough for seconds, at P where some samples span and some do not; sample
// counts that are not whole blocks of 16.
const std::vector<std::string> kSweep = {"sweep",     "--size", "40x40",  "--p", "0.55:0.65:0.02",
                                         "--samples", "70",     "--seed", "3",   "--no-timing"};
// 150 samples are nine blocks of 16 with 6 left over, as the 70 of kSweep are four blocks with 6
// left over.
const std::vector<std::string> kCurve = {"curve",     "--size", "40x40",  "--p", "0.5:0.7:0.01",
                                         "--samples", "150",    "--seed", "5"};

// Takes args by value, so the shared kSweep and kCurve stay unchanged and each case gets a list of
// its own.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Runs the same program as a plain RunCli call, but through the launcher. The caller's environment
// entries are added after those MPI needs, so a test can pass a variable without repeating them.
CliResult RunUnderMpi(int processes, const std::vector<std::string>& args,
                      std::vector<std::string> environment = {}) {
    CliOptions options;
    options.launcher = MpiLauncher(processes);
    options.args = args;
    options.environment = MpiEnvironment();
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    return RunCli(options);
}

// Whether some P has spanning and non-spanning samples: a fraction strictly between 0 and 1.
bool MixesSpanning(const std::string& table) {
    // A JSON table is told from CSV by its first character, so the table must not be empty.
    if (table.front() == '[') {
        return table.find("\"spanning\": 0.") != std::string::npos;
    }
    // The header is taken from the table itself, so the columns of sweep and of curve both work
    // here.
    const std::string header = table.substr(0, table.find('\n'));
    const std::vector<std::string> columns = Fields(header);
    const auto column = std::find(columns.begin(), columns.end(), "spanning") - columns.begin();
    for (const CsvRow& row : ParseCsv(table, header)) {
        // Only the first two characters count: 0.43 is a mixed P, while a bare 0 or 1 is not.
        if (row.at(columns[static_cast<std::size_t>(column)]).compare(0, 2, "0.") == 0) {
            return true;
        }
    }
    return false;
}

// One case of SameBytes: args is run once directly and once under mpirun with this many processes.
// name serves only the printed form of the case.
struct Split {
    const char* name;
    std::vector<std::string> args;
    int processes;
};

// GoogleTest finds this overload through the namespace of Split and uses it to describe the case,
// in place of a dump of its bytes.
void PrintTo(const Split& s, std::ostream* os) {
    *os << s.name << " on " << s.processes << " processes";
}

class SameBytes : public testing::TestWithParam<Split> {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests of this fixture and of
        // those derived from it can launch mpirun without asking again.
        if (!CanLaunchMpi()) {
            GTEST_SKIP() << "no mpirun, or feldorin-cli is built without MPI";
        }
    }
};

TEST_P(SameBytes, AsOneProcess) {
    const Split& s = GetParam();
    const CliResult alone = RunCli(s.args);
    ASSERT_EQ(alone.status, 0) << alone.err;
    // If every P spanned or none did, equal tables would say little about how the processes'
    // results are put together.
    EXPECT_TRUE(MixesSpanning(alone.out)) << alone.out;
    const CliResult spread = RunUnderMpi(s.processes, s.args);
    ASSERT_EQ(spread.status, 0) << spread.err;
    EXPECT_EQ(spread.out, alone.out);
}

std::vector<Split> Splits() {
    std::vector<Split> splits;
    // One process under mpirun is a case of its own, since the reference run uses no launcher at
    // all. The loop gives 12 cases; the generators, the torus and the count mode add 7 more, on 3
    // processes only.
    for (const int n : {1, 2, 3, 4}) {
        splits.push_back({"sweep", With(kSweep, {"--threads", "2"}), n});
        splits.push_back({"sweep json", With(kSweep, {"--format", "json", "--threads", "1"}), n});
        splits.push_back({"curve", With(kCurve, {"--threads", "2"}), n});
    }
    for (const char* generator : {"window", "philox"}) {
        const std::vector<std::string> chosen = {"--generator", generator, "--threads", "2"};
        splits.push_back({generator, With(kSweep, chosen), 3});
        splits.push_back({generator, With(kCurve, chosen), 3});
    }
    const std::vector<std::string> torus = {"--boundary", "periodic", "--threads", "2"};
    splits.push_back({"sweep torus", With(kSweep, torus), 3});
    splits.push_back({"curve torus", With(kCurve, torus), 3});
    splits.push_back({"curve by count",
                      {"curve", "--size", "12x10", "--by-count", "7", "--samples", "150", "--seed",
                       "5", "--boundary", "periodic", "--threads", "2"},
                      3});
    return splits;
}

INSTANTIATE_TEST_SUITE_P(Processes, SameBytes, testing::ValuesIn(Splits()));

// Derives from SameBytes for its skip. The tests are TEST_F and have no parameter, so they must
// not call GetParam.
class UnderMpi : public SameBytes {};

// Standard error is not a terminal under mpirun, so the bar is asked for; it counts every
// process's samples.
TEST_F(UnderMpi, TheProgressBarIsTheWholeJobs) {
    const CliResult run = RunUnderMpi(3, With(kSweep, {"--threads", "1", "--progress"}));
    ASSERT_EQ(run.status, 0) << run.err;
    // The range 0.55:0.65:0.02 has six values of p, and 6 times 70 samples is 420. A bar that
    // counted one process's share would end lower.
    EXPECT_THAT(run.err, testing::HasSubstr("] 420/420 samples, p = 0.65"));
    EXPECT_EQ(run.err.find('\n'), std::string::npos) << "the bar stays on one line";
}

class FailedJob : public SameBytes {};

// A failure on one process stops the others; the first process says why, once.
TEST_F(FailedJob, OnAnyProcessEndsTheJobWithoutAFile) {
    for (const auto& command : {kSweep, kCurve}) {
        // Each command gets a fresh directory, so a file left by sweep cannot be mistaken for one
        // of curve.
        TempDir dir;
        const CliResult run =
            RunUnderMpi(3, With(command, {"--threads", "1", "-o", dir.File("table.csv")}),
                        {"FELDORIN_TEST_FAIL_RANK=1"});
        EXPECT_EQ(run.status, 2);
        const std::string line =
            "feldorin-cli: error: process 1 of 3: failing as FELDORIN_TEST_FAIL_RANK asks\n";
        EXPECT_THAT(run.err, testing::HasSubstr(line));
        // The first and the last match are at the same place only if the line occurs once. They
        // also agree when it is absent, which the check before this one rules out.
        EXPECT_EQ(run.err.find(line), run.err.rfind(line)) << run.err;
        EXPECT_EQ(run.out, "");
        // An empty directory rules out a partial or temporary file as well as a finished table.
        EXPECT_EQ(dir.Names(), std::vector<std::string>{});
    }
}

TEST_F(FailedJob, OfBadArgumentsIsReportedOnce) {
    const CliResult run =
        RunUnderMpi(3, {"sweep", "--size", "8x8", "--p", "0.5", "--samples", "0", "--seed", "1"});
    EXPECT_EQ(run.status, 2);
    // Only the start of the message is given, up to the rejected value, so the wording after it
    // may change.
    const std::string line = "feldorin-cli: error: --samples '0'";
    EXPECT_THAT(run.err, testing::HasSubstr(line));
    EXPECT_EQ(run.err.find(line), run.err.rfind(line)) << run.err;
}

TEST_F(FailedJob, OfTheOutputPathIsEveryProcesss) {
    TempDir dir;
    // The directory "missing" is not created by the test, so the output file cannot be opened. The
    // listing below also shows that the command did not create it.
    const CliResult run = RunUnderMpi(2, With(kSweep, {"-o", dir.File("missing/table.csv")}));
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, testing::HasSubstr("feldorin-cli: error: cannot write '"));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace feldorin::test
