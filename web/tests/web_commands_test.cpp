// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/src/web_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/lattice/lattice.h"
#include "picture/compose_image.h"
#include "res/resource_ids.h"

namespace feldorin {
namespace {

// Drives CWebCommands as the page does: menu ids and dialog answers go in, and the outcome, state,
// flags, ops and picture are checked. The lattices are drawn from fixed seeds, so two objects
// given the same commands can be compared cell for cell. The Restore cases set an object fed with
// a record against the one that took the commands. The refusal tests take a copy of the state
// first and expect to find it unchanged.
constexpr LatticeParams kSpanning{60, 60, 0.75};
// At this P and kSeed no path is found, so the path and displacement commands have nothing to
// show.
constexpr LatticeParams kNotSpanning{60, 60, 0.2};
constexpr std::uint32_t kSeed = 20261221;

// A lattice made through the dialog's round trip, then drawn again from a known seed.
void MakeLattice(CWebCommands& web, LatticeParams params, std::uint32_t seed = kSeed) {
    // The parameters go first: AcceptSeed without a lattice draws nothing.
    web.AcceptParams(params);
    web.AcceptSeed(seed);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(web.Seed(), seed);
}

// Returns a copy, so that labels taken before a command can be compared with those after it.
// Requires a lattice.
std::vector<std::int32_t> Labels(const CWebCommands& web) {
    const Matrix& lattice = *web.State().lattice;
    return {lattice.begin(), lattice.end()};
}

TEST(WebCommands, TheParametersDialogIsARoundTripPrefilledByTheWindowsRule) {
    CWebCommands web;
    // Choosing the menu item only asks the page to open the dialog. No lattice exists until
    // AcceptParams brings the answer, and from then on the prefill is the present lattice's
    // parameters instead of the defaults.
    const WebOutcome asked = web.Command(ID_LATTICE_PARAMS);
    ASSERT_TRUE(asked.paramsPrefill.has_value());
    EXPECT_EQ(*asked.paramsPrefill, kDefaultParams);
    EXPECT_FALSE(asked.pictureChanged);
    EXPECT_EQ(web.State().lattice, nullptr);
    EXPECT_TRUE(web.Picture().empty());

    const WebOutcome made = web.AcceptParams({80, 50, 0.25});
    EXPECT_TRUE(made.pictureChanged);
    EXPECT_FALSE(made.paramsPrefill.has_value());
    EXPECT_EQ(web.PictureX(), 80u);
    EXPECT_EQ(web.PictureY(), 50u);
    EXPECT_EQ(web.Picture().size(), 80u * 50u);
    EXPECT_EQ(web.Command(ID_LATTICE_PARAMS).paramsPrefill, (LatticeParams{80, 50, 0.25}));
}

TEST(WebCommands, ThePictureIsTheComposedOneWithOpaquePixels) {
    CWebCommands web;
    MakeLattice(web, {70, 55, 0.75});
    web.Command(ID_PATH);
    web.Command(ID_DISPLACEMENT);
    std::vector<std::uint32_t> expected(70 * 55);
    // The expected pixels come from the reference composer over the same state and flags, with
    // both layers on.
    ComposeImageReference(web.State(), web.Flags(), expected.data(), 70, kOpaque);
    EXPECT_EQ(web.Picture(), expected);
    // Bytes R, G, B, A in memory: the path's red word 0x000000FF reads R = 255.
    const CellPath& path = *web.State().path;
    const Cell inlet = *path.begin();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(web.Picture().data());
    // Four bytes to a cell: a cell at x 2, y 3 is word 3 * 70 + 2 = 212 and starts at byte 848.
    const auto at = static_cast<std::size_t>(4 * (inlet.y * 70 + inlet.x));
    EXPECT_EQ(bytes[at], 255);
    EXPECT_EQ(bytes[at + 1], 0);
    EXPECT_EQ(bytes[at + 3], 255);
}

TEST(WebCommands, AboutAndThePathNotFoundReportComeBackToThePage) {
    CWebCommands web;
    EXPECT_TRUE(web.Command(ID_ABOUT).about);
    MakeLattice(web, kNotSpanning);
    const WebOutcome path = web.Command(ID_PATH);
    ASSERT_EQ(path.messages.size(), 1u);
    EXPECT_EQ(path.messages[0].text, kPathNotFound);
    EXPECT_EQ(path.messages[0].kind, ReportKind::PathNotFound);
    EXPECT_FALSE(path.pictureChanged);
    EXPECT_FALSE(web.Flags().path);
    // The report belongs to the command that caused it; the next command's outcome must not carry
    // it again.
    EXPECT_TRUE(web.Command(ID_LATTICE_INIT).messages.empty());
}

// Without a lattice these commands, and ids 0 and 12345, must be refused quietly: no message and
// no change of picture, rather than an error.
TEST(WebCommands, OnlyWhatTheMenuShowsCanBeChosen) {
    CWebCommands web;
    for (const int id :
         {ID_LATTICE_INIT, ID_MAX_CLUSTER, ID_PATH, ID_NEW_PATH, ID_DISPLACEMENT, 0, 12345}) {
        const WebOutcome outcome = web.Command(id);
        EXPECT_FALSE(outcome.pictureChanged) << id;
        EXPECT_TRUE(outcome.messages.empty()) << id;
    }
    EXPECT_EQ(web.State().lattice, nullptr);
    MakeLattice(web, kSpanning);
    // "Найти новый путь" only while a path is shown: it would draw one otherwise.
    EXPECT_FALSE(web.Command(ID_NEW_PATH).pictureChanged);
    EXPECT_TRUE(web.Ops().empty());
    web.Command(ID_PATH);
    EXPECT_TRUE(web.Command(ID_NEW_PATH).pictureChanged);
    // Both the path and the new path are recorded, since a replay needs the two ops to arrive at
    // the same path.
    EXPECT_EQ(web.Ops().size(), 2u);
}

TEST(WebCommands, ALatticeTooLargeIsRefusedAndTheOldOneKept) {
    CWebCommands web;
    MakeLattice(web, kSpanning);
    const std::vector<std::int32_t> before = Labels(web);
    // The largest sizes pass the range limits, so the refusal comes from the lattice being too
    // large to make. The old labels and the 60 * 60 picture must survive the attempt.
    const WebOutcome refused = web.AcceptParams({kMaxSizeX, kMaxSizeY, 0.5});
    ASSERT_EQ(refused.messages.size(), 1u);
    EXPECT_NE(refused.messages[0].text.find("слишком велика"), std::string::npos);
    EXPECT_FALSE(refused.pictureChanged);
    EXPECT_EQ(Labels(web), before);
    EXPECT_EQ(web.Picture().size(), 60u * 60u);
}

TEST(WebCommands, TheSeedDialogIsPrefilledWithTheSeedAndRedrawsFromTheOneGiven) {
    CWebCommands web;
    EXPECT_FALSE(web.SeedDialog().seedPrefill.has_value());
    // A seed alone cannot draw: without a lattice there is no size or P to use it with.
    EXPECT_FALSE(web.AcceptSeed(5).pictureChanged);
    EXPECT_EQ(web.State().lattice, nullptr);
    MakeLattice(web, kSpanning, 5);
    EXPECT_EQ(web.SeedDialog().seedPrefill, 5u);
    const std::vector<std::int32_t> five = Labels(web);
    web.AcceptSeed(6);
    EXPECT_NE(Labels(web), five);
    web.AcceptSeed(5);
    // Going back to 5 gives the first labels again, so a lattice depends on its seed and not on
    // what was drawn before it.
    EXPECT_EQ(Labels(web), five);
}

// The commands the window took, from a lattice of kSpanning: what a record then replays.
struct RestoreCase {
    // Becomes part of the test's name, so it must be unique and hold no spaces or punctuation.
    const char* name;
    std::vector<int> commands;
};

class Restore : public testing::TestWithParam<RestoreCase> {};

// Compares everything the page can see of two objects, down to the menu items and the command line
// of the record. Both need a lattice, as Labels reads it unchecked.
void ExpectSameAs(const CWebCommands& restored, const CWebCommands& original) {
    EXPECT_EQ(restored.Seed(), original.Seed());
    EXPECT_EQ(restored.Ops(), original.Ops());
    EXPECT_EQ(restored.Flags().maxCluster, original.Flags().maxCluster);
    EXPECT_EQ(restored.Flags().path, original.Flags().path);
    EXPECT_EQ(restored.Flags().displacement, original.Flags().displacement);
    EXPECT_EQ(Labels(restored), Labels(original));
    EXPECT_EQ(restored.Picture(), original.Picture());
    EXPECT_EQ(restored.MenuItems(), original.MenuItems());
    EXPECT_EQ(RenderCommandLine(restored.Record(3)).text,
              RenderCommandLine(original.Record(3)).text);
}

TEST_P(Restore, GivesTheStateAndPictureOfTheWindowThatMadeTheRecord) {
    CWebCommands original;
    MakeLattice(original, kSpanning);
    for (const int id : GetParam().commands) {
        original.Command(id);
    }
    // Taken after the last command, so it holds the ops together with the layers left on show.
    const PictureRecord record = original.Record(1);

    CWebCommands fresh;
    const WebOutcome outcome = fresh.Restore(record);
    EXPECT_TRUE(outcome.pictureChanged);
    EXPECT_TRUE(outcome.messages.empty());
    ExpectSameAs(fresh, original);

    // A worker that held another lattice with every layer on gives the same.
    CWebCommands used;
    // Size, P and seed all differ from the record's, so anything left over from this lattice would
    // show in the comparison.
    MakeLattice(used, {90, 70, 0.8}, 3);
    used.Command(ID_MAX_CLUSTER);
    used.Command(ID_PATH);
    used.Command(ID_DISPLACEMENT);
    used.Restore(record);
    ExpectSameAs(used, original);
}

// ID_PATH shows and hides in turn. In EverythingTwice the path goes on, off and on again before
// ID_NEW_PATH, which does something only while a path is shown.
INSTANTIATE_TEST_SUITE_P(
    Table, Restore,
    testing::Values(
        RestoreCase{"LatticeAlone", {}}, RestoreCase{"Path", {ID_PATH}},
        RestoreCase{"NewPaths", {ID_PATH, ID_NEW_PATH, ID_NEW_PATH}},
        RestoreCase{"Displacement", {ID_DISPLACEMENT}},
        RestoreCase{"PathThenDisplacement", {ID_PATH, ID_DISPLACEMENT}},
        RestoreCase{"DisplacementAgain", {ID_DISPLACEMENT, ID_DISPLACEMENT, ID_DISPLACEMENT}},
        RestoreCase{"HiddenPathBeforeDisplacement", {ID_PATH, ID_PATH, ID_DISPLACEMENT}},
        RestoreCase{"HiddenDisplacement", {ID_DISPLACEMENT, ID_PATH, ID_DISPLACEMENT}},
        RestoreCase{"MaxClusterOnAndOff", {ID_MAX_CLUSTER, ID_PATH, ID_MAX_CLUSTER}},
        RestoreCase{"EverythingTwice",
                    {ID_MAX_CLUSTER, ID_PATH, ID_DISPLACEMENT, ID_PATH, ID_PATH, ID_NEW_PATH,
                     ID_DISPLACEMENT, ID_DISPLACEMENT}}),
    [](const testing::TestParamInfo<RestoreCase>& row) { return std::string(row.param.name); });

TEST(WebCommands, ARestoreOfASizeTooLargeIsRefusedAndLeavesTheStateAsItWas) {
    CWebCommands web;
    MakeLattice(web, kSpanning);
    web.Command(ID_PATH);
    const std::vector<std::uint32_t> picture = web.Picture();
    const std::vector<RecordedOp> ops = web.Ops();
    // Asks for a seed, ops and layers that differ from the present ones, so a record applied in
    // part before the refusal would be caught by the checks below.
    const PictureRecord record{{kMaxSizeX, kMaxSizeY, 0.5},
                               7,
                               {RecordedOp::Path, RecordedOp::Displacement},
                               {true, true, true},
                               1};
    const WebOutcome outcome = web.Restore(record);
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_NE(outcome.messages[0].text.find("слишком велика"), std::string::npos);
    EXPECT_EQ(web.Ops(), ops);
    EXPECT_EQ(web.Seed(), kSeed);
    EXPECT_FALSE(web.Flags().maxCluster);
    EXPECT_FALSE(web.Flags().displacement);
    EXPECT_EQ(web.Picture(), picture);
}

TEST(WebCommands, ARestoredLayerWhoseOpFoundNothingStaysOff) {
    CWebCommands web;
    PictureRecord record{
        kNotSpanning, kSeed, {RecordedOp::Path, RecordedOp::Displacement}, {true, true, true}, 1};
    const WebOutcome outcome = web.Restore(record);
    // Each op asks once whether the lattice spans, as the window's commands do.
    ASSERT_EQ(outcome.messages.size(), 2u);
    EXPECT_EQ(outcome.messages[0].text, kPathNotFound);
    // The largest cluster needs no op to have succeeded, so its flag is taken from the record as
    // it stands. The path and displacement flags are not, and an op that found nothing is not
    // recorded.
    EXPECT_TRUE(web.Flags().maxCluster);
    EXPECT_FALSE(web.Flags().path);
    EXPECT_FALSE(web.Flags().displacement);
    EXPECT_TRUE(web.Ops().empty());
}

}  // namespace
}  // namespace feldorin
