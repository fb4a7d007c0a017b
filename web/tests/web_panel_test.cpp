// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/src/web_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/replay/invasion_replay.h"
#include "picture/calm_colours.h"
#include "picture/compose_image.h"
#include "res/resource_ids.h"

namespace feldorin {
namespace {

using Op = RecordedOp;
using Lines = std::vector<std::pair<std::string, std::string>>;

// A spanning lattice with a path and a displacement on show, as an address would restore it.
const PictureRecord kShown{
    {90, 60, 0.62}, 20261221, {Op::Displacement, Op::Path}, {false, true, true}};

// Commands and panel set up from one record. `web` has to be declared before `panel`: members are
// made in that order and destroyed in reverse, and the panel keeps a reference to the commands.
struct Restored {
    CWebCommands web;
    CWebPanel panel{web};
    explicit Restored(const PictureRecord& record = kShown) {
        web.Restore(record);
        // EXPECT, because a constructor cannot hold an ASSERT, which returns from the function it
        // stands in.
        EXPECT_TRUE(web.State().lattice);
    }
};

// A missing line gives "(none)" instead of failing, so the tests can also check that a line is
// gone.
std::string Line(const Lines& lines, const std::string& name) {
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&name](const auto& line) { return line.first == name; });
    return it == lines.end() ? std::string("(none)") : it->second;
}

// The picture as the window's calm colouring draws it.
std::vector<std::uint32_t> CalmPicture(const CWebCommands& web) {
    const Matrix& lattice = *web.State().lattice;
    const std::vector<std::uint32_t> calm = CalmColours(web.State());
    std::vector<std::uint32_t> picture(lattice.Size());
    ComposeImageWith(web.State(), web.Flags(), calm.data(), picture.data(), lattice.rows, kOpaque);
    return picture;
}

TEST(WebPanel, ThePictureFollowsTheColouringAndTheRecordSaysIt) {
    Restored r;
    // Copied, since Picture returns a reference to storage that later calls rewrite.
    const std::vector<std::uint32_t> program = r.web.Picture();
    EXPECT_EQ(r.panel.Picture(), program);
    EXPECT_FALSE(r.panel.Record().calmColours);
    r.panel.SetCalmColours(true);
    EXPECT_EQ(r.panel.Picture(), CalmPicture(r.web));
    // Keeps the check above from passing trivially: the two colourings must really differ on this
    // lattice.
    EXPECT_NE(r.panel.Picture(), program);
    EXPECT_TRUE(r.panel.Record().calmColours);
    // A new state is coloured by its own sizes, not the last one's.
    r.web.Probability(0.7);
    EXPECT_EQ(r.panel.Picture(), CalmPicture(r.web));
    r.panel.SetCalmColours(false);
    // Switching back takes the commands' own picture again, of the lattice at the new P.
    EXPECT_EQ(r.panel.Picture(), r.web.Picture());
}

TEST(WebPanel, TheSlidersPIsTheSameSeedsLatticeAtTheNewP) {
    Restored r;
    const WebOutcome outcome = r.web.Probability(0.55);
    EXPECT_TRUE(outcome.pictureChanged);
    CWebCommands fresh;
    // No ops and no layers: moving P keeps the seed but clears both, so this bare record describes
    // the same lattice.
    fresh.Restore({{90, 60, 0.55}, kShown.seed, {}, {}});
    EXPECT_EQ(r.web.Seed(), kShown.seed);
    EXPECT_TRUE(r.web.Ops().empty());
    EXPECT_FALSE(r.web.Flags().path || r.web.Flags().displacement);
    const Matrix& made = *r.web.State().lattice;
    const Matrix& expected = *fresh.State().lattice;
    // Compared label by label, since two lattices could look alike and still number their clusters
    // differently.
    EXPECT_TRUE(std::equal(made.begin(), made.end(), expected.begin(), expected.end()));
    EXPECT_EQ(r.web.Picture(), fresh.Picture());
    // Without a lattice there is nothing to draw anew.
    CWebCommands none;
    EXPECT_FALSE(none.Probability(0.5).pictureChanged);
    EXPECT_EQ(none.State().lattice, nullptr);
}

TEST(WebPanel, TheFiguresAreTheStatesOwnAndFollowIt) {
    Restored r;
    const SimulationState& s = r.web.State();
    const Matrix& lattice = *s.lattice;
    const Lines lines = r.panel.Figures();
    EXPECT_EQ(Line(lines, "X × Y"), "90 × 60");
    EXPECT_EQ(Line(lines, "P"), "0.62");
    EXPECT_EQ(Line(lines, "Зерно"), "20261221");
    EXPECT_EQ(Line(lines, "Кластеров"), std::to_string(s.colours->Size()));
    // Counts the cells that carry the largest cluster's label directly on the grid, independently
    // of the panel's own figures.
    const auto largest = std::count(lattice.begin(), lattice.end(), s.maxLabel);
    EXPECT_EQ(Line(lines, "Клеток в наибольшем"), std::to_string(largest));
    EXPECT_EQ(Line(lines, "Соединяет левый и правый края"), "да");
    EXPECT_EQ(Line(lines, "Длина пути"), std::to_string(s.path->Size()));
    // The displacement's counts from its grid agree with its replay's.
    const InvasionReplay replay = ReplayInvasion(*s.displacement, *r.web.DisplacementInlet());
    EXPECT_EQ(Line(lines, "Вытеснено клеток"), std::to_string(replay.order.size()));
    EXPECT_EQ(Line(lines, "Отрезано от выхода"), std::to_string(replay.trapped.size()));

    // The path hidden: its line goes; a new P: the figures are the new lattice's.
    r.web.Command(ID_PATH);
    // The figures were already made with the path on, so this passes only if the change of the
    // path flag makes them anew.
    EXPECT_EQ(Line(r.panel.Figures(), "Длина пути"), "(none)");
    EXPECT_EQ(Line(r.panel.Figures(), "Вытеснено клеток"), std::to_string(replay.order.size()));
    r.web.Probability(0.3);
    EXPECT_EQ(Line(r.panel.Figures(), "P"), "0.3");
    // A new P draws a new lattice, on which no displacement has run, so the count must go and not
    // linger from the old one.
    EXPECT_EQ(Line(r.panel.Figures(), "Вытеснено клеток"), "(none)");
    EXPECT_EQ(Line(r.panel.Figures(), "Соединяет левый и правый края"), "нет");

    CWebCommands none;
    // The temporary panel lives to the end of the full expression, long enough for the reference
    // it returns to be read.
    EXPECT_TRUE(CWebPanel(none).Figures().empty());
}

struct ReplayCase {
    const char* name;
    CWebPanel::Replay kind;
    bool calm;
};

class WebPanelReplay : public ::testing::TestWithParam<ReplayCase> {};

// In a view as large as the lattice's every cell is one pixel: the last frame is the picture on
// show, the first one is not, and a frame past the end is the last.
TEST_P(WebPanelReplay, EndsOnThePictureOnShow) {
    const ReplayCase& c = GetParam();
    Restored r;
    r.panel.SetCalmColours(c.calm);
    // The picture is taken in the colouring under test, since the replay's frames are drawn in
    // that one too.
    const std::vector<std::uint32_t> picture = r.panel.Picture();
    // A copy: Frame returns its one kept preview, and the second call below would overwrite a
    // reference.
    const CWebPanel::PreviewFrame first = r.panel.Frame(c.kind, 0, 90);
    ASSERT_EQ(first.status, CWebPanel::FrameStatus::Shown);
    EXPECT_EQ(first.scale, (PreviewScale{1, 1, 90, 60}));
    EXPECT_NE(first.pixels, picture);
    const std::size_t frames = first.frames;
    const SimulationState& s = r.web.State();
    // One frame more than there are displaced cells, or fronts of the wave. The count is worked
    // out here from a replay made apart from the panel's.
    EXPECT_EQ(
        frames,
        c.kind == CWebPanel::Replay::Invasion
            ? ReplayInvasion(*s.displacement, *r.web.DisplacementInlet()).order.size() + 1
            : ReplayPathWave(*s.lattice, s.maxLabel, (*s.path)[s.path->Size() - 1]).Fronts() + 1);
    // Past the end by six, since the last frame is frames - 1; the request must be held to that
    // one.
    const CWebPanel::PreviewFrame last = r.panel.Frame(c.kind, frames + 5, 90);
    EXPECT_EQ(last.frame, frames - 1);
    EXPECT_EQ(last.pixels, picture);
}

// Each kind runs in both colourings, because the two frame composers each take the calm colours as
// an argument of their own.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WebPanelReplay,
    ::testing::Values(ReplayCase{"invasion", CWebPanel::Replay::Invasion, false},
                      ReplayCase{"invasionCalm", CWebPanel::Replay::Invasion, true},
                      ReplayCase{"pathWave", CWebPanel::Replay::PathWave, false},
                      ReplayCase{"pathWaveCalm", CWebPanel::Replay::PathWave, true}),
    [](const ::testing::TestParamInfo<ReplayCase>& row) { return std::string(row.param.name); });

TEST(WebPanel, TheReplaysViewScalesAsTheWindowsDoes) {
    Restored r;
    const std::vector<std::uint32_t> picture = r.panel.Picture();
    // Larger than the lattice: 3 pixels a cell.
    const CWebPanel::PreviewFrame big = r.panel.Frame(CWebPanel::Replay::Invasion, 1u << 30, 300);
    // 300 / 90 leaves room for 3 whole pixels a cell, hence 270 by 180. Frame 1 << 30 is far past
    // the end, as 90 * 60 cells give at most 5401 frames, so the last frame, the picture itself,
    // is shown.
    ASSERT_EQ(big.scale, (PreviewScale{3, 1, 270, 180}));
    // Smaller: every second cell, one pixel each.
    const CWebPanel::PreviewFrame small = r.panel.Frame(CWebPanel::Replay::Invasion, 1u << 30, 50);
    // 90 cells do not fit into 50 pixels, so every second one is taken: 90 / 2 = 45 by 60 / 2 =
    // 30.
    ASSERT_EQ(small.scale, (PreviewScale{1, 2, 45, 30}));
    const std::vector<std::uint32_t> smallPixels = small.pixels;
    const CWebPanel::PreviewFrame& again =
        r.panel.Frame(CWebPanel::Replay::Invasion, 1u << 30, 300);
    // Steps of 7 and 5 share no factor with 3, so the samples fall on every position within a
    // cell's square. Pixel x 5, y 7 must be cell x 1, y 2, which is word 2 * 90 + 1 = 181.
    for (std::uint32_t y = 0; y < 180; y += 7) {
        for (std::uint32_t x = 0; x < 270; x += 5) {
            ASSERT_EQ(again.pixels[y * 270 + x], picture[y / 3 * 90 + x / 3]) << x << ", " << y;
        }
    }
    // Checked in full: pixel x 1, y 1 must be cell x 2, y 2, word 182.
    for (std::uint32_t y = 0; y < 30; ++y) {
        for (std::uint32_t x = 0; x < 45; ++x) {
            ASSERT_EQ(smallPixels[y * 45 + x], picture[2 * y * 90 + 2 * x]) << x << ", " << y;
        }
    }
}

TEST(WebPanel, ThereIsNoReplayWithoutItsLayer) {
    // The lattice of kShown without its ops, so that each layer can be switched on by a command
    // below.
    Restored r({{90, 60, 0.62}, 20261221, {}, {}});
    EXPECT_EQ(r.panel.Frame(CWebPanel::Replay::Invasion, 0, 300).status,
              CWebPanel::FrameStatus::None);
    EXPECT_EQ(r.panel.Frame(CWebPanel::Replay::PathWave, 0, 300).status,
              CWebPanel::FrameStatus::None);
    // The path found and hidden again: its wave is not on show either.
    r.web.Command(ID_PATH);
    // At this size, P and seed a path exists, so one command is enough to make its wave available.
    EXPECT_EQ(r.panel.Frame(CWebPanel::Replay::PathWave, 0, 300).status,
              CWebPanel::FrameStatus::Shown);
    r.web.Command(ID_PATH);
    // The wave made a moment ago is still kept, as hiding the path is no reason for a frame:
    // whether there is something to show is asked before the kept replay is used.
    EXPECT_EQ(r.panel.Frame(CWebPanel::Replay::PathWave, 0, 300).status,
              CWebPanel::FrameStatus::None);
    // A new lattice ends the last one's replay.
    r.web.Command(ID_DISPLACEMENT);
    EXPECT_EQ(r.panel.Frame(CWebPanel::Replay::Invasion, 0, 300).status,
              CWebPanel::FrameStatus::Shown);
    // Here the state itself changes: the new lattice has had no displacement, so there is no inlet
    // to start a replay from.
    r.web.Probability(0.65);
    EXPECT_EQ(r.panel.Frame(CWebPanel::Replay::Invasion, 0, 300).status,
              CWebPanel::FrameStatus::None);
    CWebCommands none;
    // Without a lattice the answer is None, not NoMemory: nothing was tried.
    EXPECT_EQ(CWebPanel(none).Frame(CWebPanel::Replay::Invasion, 0, 300).status,
              CWebPanel::FrameStatus::None);
}

}  // namespace
}  // namespace feldorin
