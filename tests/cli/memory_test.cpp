// SPDX-License-Identifier: GPL-3.0-or-later
// Jobs measured against the memory they may have, here an address-space limit: a dump in little
// more than its lattice, a sweep that takes fewer threads or refuses, never one that is killed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/run_cli.h"
#include "tests/support/sanitized.h"

namespace feldorin::test {
namespace {

// About 780 MiB of address space: room for a few lattices of a few million cells.
constexpr std::uint64_t kLimitKb = 800000;

class UnderALimit : public ::testing::Test {
  protected:
    void SetUp() override {
        if (kSanitized) {
            GTEST_SKIP() << "the sanitizer reserves more address space than any limit leaves";
        }
    }
};

// 4 million cells with both ops: the JSON text alone is about 19 MB, a document of it in memory
// several times more. Written as it is made, the dump holds about what the model needs.
TEST_F(UnderALimit, ADumpIsWrittenAsItIsMade) {
    constexpr std::uint64_t kCells = 2000 * 2000;
    const std::vector<std::string> args = {"dump",   "--size", "2000x2000", "--p",      "0.5",
                                           "--seed", "1",      "--ops",     "path,disp"};
    const CliResult run = RunCli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.size(), 19346892u);
    // The model's 22 bytes a cell at the most, and what every program holds besides.
    EXPECT_LT(run.peakKb * 1024, kCells * 22 + (std::uint64_t{40} << 20));
    const CliResult limited = RunCli(args, "", kLimitKb);
    ASSERT_EQ(limited.status, 0) << limited.err;
    EXPECT_TRUE(limited.out == run.out) << "the same bytes";
}

// A job whose lattice fits but whose whole work does not is refused before anything is made.
TEST_F(UnderALimit, AJobThatCannotFitIsRefusedFirst) {
    const struct {
        std::vector<std::string> args;
        const char* needs;
    } cases[] = {
        {{"dump", "--ops", "path,disp"}, "its dump needs"},
        {{"render", "--ops", "disp", "-o", "@"}, "its picture needs"},
        {{"sweep", "--samples", "3", "--threads", "1", "-o", "@"}, "each sample needs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        TempDir dir;
        std::vector<std::string> args = c.args;
        for (std::string& a : args) {
            a = a == "@" ? dir.File("out") : a;
        }
        args.insert(args.end(), {"--size", "8000x8000", "--p", "0.6", "--seed", "1"});
        const CliResult run = RunCli(args, "", kLimitKb);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("feldorin-cli: error: not enough memory for a lattice of 8000 x "
                                "8000: " +
                                    std::string(c.needs),
                                0),
                  0u)
            << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(dir.Names(), std::vector<std::string>{});
    }
}

// A curve by count has a row for every STEP-th count: with STEP 1 the rows of a lattice whose
// tracer fits far outweigh it, and the job is refused before anything is made, as it is when
// any other file was there; with a larger STEP the same lattice runs.
TEST_F(UnderALimit, ACurveByCountWhoseRowsCannotFitIsRefusedFirst) {
    TempDir dir;
    const std::string out = dir.File("out");
    WriteFile(out, "kept");
    const std::vector<std::string> args = {"curve",  "--size", "2048x2048", "--samples", "1",
                                           "--seed", "1",      "-o",        out};
    std::vector<std::string> everyCount = args;
    everyCount.insert(everyCount.end(), {"--by-count", "1"});
    const CliResult run = RunCli(everyCount, "", kLimitKb);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("feldorin-cli: error: not enough memory for a lattice of 2048 x 2048: "
                            "each sample with the curve's 4194305 rows needs",
                            0),
              0u)
        << run.err;
    EXPECT_NE(run.err.find("give --by-count a larger STEP"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(ReadFile(out), "kept");
    std::vector<std::string> fewer = args;
    fewer.insert(fewer.end(), {"--by-count", "4096"});
    const CliResult coarse = RunCli(fewer, "", kLimitKb);
    EXPECT_EQ(coarse.status, 0) << coarse.err;
}

// sizes has a row for every bin of every P: 16 bins of a lattice of 65535 cells at 100000 P are
// 1.6 million rows, whose table alone is more than the limit. Refused before anything is made,
// with the message of every job that cannot fit.
TEST_F(UnderALimit, ASizesTableThatCannotFitIsRefusedFirst) {
    TempDir dir;
    const CliResult run =
        RunCli({"sizes", "--size", "65535x1", "--p", "0:0.99999:0.00001", "--samples", "2",
                "--seed", "1", "--format", "json", "-o", dir.File("out")},
               "", kLimitKb);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("feldorin-cli: error: not enough memory for a lattice of 65535 x 1: "
                            "each sample needs",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

// Many threads, each with a sample of its own: as many as the limit holds run, with the same
// table as one thread gives. A thread that still cannot start (the model's own helpers take
// address space too) ends the run with one line; never by a signal.
TEST_F(UnderALimit, ASweepTakesTheThreadsThatFit) {
    const std::vector<std::string> sizes = {"8x8", "1000x1000"};
    for (const std::string& size : sizes) {
        SCOPED_TRACE(size);
        const std::vector<std::string> args = {
            "sweep", "--size", size, "--p", "0.6", "--samples", "30", "--seed", "1", "--no-timing"};
        std::vector<std::string> one = args;
        one.insert(one.end(), {"--threads", "1"});
        const CliResult reference = RunCli(one);
        ASSERT_EQ(reference.status, 0) << reference.err;
        std::vector<std::string> many = args;
        many.insert(many.end(), {"--threads", "15"});
        for (int run = 0; run < 5; ++run) {
            const CliResult limited = RunCli(many, "", kLimitKb / 2);
            if (limited.status == 2) {
                EXPECT_EQ(limited.err.rfind("feldorin-cli: error: ", 0), 0u) << limited.err;
                EXPECT_EQ(limited.err.find('\n'), limited.err.size() - 1) << limited.err;
                continue;
            }
            ASSERT_EQ(limited.status, 0) << limited.err;
            EXPECT_EQ(limited.out, reference.out);
        }
    }
}

// A sweep sums each P's samples as they come, in order, and keeps none: its memory is the same
// for a few samples as for many (a P may have 2^32 - 1).
TEST_F(UnderALimit, ASweepsMemoryDoesNotGrowWithItsSamples) {
    const auto peakKb = [](const char* samples) {
        const CliResult run = RunCli({"sweep", "--size", "1x1", "--p", "0.5", "--samples", samples,
                                      "--seed", "1", "--threads", "8", "--no-timing"});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.peakKb;
    };
    const std::uint64_t few = peakKb("1000");
    const std::uint64_t many = peakKb("100000");
    // Kept, the 100000 samples' 40 bytes each would be 4 MB, and more as their vector grew.
    EXPECT_LT(many, few + 2000) << few << " KB for 1000 samples";
}

}  // namespace
}  // namespace feldorin::test
