// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/lattice_commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "model/lattice/lattice.h"
#include "res/resource_ids.h"
#include "tests/shell/fake_shell.h"
#include "tests/support/address_space.h"
#include "tests/support/sanitized.h"

namespace feldorin {
namespace {

using test::FakeShell;
using test::kNotSpanning;
using test::kSpanning;

// Drives the window's commands through FakeShell and checks what they leave behind: flags, state,
// menu size, and the counts of redraws, discards and messages. A test usually accepts a lattice
// first, with kSpanning where a path must exist and kNotSpanning where it must not, then issues
// commands and compares with what it noted before. The fake's clock counts up from 100, so each
// new shell repeats the same seeds. Samples are compared as copies of their cells, because a
// command may replace the lattice.
std::vector<std::int32_t> Values(const Matrix& m) {
    return {m.begin(), m.end()};
}

TEST(LatticeCommands, StartWithoutLatticeAndCancelChangesNothing) {
    FakeShell shell;
    EXPECT_EQ(shell.MenuItems().size(), 3u);
    // The fake takes the front answer without checking for one, so an answer has to be queued
    // before the dialog opens.
    shell.answers.push_back(std::nullopt);
    shell.OnLatticeParams();
    EXPECT_EQ(shell.prefills.at(0), kDefaultParams);
    EXPECT_EQ(shell.state.lattice, nullptr);
    EXPECT_EQ(shell.shows, 0);
}

// The second opening is cancelled, so it shows the prefill taken from the current lattice while
// the redraw count stays at 1.
TEST(LatticeCommands, AcceptingMakesANewLatticeAndPrefillsFromIt) {
    FakeShell shell;
    shell.Accept({640, 480, 0.25});
    ASSERT_NE(shell.state.lattice, nullptr);
    EXPECT_EQ(shell.state.lattice->rows, 640u);
    EXPECT_EQ(shell.state.lattice->cols, 480u);
    EXPECT_EQ(shell.state.probability, 0.25);
    EXPECT_EQ(shell.shows, 1);
    EXPECT_EQ(shell.MenuItems().size(), 7u);
    shell.answers.push_back(std::nullopt);
    shell.OnLatticeParams();
    EXPECT_EQ(shell.prefills.at(1), (LatticeParams{640, 480, 0.25}));
    EXPECT_EQ(shell.shows, 1);
}

// Equal parameters still give other cells because the clock hands out a new seed. The path and
// displacement belong to the old sample and go with it, while the largest-cluster flag is a
// display choice and stays.
TEST(LatticeCommands, AcceptingUnchangedValuesDrawsANewSampleAndKeepsMaxCluster) {
    FakeShell shell;
    shell.Accept(kSpanning);
    shell.OnMaxCluster();
    shell.OnPath();
    shell.OnDisplacement();
    ASSERT_EQ(shell.Flags().path && shell.Flags().displacement, true);
    const std::vector<std::int32_t> before = Values(*shell.state.lattice);
    shell.Accept(kSpanning);
    EXPECT_NE(Values(*shell.state.lattice), before);
    EXPECT_TRUE(shell.Flags().maxCluster);
    EXPECT_FALSE(shell.Flags().path);
    EXPECT_FALSE(shell.Flags().displacement);
    EXPECT_EQ(shell.state.path, nullptr);
    EXPECT_EQ(shell.state.displacement, nullptr);
}

TEST(LatticeCommands, PathOnAndOffDiscardsThePathAtTheRedraw) {
    FakeShell shell;
    shell.Accept(kSpanning);
    shell.OnPath();
    EXPECT_TRUE(shell.Flags().path);
    ASSERT_NE(shell.state.path, nullptr);
    EXPECT_EQ(shell.MenuItems().size(), 8u);
    shell.OnNewPath();
    EXPECT_TRUE(shell.Flags().path);
    EXPECT_NE(shell.state.path, nullptr);
    shell.OnPath();
    EXPECT_FALSE(shell.Flags().path);
    EXPECT_EQ(shell.state.path, nullptr);
    // One redraw each for the new lattice, path on, new path and path off.
    EXPECT_EQ(shell.shows, 4);
    EXPECT_TRUE(shell.messages.empty());
}

// Both commands need a spanning cluster. Each adds one message and leaves its flag off, and the
// single redraw counted is the one from accepting the lattice.
TEST(LatticeCommands, NoSpanReportsOnceAndRedrawsNothing) {
    FakeShell shell;
    shell.Accept(kNotSpanning);
    shell.OnPath();
    EXPECT_EQ(shell.messages, std::vector<std::string>{std::string(kPathNotFound)});
    shell.OnDisplacement();
    EXPECT_EQ(shell.messages.size(), 2u);
    EXPECT_EQ(shell.shows, 1);
    EXPECT_FALSE(shell.Flags().path);
    EXPECT_FALSE(shell.Flags().displacement);
    EXPECT_EQ(shell.state.displacement, nullptr);
}

TEST(LatticeCommands, DisplacementOffKeepsTheGridAndOnRunsANewOne) {
    FakeShell shell;
    shell.Accept(kSpanning);
    shell.OnDisplacement();
    ASSERT_TRUE(shell.Flags().displacement);
    // Kept only to compare addresses; the grid behind it may be gone after the third command.
    const Matrix* first = shell.state.displacement.get();
    shell.OnDisplacement();
    EXPECT_FALSE(shell.Flags().displacement);
    EXPECT_EQ(shell.state.displacement.get(), first);
    // Read after switching off, so that only the draw made by switching on again is measured.
    const std::uint32_t generator = shell.state.random.state;
    shell.OnDisplacement();
    EXPECT_TRUE(shell.Flags().displacement);
    // A new inlet was drawn for the new run.
    EXPECT_NE(shell.state.random.state, generator);
    // Only presence is checked, since a new grid may be given the address of the old one.
    EXPECT_NE(shell.state.displacement.get(), nullptr);
    EXPECT_EQ(shell.shows, 4);
}

TEST(LatticeCommands, AboutChangesNothing) {
    FakeShell shell;
    shell.Accept(kSpanning);
    shell.OnAbout();
    EXPECT_EQ(shell.aboutRuns, 1);
    EXPECT_EQ(shell.shows, 1);
}

// What each command does from each state it can be chosen in: the display flags before, the
// command, and the flags, redraw and new sample it gives.
struct SummaryCase {
    // Also names the test instance, so it must be unique and made of letters, digits or
    // underscores, as GoogleTest requires.
    const char* name;
    LatticeParams lattice;
    // Reached by issuing commands, so the lattice must allow it: a path or displacement needs a
    // spanning one.
    DisplayFlags before;
    int command;
    // Read only for ID_LATTICE_PARAMS; other rows leave it false.
    bool cancel;  // the parameters dialog's answer
    DisplayFlags after;
    bool redrawn;
    bool newSample;
};

class CommandSummary : public testing::TestWithParam<SummaryCase> {};

// Brings a fresh shell to the row's starting flags with real commands, so that the data behind
// each flag exists, then runs the command under test and compares redraws and cells with a
// baseline taken just before it.
TEST_P(CommandSummary, GivesItsFlagsAndRedraw) {
    const SummaryCase& c = GetParam();
    FakeShell shell;
    shell.Accept(c.lattice);
    if (c.before.maxCluster)
        shell.OnMaxCluster();
    if (c.before.path)
        shell.OnPath();
    if (c.before.displacement)
        shell.OnDisplacement();
    // A starting state that was not reached would make the rest of the row meaningless, so these
    // stop the test.
    ASSERT_EQ(shell.Flags().maxCluster, c.before.maxCluster);
    ASSERT_EQ(shell.Flags().path, c.before.path);
    ASSERT_EQ(shell.Flags().displacement, c.before.displacement);
    // Setting up has already redrawn: from kAll the count stands at 4, one for the lattice and one
    // for each flag, and "Init" takes it to 5, a difference of 1.
    const int shows = shell.shows;
    const std::vector<std::int32_t> sample = Values(*shell.state.lattice);
    if (c.command == ID_LATTICE_PARAMS) {
        shell.answers.push_back(c.cancel ? std::nullopt : std::optional(c.lattice));
    }
    // True means that the id is a command, not that anything changed: the cancelled and no-span
    // rows expect it too.
    ASSERT_TRUE(shell.OnCommand(c.command));
    EXPECT_EQ(shell.Flags().maxCluster, c.after.maxCluster);
    EXPECT_EQ(shell.Flags().path, c.after.path);
    EXPECT_EQ(shell.Flags().displacement, c.after.displacement);
    EXPECT_EQ(shell.shows - shows, c.redrawn ? 1 : 0);
    EXPECT_EQ(Values(*shell.state.lattice) != sample, c.newSample);
}

// The values are in the order largest cluster, path, displacement.
constexpr DisplayFlags kOff{};
constexpr DisplayFlags kAll{true, true, true};
constexpr DisplayFlags kMax{true, false, false};
constexpr DisplayFlags kPath{false, true, false};
constexpr DisplayFlags kDisp{false, false, true};

// Rows that start from kAll show which flags a command leaves alone. A new sample drops path and
// displacement but keeps the largest cluster, and a refused or cancelled command returns its
// starting flags without a redraw.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandSummary,
    testing::Values(
        SummaryCase{"ParamsAccepted", kSpanning, kAll, ID_LATTICE_PARAMS, false, kMax, true, true},
        SummaryCase{"ParamsCancelled", kSpanning, kAll, ID_LATTICE_PARAMS, true, kAll, false,
                    false},
        SummaryCase{"About", kSpanning, kAll, ID_ABOUT, false, kAll, false, false},
        SummaryCase{"Init", kSpanning, kAll, ID_LATTICE_INIT, false, kMax, true, true},
        SummaryCase{"MaxClusterOn", kSpanning, kOff, ID_MAX_CLUSTER, false, kMax, true, false},
        SummaryCase{"MaxClusterOff",
                    kSpanning,
                    kAll,
                    ID_MAX_CLUSTER,
                    false,
                    {false, true, true},
                    true,
                    false},
        SummaryCase{"PathOn", kSpanning, kOff, ID_PATH, false, kPath, true, false},
        SummaryCase{"PathOnNoSpan", kNotSpanning, kOff, ID_PATH, false, kOff, false, false},
        SummaryCase{"PathOff", kSpanning, kPath, ID_PATH, false, kOff, true, false},
        SummaryCase{"NewPath", kSpanning, kPath, ID_NEW_PATH, false, kPath, true, false},
        SummaryCase{"DisplacementOn", kSpanning, kOff, ID_DISPLACEMENT, false, kDisp, true, false},
        SummaryCase{"DisplacementOnNoSpan", kNotSpanning, kMax, ID_DISPLACEMENT, false, kMax, false,
                    false},
        SummaryCase{"DisplacementOff", kSpanning, kDisp, ID_DISPLACEMENT, false, kOff, true,
                    false}),
    [](const testing::TestParamInfo<SummaryCase>& row) { return std::string(row.param.name); });

TEST(LatticeCommands, UnknownIdIsNoCommand) {
    FakeShell shell;
    EXPECT_FALSE(shell.OnCommand(40008));
    EXPECT_FALSE(shell.OnCommand(0));
}

// Requests the machine cannot hold are refused before the old lattice goes.
TEST(LatticeCommands, TooManyCellsIsRefusedAndTheOldLatticeKept) {
    FakeShell shell;
    shell.Accept(kSpanning);
    shell.OnPath();
    const Matrix* lattice = shell.state.lattice.get();
    // The product is about 4.29e18 and has to be formed in 64 bits. Cut to 32 bits it would be
    // 3294967297, which is below the limit of 4294967295 and would be let through.
    shell.Accept({999999999, 4294967295u, 0.5});
    EXPECT_EQ(shell.messages,
              std::vector<std::string>{"Решетка 999999999 × 4294967295 слишком велика: в ней "
                                       "больше 4294967295 клеток."});
    EXPECT_EQ(shell.state.lattice.get(), lattice);
    EXPECT_TRUE(shell.Flags().path);
    // The two redraws are from the first lattice and its path; the refusal adds none.
    EXPECT_EQ(shell.shows, 2);
}

TEST(LatticeCommands, MoreThanTheMemoryAvailableIsRefusedAndTheOldLatticeKept) {
    FakeShell shell;
    shell.Accept(kSpanning);
    const Matrix* lattice = shell.state.lattice.get();
    // 100 × 100 cells need 120000 bytes; the 60 × 60 lattice held gives back 28800.
    shell.memory = 120000 - 28800 - 1;
    // 91199 bytes available and 28800 given back make 119999, one byte short.
    shell.Accept({100, 100, 0.5});
    EXPECT_EQ(shell.messages,
              std::vector<std::string>{"Недостаточно памяти для решетки 100 × 100."});
    EXPECT_EQ(shell.state.lattice.get(), lattice);
    // Now 91200 + 28800 = 120000, exactly the need, which must be enough. The old lattice is still
    // held after the refusal, so its share still counts.
    shell.memory += 1;
    shell.Accept({100, 100, 0.5});
    EXPECT_EQ(shell.state.lattice->rows, 100u);
    EXPECT_EQ(shell.messages.size(), 1u);
}

TEST(LatticeCommands, PictureThatCannotBeHadIsRefusedAndTheOldLatticeKept) {
    FakeShell shell;
    shell.Accept(kSpanning);
    shell.imageAvailable = false;
    const Matrix* lattice = shell.state.lattice.get();
    // 4200000000 cells stay below the cell limit, and at 12 bytes each they need 50.4 GB, well
    // within the 2^40 bytes the fake reports. Only the refusal of ReserveImage is left to stop the
    // command.
    shell.Accept({70000, 60000, 0.5});
    EXPECT_EQ(shell.messages, std::vector<std::string>{
                                  "Недостаточно памяти для изображения решетки 70000 × 60000."});
    EXPECT_EQ(shell.state.lattice.get(), lattice);
}

// The fake reports 2^40 bytes available, so the check made in advance passes and the real
// allocation is what fails. By then the old lattice has been released, so the command must end in
// the empty state, with colours, path and picture gone too.
TEST(LatticeCommands, MemoryRunningOutAfterTheReleaseLeavesNoLattice) {
    if (test::kSanitized) {
        GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
    }
    if (!test::kAddressSpaceLimits) {
        GTEST_SKIP() << test::kNoAddressSpaceLimits;
    }
    FakeShell shell;
    shell.Accept(kSpanning);
    shell.OnPath();
    {
        // 40000 × 40000 cells need 6.4 GB: more than the limit leaves.
        const test::AddressSpaceLimit limit(std::uint64_t{2} << 30);
        shell.Accept({40000, 40000, 0.5});
    }
    EXPECT_EQ(shell.state.lattice, nullptr);
    EXPECT_EQ(shell.state.colours, nullptr);
    EXPECT_EQ(shell.state.path, nullptr);
    EXPECT_FALSE(shell.Flags().path);
    EXPECT_EQ(shell.discards, 1);
    EXPECT_EQ(shell.messages,
              std::vector<std::string>{"Недостаточно памяти для решетки 40000 × 40000."});
    // Back to the menu of a shell that has no lattice, as at the start.
    EXPECT_EQ(shell.MenuItems().size(), 3u);
}

}  // namespace
}  // namespace feldorin
