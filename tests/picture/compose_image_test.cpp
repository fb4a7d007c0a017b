// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/compose_image.h"

#include <gtest/gtest.h>

#include <new>
#include <random>
#include <vector>

#include "model/lattice/lattice.h"
#include "model/path/path.h"
#include "tests/model/lattice_text.h"

namespace feldorin {
namespace {

using test::StateFromText;

// A state drawn as text with a colour per label (label v gets 0x00v0v0v0) and an optional path
// and displacement grid.
SimulationState Fixture() {
    SimulationState s = StateFromText({
        "##..#",
        "#..##",
        "..#..",
    });
    const std::int32_t labels = 4;  // room for every label the fixture can have
    s.colours = std::make_unique<ColourTable>(labels);
    for (std::int32_t k = 0; k < labels; ++k) {
        const auto v = static_cast<std::uint32_t>(k + 2);
        (*s.colours)[std::size_t(k)] = v << 4 | v << 12 | v << 20;
    }
    return s;
}

std::uint32_t ColourOf(const SimulationState& s, std::int32_t x, std::int32_t y) {
    const std::int32_t v = s.lattice->Element(x, y);
    return v == 0 ? kEmptyColour : (*s.colours)[std::size_t(v - 2)];
}

std::vector<std::uint32_t> Compose(const SimulationState& s, DisplayFlags flags, std::size_t stride,
                                   std::uint32_t fill = 0) {
    std::vector<std::uint32_t> pixels(stride * s.lattice->cols, 0xDEADBEEF);
    ComposeImage(s, flags, pixels.data(), stride, fill);
    return pixels;
}

TEST(ComposeImage, BaseLayerShowsEachClusterInItsColour) {
    const SimulationState s = Fixture();
    const std::vector<std::uint32_t> p = Compose(s, {}, 7);
    for (std::int32_t y = 0; y < 3; ++y) {
        for (std::int32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(p[std::size_t(y) * 7 + std::size_t(x)], ColourOf(s, x, y)) << x << ',' << y;
        }
        // The stride's slack is left alone.
        EXPECT_EQ(p[std::size_t(y) * 7 + 5], 0xDEADBEEFu);
    }
    EXPECT_EQ(p[0], p[1]);  // (0,0) and (1,0): one cluster
    EXPECT_EQ(p[2], kEmptyColour);
}

TEST(ComposeImage, MaxClusterShowsOnlyTheLargestInGreen) {
    SimulationState s = Fixture();
    const std::vector<std::uint32_t> p = Compose(s, {true, false, false}, 5);
    for (std::int32_t y = 0; y < 3; ++y) {
        for (std::int32_t x = 0; x < 5; ++x) {
            const bool largest = s.lattice->Element(x, y) == s.maxLabel;
            EXPECT_EQ(p[std::size_t(y) * 5 + std::size_t(x)],
                      largest ? kMaxClusterColour : kEmptyColour);
        }
    }
}

TEST(ComposeImage, MaxClusterWithoutAClusterOfTwoIsAllBlack) {
    SimulationState s = StateFromText({
        "#.#",
        "...",
        ".#.",
    });
    ASSERT_EQ(s.maxLabel, 0);
    for (const std::uint32_t pixel : Compose(s, {true, false, false}, 3)) {
        EXPECT_EQ(pixel, kEmptyColour);
    }
}

TEST(ComposeImage, PathOverDisplacementOverBase) {
    SimulationState s = Fixture();
    s.displacement = std::make_unique<Matrix>(5, 3);
    for (std::int32_t& v : *s.displacement)
        v = 0;
    s.displacement->Element(0, 0) = 2;  // displaced
    s.displacement->Element(1, 0) = 2;  // displaced and on the path
    s.displacement->Element(0, 1) = 1;  // defending
    s.path = std::make_unique<CellPath>(2);
    (*s.path)[0] = {1, 0};
    (*s.path)[1] = {4, 1};
    const std::vector<std::uint32_t> p = Compose(s, {true, true, true}, 5, 0xFF000000u);
    EXPECT_EQ(p[0], kDisplacedColour | 0xFF000000u);
    EXPECT_EQ(p[1], kPathColour | 0xFF000000u);
    EXPECT_EQ(p[1 * 5 + 4], kPathColour | 0xFF000000u);
    EXPECT_EQ(p[1 * 5 + 0], kMaxClusterColour | 0xFF000000u);  // still defending: green
    EXPECT_EQ(p[2 * 5 + 0], kEmptyColour | 0xFF000000u);
    // With the layers off the same state shows only its base.
    const std::vector<std::uint32_t> base = Compose(s, {}, 5);
    EXPECT_EQ(base[0], ColourOf(s, 0, 0));
    EXPECT_EQ(base[1], ColourOf(s, 1, 0));
}

TEST(ComposeImage, FixedColoursAreTheirChannels) {
    EXPECT_EQ(kMaxClusterColour, 0x00009600u);  // green 150
    EXPECT_EQ(kDisplacedColour, 0x00960000u);   // blue 150
    EXPECT_EQ(kPathColour, 0x000000FFu);        // red 255
    EXPECT_EQ(kEmptyColour, 0u);
}

// A picture buffer whose rows start on cache lines when the stride allows it, as the window's do.
struct Buffer {
    explicit Buffer(std::size_t words)
        : size(words),
          data(static_cast<std::uint32_t*>(::operator new[](words * 4, std::align_val_t{64}))) {
        std::fill_n(data, words, 0xDEADBEEFu);
    }
    ~Buffer() { ::operator delete[](data, std::align_val_t{64}); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    std::vector<std::uint32_t> Words() const { return {data, data + size}; }
    std::size_t size;
    std::uint32_t* data;
};

// The fast composition against the layer-by-layer reference on random lattices whose sides are
// and are not multiples of the tiles, with strides that do and do not allow streaming stores.
TEST(ComposeImage, MatchesTheReferenceOnRandomStates) {
    std::mt19937 draw(7);
    const std::uint32_t sides[][2] = {{1, 1},    {5, 3},    {16, 64}, {17, 65},  {50, 50},
                                      {64, 130}, {31, 200}, {100, 7}, {129, 129}};
    int seed = 1;
    for (const auto& side : sides) {
        for (const double p : {0.0, 0.3, 0.65, 1.0}) {
            SimulationState s = test::RandomState(side[0], side[1], p, std::uint32_t(seed++));
            const bool spans = s.maxLabel != 0 && FindNewPath(s);
            s.displacement = std::make_unique<Matrix>(side[0], side[1]);
            for (std::int32_t& v : *s.displacement)
                v = std::int32_t(draw() % 3);
            for (const std::size_t slack : {0u, 3u, 16u - side[0] % 16}) {
                const std::size_t stride = side[0] + slack;
                for (int bits = 0; bits < 8; ++bits) {
                    const DisplayFlags flags{(bits & 1) != 0, (bits & 2) != 0 && spans,
                                             (bits & 4) != 0};
                    Buffer fast(stride * side[1]);
                    Buffer reference(stride * side[1]);
                    ComposeImage(s, flags, fast.data, stride, 0xFF000000u);
                    ComposeImageReference(s, flags, reference.data, stride, 0xFF000000u);
                    ASSERT_EQ(fast.Words(), reference.Words())
                        << side[0] << " x " << side[1] << " p " << p << " stride " << stride
                        << " flags " << bits;
                }
            }
        }
    }
}

}  // namespace
}  // namespace feldorin
