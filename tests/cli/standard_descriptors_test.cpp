// SPDX-License-Identifier: GPL-3.0-or-later
// Standard input, output or error closed when feldorin-cli starts (as the shell's 2>&- leaves
// them): no file the program opens takes their place, so nothing (a progress bar, a message) is
// written where the user did not ask.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/run_cli.h"

namespace feldorin::test {
namespace {

struct ClosedAtStart {
    const char* name;
    const char* redirections;  // as the shell takes them
    std::vector<std::string> args;
    bool toFile;              // -o FILE, else the table on standard output
    bool checkpoint = false;  // --checkpoint FILE as well, which a second run takes up
};

void PrintTo(const ClosedAtStart& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<std::string> kCurve = {"curve",     "--size",    "24x24",  "--p", "0.5:0.7:0.05",
                                         "--samples", "200",       "--seed", "3",   "--threads",
                                         "2",         "--progress"};
const std::vector<std::string> kSweep = {"sweep",     "--size", "16x16",     "--p", "0.55,0.6",
                                         "--samples", "60",     "--seed",    "2",   "--no-timing",
                                         "--threads", "2",      "--progress"};

// Runs `args` with `redirections` applied by a shell that then becomes feldorin-cli.
CliResult RunWith(const std::string& redirections, const std::vector<std::string>& args) {
    CliOptions options;
    options.launcher = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirections};
    options.args = args;
    return RunCli(options);
}

class ClosedDescriptor : public testing::TestWithParam<ClosedAtStart> {};

TEST_P(ClosedDescriptor, GetsNothingOfTheOutput) {
    const ClosedAtStart& c = GetParam();
    std::vector<std::string> plain(c.args.begin(), c.args.end() - 1);  // without --progress
    const CliResult expected = RunCli(plain);
    ASSERT_EQ(expected.status, 0) << expected.err;

    TempDir dir;
    std::vector<std::string> args = c.args;
    std::vector<std::string> names;
    if (c.checkpoint) {
        args.insert(args.end(), {"--checkpoint", dir.File("checkpoint")});
        names.push_back("checkpoint");
    }
    if (c.toFile) {
        args.insert(args.end(), {"-o", dir.File("table")});
        names.push_back("table");
    }
    const CliResult run = RunWith(c.redirections, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(c.toFile ? ReadFile(dir.File("table")) : run.out, expected.out);
    EXPECT_EQ(dir.Names(), names);
    if (c.checkpoint) {  // nothing was written into it but its records
        std::filesystem::remove(dir.File("table"));
        const CliResult again = RunCli(args);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(c.toFile ? ReadFile(dir.File("table")) : again.out, expected.out);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Output, ClosedDescriptor,
    testing::Values(ClosedAtStart{"curve_to_a_file_without_standard_error", "2>&-", kCurve, true},
                    ClosedAtStart{"curve_to_standard_output_without_standard_error", "2>&-", kCurve,
                                  false},
                    ClosedAtStart{"sweep_to_a_file_without_any", "<&- >&- 2>&-", kSweep, true},
                    ClosedAtStart{"sweep_with_a_checkpoint_without_output_and_error", ">&- 2>&-",
                                  kSweep, true, true},
                    ClosedAtStart{"sweep_to_standard_output_without_input_and_error", "<&- 2>&-",
                                  kSweep, false}),
    [](const testing::TestParamInfo<ClosedAtStart>& p) { return std::string(p.param.name); });

// A closed descriptor asked for is refused with the reason, as before, not read or written as
// the null device that now holds its place.
TEST(ClosedDescriptor, AskedForIsRefused) {
    const struct {
        const char* redirections;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {">&-",
         {"dump", "--size", "4x4", "--p", "0.5", "--seed", "1"},
         "cannot write to standard output: Bad file descriptor"},
        {">&-",
         {"sweep", "--size", "4x4", "--p", "0.5", "--samples", "2", "--seed", "1", "-o",
          "/dev/stdout"},
         "cannot write '/dev/stdout': Bad file descriptor"},
        {"<&-",
         {"convolve", "-", "--p", "0.5"},
         "cannot read 'standard input': Bad file descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const CliResult run = RunWith(c.redirections, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("feldorin-cli: error: ") + c.message + "\n");
    }
}

}  // namespace
}  // namespace feldorin::test
