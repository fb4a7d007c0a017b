// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/replay_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "model/displacement/displacement.h"
#include "model/path/inlet.h"
#include "model/path/path.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

// Builds a 30 by 20 lattice that has a path and a displacement, then composes frames of two
// replays over it: the invasion, which adds displaced cells one at a time, and the path wave,
// which spreads front by front. Both start at an inlet and must end on exactly the picture that
// ComposeImage, or ComposeImageWith for another colour table, gives of the same state. Pictures
// have no slack, so cell (x, y) is word y * kX + x.
constexpr std::uint32_t kX = 30;
constexpr std::uint32_t kY = 20;

// The first spanning lattice of a few seeds with its path and displacement, and the
// displacement's inlet.
SimulationState SpanningState() {
    // The loop has no upper bound, so the sides and 0.62 must be values for which some seed gives
    // a path. FindNewPath also leaves that path in the state, where the tests read it.
    for (std::uint32_t seed = 1;; ++seed) {
        SimulationState s = test::RandomState(kX, kY, 0.62, seed);
        if (FindNewPath(s)) {
            return s;
        }
    }
}

struct Scene {
    SimulationState state = SpanningState();
    Cell inlet;
    Scene() {
        // The inlet is drawn from a copy, so state.random has not moved when InitDisplacement uses
        // it. Copying after that call would start from a different point in the random sequence.
        RandomSource copy = state.random;
        inlet = {0, DrawInlet(copy, *state.lattice, state.maxLabel)};
        InitDisplacement(state);
    }
};

std::vector<std::uint32_t> Picture(const SimulationState& s, DisplayFlags flags) {
    std::vector<std::uint32_t> p(kX * kY);
    ComposeImage(s, flags, p.data(), kX);
    return p;
}

class ReplayFrames : public ::testing::TestWithParam<bool> {};

TEST_P(ReplayFrames, InvasionFramesGrowFromTheInletToTheWindowsPicture) {
    const Scene scene;
    // The displacement flag is off, yet the last frame must equal a picture with it on: the replay
    // itself supplies that layer.
    const DisplayFlags flags{GetParam(), true, false};
    const InvasionReplay replay = ReplayInvasion(*scene.state.displacement, scene.inlet);
    const std::size_t frames = InvasionFrames(replay);
    ASSERT_GT(frames, 3u);
    std::vector<std::uint32_t> p(kX * kY);
    const std::vector<std::uint32_t> base = Picture(scene.state, {flags.maxCluster, false, false});
    // Captures p by reference, so each call reads the frame composed last.
    const auto word = [&](Cell c) { return p[std::size_t(c.y) * kX + std::size_t(c.x)]; };

    ComposeInvasionFrame(scene.state, flags, replay, 0, p.data(), kX);
    std::size_t blue = 0;
    for (std::size_t at = 0; at < p.size(); ++at) {
        blue += p[at] == kDisplacedColour;
    }
    EXPECT_EQ(blue, 1u);
    EXPECT_EQ(word(scene.inlet), kDisplacedColour);

    const std::size_t middle = frames / 2;
    ComposeInvasionFrame(scene.state, flags, replay, middle, p.data(), kX);
    // Frame k shows order[0] to order[k], which is k + 1 cells: frame 0 has one and frame 3 has
    // four. Path cells are skipped because the path is painted over the displacement.
    for (std::size_t k = 0; k < replay.order.size(); ++k) {
        const Cell c = replay.order[k];
        const bool onPath = word(c) == kPathColour;
        if (!onPath) {
            EXPECT_EQ(word(c) == kDisplacedColour, k <= middle) << k;
        }
    }
    // A trapped cell changes colour from the frame of its step onward. Before that it must still
    // match base, which has neither path nor displacement.
    for (const TrappedCell& t : replay.trapped) {
        if (word(t.cell) != kPathColour) {
            EXPECT_EQ(word(t.cell), t.step <= middle
                                        ? kTrappedColour
                                        : base[std::size_t(t.cell.y) * kX + std::size_t(t.cell.x)]);
        }
    }

    ComposeInvasionFrame(scene.state, flags, replay, frames - 1, p.data(), kX);
    EXPECT_EQ(p, Picture(scene.state, {flags.maxCluster, true, true}));
}

TEST_P(ReplayFrames, PathWaveFramesSpreadFromTheInletToThePath) {
    const Scene scene;
    const DisplayFlags flags{GetParam(), false, true};
    const CellPath& path = *scene.state.path;
    // The path is stored with its inlet end last, so the wave starts from the last element.
    const PathWaveReplay wave =
        ReplayPathWave(*scene.state.lattice, scene.state.maxLabel, path[path.Size() - 1]);
    const std::size_t frames = PathWaveFrames(wave);
    // One frame for each path cell's worth of fronts, plus a final one for the finished picture: a
    // path of 40 cells gives 41 frames, numbered 0 to 40.
    ASSERT_EQ(frames, path.Size() + 1);
    std::vector<std::uint32_t> p(kX * kY);
    const std::vector<std::uint32_t> base = Picture(scene.state, {flags.maxCluster, false, true});

    ComposePathWaveFrame(scene.state, flags, wave, 0, p.data(), kX);
    std::vector<std::uint32_t> expected = base;
    const Cell inlet = path[path.Size() - 1];
    expected[std::size_t(inlet.y) * kX + std::size_t(inlet.x)] = kFrontColour;
    EXPECT_EQ(p, expected);

    const std::size_t middle = frames / 2;
    ComposePathWaveFrame(scene.state, flags, wave, middle, p.data(), kX);
    expected = base;
    // Front k occupies cells frontStart[k] up to but not including frontStart[k + 1]. If
    // frontStart began 0, 1, 4, frame 1 would show cell 0 in kWaveColour and cells 1 to 3 in
    // kFrontColour.
    for (std::size_t at = 0; at < wave.frontStart[middle + 1]; ++at) {
        const Cell c = wave.cells[at];
        expected[std::size_t(c.y) * kX + std::size_t(c.x)] =
            at >= wave.frontStart[middle] ? kFrontColour : kWaveColour;
    }
    EXPECT_EQ(p, expected);

    ComposePathWaveFrame(scene.state, flags, wave, frames - 1, p.data(), kX);
    EXPECT_EQ(p, Picture(scene.state, {flags.maxCluster, true, true}));
}

INSTANTIATE_TEST_SUITE_P(MaxClusterOffAndOn, ReplayFrames, ::testing::Bool());

// Every frame of a replay given other colours for the clusters: the same frame in the labels' own
// colours with those colours under it and the path's front in its own colour, and the last frame
// the window's picture in them.
class ReplayInOtherColours : public ::testing::TestWithParam<bool> {};

TEST_P(ReplayInOtherColours, PaintsTheClustersInThemAndEndsOnTheirPicture) {
    const bool invasion = GetParam();
    Scene scene;
    // The labels' own colours all one word that no replay layer uses, so that every pixel of a
    // frame in them tells whether a replay layer lies there.
    constexpr std::uint32_t kOwn = 0x00123456;
    std::fill(scene.state.colours->begin(), scene.state.colours->end(), kOwn);
    std::vector<std::uint32_t> other(scene.state.colours->Size());
    for (std::size_t k = 0; k < other.size(); ++k) {
        // Greys from 0x00141414 to 0x00DBDBDB, repeating after 200 labels. None can equal
        // kEmptyColour, or kOwn, whose channels differ.
        other[k] = 0x00010101u * std::uint32_t(k % 200 + 20);
    }
    const SimulationState& s = scene.state;
    const CellPath& path = *s.path;
    const InvasionReplay replay = ReplayInvasion(*s.displacement, scene.inlet);
    const PathWaveReplay wave = ReplayPathWave(*s.lattice, s.maxLabel, path[path.Size() - 1]);
    // The largest-cluster flag stays off, because its fixed green would hide the colour table
    // under test.
    const DisplayFlags flags{false, true, true};
    const std::size_t frames = invasion ? InvasionFrames(replay) : PathWaveFrames(wave);
    const auto frame = [&](std::size_t k, const std::uint32_t* colours) {
        std::vector<std::uint32_t> p(kX * kY);
        if (invasion) {
            ComposeInvasionFrame(s, flags, replay, k, p.data(), kX, 0, colours);
        } else {
            ComposePathWaveFrame(s, flags, wave, k, p.data(), kX, 0, colours);
        }
        return p;
    };
    std::vector<std::uint32_t> under(kX * kY);
    ComposeImageWith(s, {}, other.data(), under.data(), kX);
    // The final frame is left out and compared whole below; frames - 2 is the last one still
    // showing the replay in progress.
    for (const std::size_t k : {std::size_t{0}, frames / 2, frames - 2}) {
        const std::vector<std::uint32_t> own = frame(k, nullptr);
        const std::vector<std::uint32_t> theirs = frame(k, other.data());
        for (std::size_t at = 0; at < own.size(); ++at) {
            const bool clusterShows = own[at] == kOwn || own[at] == kEmptyColour;
            const bool front = !invasion && own[at] == kFrontColour;
            ASSERT_EQ(theirs[at], clusterShows ? under[at]
                                  : front      ? kCalmFrontColour
                                               : own[at])
                << k << " " << at;
        }
    }
    std::vector<std::uint32_t> last(kX * kY);
    ComposeImageWith(s, flags, other.data(), last.data(), kX);
    EXPECT_EQ(frame(frames - 1, other.data()), last);
    // Some cluster must remain visible under the layers, otherwise the equality above would hold
    // whatever table was passed.
    EXPECT_NE(frame(frames - 1, nullptr), last);
}

INSTANTIATE_TEST_SUITE_P(InvasionAndPathWave, ReplayInOtherColours, ::testing::Bool());

}  // namespace
}  // namespace feldorin
