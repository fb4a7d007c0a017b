// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/image_origin.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace feldorin {
namespace {

struct AxisCase {
    std::int32_t client;
    std::uint32_t picture;
    std::int32_t origin;
};

class ImageOriginAxis : public testing::TestWithParam<AxisCase> {};

// Each row is checked along both axes, so x and y cannot differ in their arithmetic.
TEST_P(ImageOriginAxis, CentresOnlyWhenTheClientIsLarger) {
    const AxisCase& c = GetParam();
    EXPECT_EQ(GetImageOrigin(c.client, 1000, c.picture, 1000).x, c.origin);
    EXPECT_EQ(GetImageOrigin(1000, c.client, 1000, c.picture).y, c.origin);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImageOriginAxis,
    testing::Values(AxisCase{640, 300, 170}, AxisCase{303, 300, 1}, AxisCase{302, 301, 1},
                    AxisCase{301, 300, 0}, AxisCase{300, 300, 0}, AxisCase{200, 300, 0},
                    AxisCase{0, 50, 0}, AxisCase{1, 0, 0},
                    // Above INT32_MAX the picture is still compared as unsigned: never centred.
                    AxisCase{100, 3000000000u, 0}, AxisCase{2147483647, 4294967295u, 0}));

TEST(ImageOrigin, PlacesASmallLatticeInTheMiddle) {
    EXPECT_EQ(GetImageOrigin(640, 480, 50, 50), (ImageOrigin{295, 215}));
}

}  // namespace
}  // namespace feldorin
