// SPDX-License-Identifier: GPL-3.0-or-later
// The busy bar painted over pictures of one colour: it stands out from every one of them along
// its whole width, the sweep moves, and nothing is painted below or beside it.
#include "shell/busy_bar.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 12;
constexpr int kLeft = 20;
constexpr int kRight = 380;

// The largest difference of one channel: 128 or more stands out whatever the colour.
int Distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

QImage Painted(QRgb picture, qreal phase) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(picture);
    QPainter painter(&image);
    PaintBusyStrip(painter, QRectF(kLeft, 0, kRight - kLeft, kBusyBarHeight), phase);
    return image;
}

// Whether column x of the bar stands out from the picture beneath in one of its rows.
bool StandsOut(const QImage& image, QRgb picture, int x) {
    for (int y = 0; y < static_cast<int>(kBusyBarHeight); ++y) {
        if (Distance(image.pixel(x, y), picture) >= 128) {
            return true;
        }
    }
    return false;
}

// The columns painted in the sweep's colour.
std::pair<int, int> Sweep(const QImage& image) {
    int first = -1;
    int last = -1;
    for (int x = 0; x < kWidth; ++x) {
        if (image.pixel(x, 1) == kBusySweepColour.rgb()) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    return {first, last};
}

class BusyBarOver : public testing::TestWithParam<QRgb> {};

TEST_P(BusyBarOver, StandsOutAlongItsWidthAndPaintsNothingElse) {
    const QRgb picture = GetParam();
    const bool blackOrWhite = picture == qRgb(0, 0, 0) || picture == qRgb(255, 255, 255);
    for (const qreal phase : {0.0, 0.1, 0.37, 0.5, 0.8, 0.99}) {
        const QImage image = Painted(picture, phase);
        const auto [sweepFirst, sweepLast] = Sweep(image);
        for (int x = kLeft; x < kRight; ++x) {
            // The track stands out from any colour; the sweep from black and white.
            const bool inSweep = sweepFirst >= 0 && x >= sweepFirst && x <= sweepLast;
            if (blackOrWhite || !inSweep) {
                EXPECT_TRUE(StandsOut(image, picture, x)) << "phase " << phase << ", x " << x;
            }
        }
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (y >= kBusyBarHeight || x < kLeft || x >= kRight) {
                    ASSERT_EQ(image.pixel(x, y), picture)
                        << "phase " << phase << " at " << x << ", " << y;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, BusyBarOver,
                         testing::Values(qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 128, 128),
                                         qRgb(60, 60, 60), qRgb(230, 230, 230), qRgb(255, 0, 0),
                                         qRgb(0, 150, 0), qRgb(0, 0, 255), qRgb(255, 140, 0),
                                         qRgb(255, 255, 0), qRgb(120, 0, 120)));

TEST(BusyBar, SweepsFromLeftToRight) {
    const QRgb black = qRgb(0, 0, 0);
    EXPECT_EQ(Sweep(Painted(black, 0.0)).first, -1);  // not yet in
    const auto early = Sweep(Painted(black, 0.25));
    const auto late = Sweep(Painted(black, 0.75));
    ASSERT_GE(early.first, kLeft);
    EXPECT_GT(late.first, early.first);
    EXPECT_LE(late.second, kRight - 1);
    // A quarter of the width once it is all in.
    EXPECT_NEAR(late.second - late.first + 1, (kRight - kLeft) / 4, 1);
}

}  // namespace
