// SPDX-License-Identifier: GPL-3.0-or-later
// Bad input of every command: one line naming the problem, exit status 2, no output and no file
// left behind. And --help, --version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/run_cli.h"
#include "tests/support/sanitized.h"

namespace feldorin::test {
namespace {

struct BadInput {
    std::vector<std::string> args;  // "@" stands for a file in a fresh, empty directory
    std::string message;            // a part of the one line on standard error
};

void PrintTo(const BadInput& c, std::ostream* os) {
    for (const std::string& a : c.args) {
        *os << a << ' ';
    }
}

// Expects the one-line error and returns nothing else having happened.
void ExpectRefused(const CliResult& run, const std::string& message) {
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ(run.err.rfind("feldorin-cli: error: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
}

class Refused : public ::testing::TestWithParam<BadInput> {};

TEST_P(Refused, WithOneLineAndNothingWritten) {
    TempDir dir;
    std::vector<std::string> args = GetParam().args;
    for (std::string& a : args) {
        if (a == "@") {
            a = dir.File("out");
        }
    }
    ExpectRefused(RunCli(args), GetParam().message);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

// Completes the arguments of a command with valid values for every option not given.
BadInput Dump(std::vector<std::string> args, std::string message) {
    const std::vector<std::string> defaults = {"--size", "8x8", "--p", "0.6", "--seed", "1"};
    for (std::size_t k = 0; k < defaults.size(); k += 2) {
        if (std::find(args.begin(), args.end(), defaults[k]) == args.end()) {
            args.insert(args.end(), {defaults[k], defaults[k + 1]});
        }
    }
    args.insert(args.begin(), "dump");
    return {args, message};
}

BadInput Render(std::vector<std::string> args, std::string message) {
    BadInput c = Dump(args, message);
    c.args[0] = "render";
    if (std::find(c.args.begin(), c.args.end(), "-o") == c.args.end()) {
        c.args.insert(c.args.end(), {"-o", "@"});
    }
    return c;
}

BadInput Sweep(std::vector<std::string> args, std::string message) {
    BadInput c = Dump(args, message);
    c.args[0] = "sweep";
    if (std::find(c.args.begin(), c.args.end(), "--samples") == c.args.end()) {
        c.args.insert(c.args.end(), {"--samples", "2"});
    }
    if (std::find(c.args.begin(), c.args.end(), "-o") == c.args.end()) {
        c.args.insert(c.args.end(), {"-o", "@"});
    }
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Refused,
    ::testing::Values(
        Dump({"--size", "12"}, "--size '12': expected XxY"),
        Dump({"--size", "12x"}, "--size '12x'"), Dump({"--size", "x12"}, "--size 'x12'"),
        Dump({"--size", "4x4x4"}, "--size '4x4x4'"), Dump({"--size", "-3x4"}, "--size '-3x4'"),
        Dump({"--size", "ax4"}, "--size 'ax4'"), Dump({"--size", "12 x 4"}, "--size '12 x 4'"),
        Dump({"--size", "4294967296x1"}, "--size '4294967296x1'"),
        Render({"--size", "0x5"}, "X and Y must be at least 1"),
        Sweep({"--size", "5x0"}, "X and Y must be at least 1"),
        // One cell more than a 32-bit count holds: 65536 × 65536 = 2^32.
        Dump({"--size", "65536x65536"}, "more than 4294967295 cells"),
        Dump({"--size", "65536x65537"}, "more than 4294967295 cells"),
        Render({"--size", "70000x70000"}, "more than 4294967295 cells"),
        Sweep({"--size", "4294967295x2"}, "more than 4294967295 cells")));

INSTANTIATE_TEST_SUITE_P(
    Probabilities, Refused,
    ::testing::Values(Dump({"--p", "1.5"}, "--p '1.5': P must be a decimal number from 0 to 1"),
                      Dump({"--p", "-0.1"}, "--p '-0.1'"), Dump({"--p", "nan"}, "--p 'nan'"),
                      Dump({"--p", "0.5x"}, "--p '0.5x'"), Render({"--p", ""}, "--p ''"),
                      Sweep({"--p", "1.01"}, "--p '1.01'"), Sweep({"--p", "0.5,"}, "--p ''"),
                      Sweep({"--p", "0.6:0.5:0.01"}, "FROM is greater than TO"),
                      Sweep({"--p", "0.5:0.6:0"}, "STEP must be greater than 0"),
                      Sweep({"--p", "0.5:0.6:-0.1"}, "STEP must be greater than 0"),
                      Sweep({"--p", "0.5:0.6"}, "expected FROM:TO:STEP"),
                      Sweep({"--p", "0.5:1.2:0.1"}, "FROM and TO must lie from 0 to 1"),
                      Sweep({"--p", "0:1:0.0000001"}, "more than 100000 values"),
                      // Each range within the bound, but not the whole list.
                      Sweep({"--p", "0:1:0.00002,0:1:0.00002"},
                            "--p: more than 100000 values in all"),
                      // Steps below the resolution of a double at the range's values.
                      Sweep({"--p", "0.5:0.5000000000000002:1e-17"},
                            "STEP is too small to tell the values apart"),
                      Sweep({"--p", "1e-300:2e-300:1e-320"}, "more than 100000 values"),
                      Sweep({"--p", "0.9:1:1e-400"}, "STEP must be greater than 0"),
                      Dump({"--p", "1e400"}, "--p '1e400'")));

INSTANTIATE_TEST_SUITE_P(
    Options, Refused,
    ::testing::Values(
        Dump({"--ops", "path,foo"}, "unknown op 'foo'"),
        Render({"--ops", "path,,disp"}, "unknown op ''"), Dump({"--seed", "-1"}, "--seed '-1'"),
        Dump({"--seed", "4294967296"}, "--seed '4294967296'"),
        Render({"--scale", "0"}, "--scale '0'"),
        Render({"--colours", "viridis"}, "--colours 'viridis': expected program or calm"),
        Render({"--colours", "Calm"}, "--colours 'Calm'"),
        Render({"--colours", ""}, "--colours ''"),
        Render({"--scale", "1/0"},
               "--scale '1/0': expected a whole number from 1 to 65536, or "
               "1/N with N from 1 to 64"),
        Render({"--scale", "1/65"}, "--scale '1/65'"), Render({"--scale", "1/"}, "--scale '1/'"),
        Render({"--scale", "2/3"}, "--scale '2/3'"), Render({"--scale", "1/+2"}, "--scale '1/+2'"),
        Render({"--scale", "1/2 "}, "--scale '1/2 '"),
        Render({"--size", "40000x2", "--scale", "60000"}, "larger than PNG allows"),
        // Above 2^28 pixels, however few the cells: one row or column more than fits.
        Render({"--size", "10x10", "--scale", "65536"},
               "a picture of 655360 x 655360 pixels is more than the 268435456 pixels a rendered "
               "picture may have; give a smaller --scale"),
        Render({"--size", "1x1", "--scale", "16385"}, "more than the 268435456 pixels"),
        Render({"--size", "2x1", "--scale", "11586"}, "a picture of 23172 x 11586 pixels is more"),
        Sweep({"--samples", "0"}, "--samples '0'"), Sweep({"--threads", "0"}, "--threads '0'"),
        Sweep({"--format", "xml"}, "--format"),
        BadInput{{"dump", "--size", "8x8", "--p", "0.5"}, "--seed is required"},
        BadInput{{"render", "--size", "8x8", "--p", "0.5", "--seed", "1"}, "--output is required"},
        BadInput{{"shuffle"}, "unknown command 'shuffle'"},
        BadInput{{},
                 "A subcommand is required (expected dump, render, sweep, curve, sizes or "
                 "convolve)"},
        // An option before any command is named, with the commands there are.
        BadInput{{"--bogus"},
                 "unknown option '--bogus': a command comes first (expected dump, render, sweep, "
                 "curve, sizes or convolve), then its options"},
        BadInput{{"--size", "8x8", "dump"}, "unknown option '--size': a command comes first"},
        Dump({"--bogus"}, "unknown option '--bogus' (feldorin-cli dump --help lists its options)"),
        // Stray arguments in the order given, wherever they stand.
        Dump({"a", "--size", "8x8", "b", "c"},
             "3 unexpected arguments: 'a' 'b' 'c' (feldorin-cli dump --help"),
        Sweep({"stray"}, "unexpected argument 'stray' (feldorin-cli sweep --help")));

INSTANTIATE_TEST_SUITE_P(
    Generators, Refused,
    ::testing::Values(
        Dump({"--generator", "mt19937"}, "--generator 'mt19937': expected philox or window"),
        Sweep({"--generator", ""}, "--generator ''"),
        // The window generator's seeds are 32 bits, philox's 64.
        Sweep({"--generator", "window", "--seed", "4294967296"}, "--seed '4294967296'"),
        Render({"--generator", "philox", "--seed", "18446744073709551616"},
               "--seed '18446744073709551616': expected a whole number from 0 to "
               "18446744073709551615"),
        Dump({"--sample", "4294967296"}, "--sample '4294967296'"),
        Dump({"--sample", "-1"}, "--sample '-1'"),
        BadInput{{"curve", "--size", "8x8", "--p", "all", "--samples", "2", "--seed", "1"},
                 "--p all: the list of every threshold belongs to the window generator's"}));

// The torus has no edges: the ops that need them are refused by name, before a file is made.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Refused,
    ::testing::Values(
        Dump({"--boundary", "torus"}, "--boundary 'torus': expected open or periodic"),
        Render({"--boundary", ""}, "--boundary ''"),
        Dump({"--boundary", "periodic", "--ops", "path"},
             "--ops path: a path joins the left edge to the right, and the torus (--boundary "
             "periodic) has no edges"),
        Dump({"--boundary", "periodic", "--ops", "disp,path"},
             "--ops disp: the displacement runs from the left edge to the right, and the torus "
             "(--boundary periodic) has no edges"),
        Render({"--boundary", "periodic", "--ops", "path,disp"}, "--ops path:"),
        Render({"--boundary", "periodic", "--ops", "disp"}, "--ops disp:")));

INSTANTIATE_TEST_SUITE_P(
    Outputs, Refused,
    ::testing::Values(Render({"-o", "/nonexistent-directory/x.png"},
                             "cannot write '/nonexistent-directory/x.png': No such file"),
                      Sweep({"-o", "/nonexistent-directory/t.csv"},
                            "cannot write '/nonexistent-directory/t.csv'"),
                      Render({"-o", "/tmp"}, "cannot write '/tmp': is a directory"),
                      Render({"-o", ""}, "cannot write '': not a file name")));

// A bad value refuses the run before the old file is touched, and a run that fails late
// (here: the output is a directory, found only when the finished file is to be put there)
// leaves nothing behind either.
TEST(Refused, KeepsAnExistingFile) {
    TempDir dir;
    const std::string old = dir.File("old.png");
    WriteFile(old, "keep me");
    ExpectRefused(RunCli({"render", "--size", "8x8", "--p", "2", "--seed", "1", "-o", old}), "--p");
    ExpectRefused(RunCli({"sweep", "--size", "8x8", "--p", "0.5:0.4:0.1", "--samples", "1",
                          "--seed", "1", "-o", old}),
                  "FROM is greater than TO");
    EXPECT_EQ(ReadFile(old), "keep me");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.png"});
}

// A lattice that fits a 32-bit count but not the memory the program may use.
TEST(Refused, LatticeTheMachineCannotHold) {
    if (test::kSanitized) {
        GTEST_SKIP() << "the sanitizer reserves more address space than any limit leaves";
    }
    if (!kChildLimits) {
        GTEST_SKIP() << kNoChildLimits;
    }
    for (const char* command : {"dump", "render", "sweep"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        std::vector<std::string> args = {command,  "--size", "60000x60000", "--p", "0.5",
                                         "--seed", "1"};
        if (std::string(command) != "dump") {
            args.insert(args.end(), {"-o", dir.File("out")});
        }
        if (std::string(command) == "sweep") {
            args.insert(args.end(), {"--samples", "2", "--threads", "2"});
        }
        ExpectRefused(RunCli(args, "", 1 << 20),
                      "not enough memory for a lattice of 60000 x 60000");
        EXPECT_EQ(dir.Names(), std::vector<std::string>{});
    }
    // Exactly 4294967295 cells: within the count, so only memory refuses it.
    ExpectRefused(
        RunCli({"dump", "--size", "65537x65535", "--p", "0.5", "--seed", "1"}, "", 1 << 20),
        "not enough memory for a lattice of 65537 x 65535");
}

TEST(Refused, StandardOutputThatCannotBeWritten) {
    const CliResult run =
        RunCli({"dump", "--size", "30x30", "--p", "0.5", "--seed", "1"}, "/dev/full");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "feldorin-cli: error: cannot write to standard output: No space left on device\n");
}

TEST(Usage, HelpForEachCommand) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> mentions;
    } cases[] = {
        {{"--help"}, {"Usage: feldorin-cli", "dump", "render", "sweep"}},
        {{"dump", "--help"},
         {"Usage: feldorin-cli dump", "--size", "--p", "--seed", "--ops", "--boundary"}},
        {{"render", "--help"},
         {"Usage: feldorin-cli render", "--ops", "--max-cluster", "--scale", "--output",
          "--boundary"}},
        {{"sweep", "--help"},
         {"Usage: feldorin-cli sweep", "--samples", "--threads", "--format", "--no-timing",
          "seconds"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() == 1 ? "feldorin-cli" : c.args[0]);
        const CliResult run = RunCli(c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        for (const std::string& m : c.mentions) {
            EXPECT_NE(run.out.find(m), std::string::npos) << m << " in\n" << run.out;
        }
    }
}

TEST(Usage, Version) {
    const CliResult run = RunCli({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out,
                testing::AnyOf(std::string("feldorin-cli ") + FELDORIN_VERSION + "\nMPI: yes\n",
                               std::string("feldorin-cli ") + FELDORIN_VERSION + "\nMPI: no\n"));
}

// As --help does, --version works after any command, whatever else is there or missing.
TEST(Usage, VersionAfterAnyCommand) {
    const std::string version = RunCli({"--version"}).out;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"dump", "--version"},
                                                 {"render", "--size", "8x8", "--version"},
                                                 {"sweep", "--version", "--samples", "0"},
                                                 {"curve", "--version"},
                                                 {"sizes", "--version"},
                                                 {"convolve", "--version"}}) {
        SCOPED_TRACE(args[0]);
        const CliResult run = RunCli(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, version);
    }
}

// A long value, or a long unknown command, is shown cut short: the line stays one a reader can
// take in.
TEST(Usage, LongValuesAreCutShort) {
    const std::string longest(100000, '7');
    if (longest.size() > kLongestCommandLine) {
        GTEST_SKIP() << kCommandLineTooLong;
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"dump", "--size", longest, "--p", "0.5", "--seed", "1"},
          {"dump", "--size", "8x8", "--p", "0.5", "--seed", "1", "--ops", "path," + longest},
          {"sweep", "--size", "8x8", "--p", "0.5", "--samples", "1", "--seed", "1", "--format",
           longest},
          {longest},
          {"-" + longest}}) {
        const CliResult run = RunCli(args);
        ExpectRefused(run, "777...");
        EXPECT_LT(run.err.size(), 400u) << run.err;
    }
}

// However many stray arguments there are, the line names the first few, in order, and the count.
TEST(Usage, ManyStrayArgumentsGiveOneShortLine) {
    if (kLongestCommandLine < 100000) {
        GTEST_SKIP() << kCommandLineTooLong;
    }
    std::vector<std::string> args = {"dump", "--size", "8x8", "--p", "0.5", "--seed", "1"};
    for (int k = 1; k <= 100000; ++k) {
        args.push_back(std::to_string(k));
    }
    args[8] = std::string(1000, 'x');  // the second, cut short
    const CliResult run = RunCli(args);
    ExpectRefused(run, "100000 unexpected arguments: '1' '" + std::string(40, 'x') +
                           "...' '3' '4' '5' and 99995 more");
    EXPECT_LT(run.err.size(), 240u) << run.err;
}

struct LocaleCase {
    std::vector<std::string> environment;
    std::string p;
    std::string note;  // the note on standard error, or empty for none
};

void PrintTo(const LocaleCase& c, std::ostream* os) {
    for (const std::string& e : c.environment) {
        *os << e << ' ';
    }
    *os << "--p " << c.p;
}

class DecimalComma : public ::testing::TestWithParam<LocaleCase> {};

// --p '0,1' is the list 0, 1 whatever the locale. Where the user's locale writes decimals with a
// comma (LC_ALL, else LC_NUMERIC, else LANG), a list of nothing but 0s and 1s gets a note of how
// it was read; the table is the same.
TEST_P(DecimalComma, ListOfEndsIsNotedWhereTheLocaleWritesACommaDecimal) {
    const LocaleCase& c = GetParam();
    const std::vector<std::string> args = {"sweep",     "--size", "4x4",    "--p", c.p,
                                           "--samples", "2",      "--seed", "1",   "--no-timing"};
    CliOptions inLocale;
    inLocale.args = args;
    inLocale.environment = c.environment;
    const CliResult run = RunCli(inLocale);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.note.empty() ? "" : "feldorin-cli: note: " + c.note + "\n");
    CliOptions plain;
    plain.args = args;
    plain.environment = {"LC_ALL=C"};
    EXPECT_EQ(run.out, RunCli(plain).out);
}

// Each case names all three variables, so that the test's own environment does not count.
std::vector<std::string> Locale(const char* all, const char* numeric, const char* lang) {
    return {std::string("LC_ALL=") + all, std::string("LC_NUMERIC=") + numeric,
            std::string("LANG=") + lang};
}

const std::string kTwoEnds =
    "--p '0,1' is read as the two values 0 and 1: a comma separates values whatever the locale, "
    "and a decimal takes a point (0.1)";

INSTANTIATE_TEST_SUITE_P(
    Locales, DecimalComma,
    ::testing::Values(
        LocaleCase{Locale("", "", "ru_RU.UTF-8"), "0,1", kTwoEnds},
        LocaleCase{Locale("", "ru_RU.UTF-8", "en_US.UTF-8"), "0,1", kTwoEnds},
        LocaleCase{Locale("de_DE.UTF-8", "en_US.UTF-8", "en_US.UTF-8"), "0,1", kTwoEnds},
        LocaleCase{Locale("", "", "fr_FR"), "1,0",
                   "--p '1,0' is read as the two values 1 and 0: a comma separates values "
                   "whatever the locale, and a decimal takes a point (1.0)"},
        LocaleCase{Locale("", "", "pt_BR.UTF-8"), "0,1,1",
                   "--p '0,1,1' is read as 3 values, each 0 or 1: a comma separates values "
                   "whatever the locale, and a decimal takes a point"},
        // A locale of decimal points, where the first variable set says so.
        LocaleCase{Locale("C", "ru_RU.UTF-8", "ru_RU.UTF-8"), "0,1", ""},
        LocaleCase{Locale("", "en_US.UTF-8", "ru_RU.UTF-8"), "0,1", ""},
        LocaleCase{Locale("", "", "C.UTF-8"), "0,1", ""}, LocaleCase{Locale("", "", ""), "0,1", ""},
        // Not a list of ends, or no comma: nothing to say.
        LocaleCase{Locale("", "", "ru_RU.UTF-8"), "0,0.5", ""},
        LocaleCase{Locale("", "", "ru_RU.UTF-8"), "0.1", ""},
        LocaleCase{Locale("", "", "ru_RU.UTF-8"), "0:1:1", ""}));

}  // namespace
}  // namespace feldorin::test
