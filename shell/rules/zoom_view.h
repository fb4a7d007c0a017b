// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace feldorin {

// The zoom factors the window offers: one cell drawn as a square of that many device pixels.
inline constexpr std::array<std::uint32_t, 12> kZoomFactors{1,  2,  3,  4,  6,  8,
                                                            12, 16, 24, 32, 48, 64};

// The reductions below one cell a pixel the window offers: one device pixel for that many cells
// along each side (picture/compose_reduced.h gives the rule of what it shows).
inline constexpr std::array<std::uint32_t, 11> kZoomReductions{2,  3,  4,  6,  8, 12,
                                                               16, 24, 32, 48, 64};

// A zoom of the window: `factor` device pixels a cell, or one device pixel for `reduction` cells
// along each side. At most one of the two is above 1.
struct Zoom {
    std::uint32_t factor = 1;
    std::uint32_t reduction = 1;

    bool operator==(const Zoom&) const = default;
};

// Every zoom the window offers, smallest first: 1/64 … 1/2, then the factors 1 … 64.
inline constexpr std::size_t kZoomCount = kZoomReductions.size() + kZoomFactors.size();
Zoom ListedZoom(std::size_t index);

// The zoom `steps` places along that list from `zoom` (positive: larger), held at its largest and
// at `smallest`; a zoom not listed counts from the largest listed one below it.
Zoom StepZoom(Zoom zoom, int steps, Zoom smallest = {1, kZoomReductions.back()});

// The largest listed zoom at which the whole X × Y picture fits a width × height area; at least
// 1/64.
Zoom FitZoom(std::int32_t width, std::int32_t height, std::uint32_t pictureX,
             std::uint32_t pictureY);

// The factor `steps` places along kZoomFactors from `factor` (positive: larger), held at the ends.
// A factor not in the list counts from the largest listed one below it.
std::uint32_t StepZoomFactor(std::uint32_t factor, int steps);

// The largest listed factor at which the whole X × Y picture fits a width × height area; at
// least 1.
std::uint32_t FitZoomFactor(std::int32_t width, std::int32_t height, std::uint32_t pictureX,
                            std::uint32_t pictureY);

// The part of the picture in sight: cells [firstX, firstX + countX) × [firstY, firstY + countY),
// the first of them starting at (targetX, targetY) in the window, which is negative where that
// cell is partly cut off. Counts are 0 when nothing is in sight.
struct ViewSpan {
    std::uint32_t firstX = 0;
    std::uint32_t firstY = 0;
    std::uint32_t countX = 0;
    std::uint32_t countY = 0;
    std::int64_t targetX = 0;
    std::int64_t targetY = 0;

    bool operator==(const ViewSpan&) const = default;
};

// Where the zoomed picture lies in the window, in device pixels. At a reduction the picture shown
// is the reduced one, of ReducedSide(X, N) × ReducedSide(Y, N) pixels, and the view places it as a
// picture of that size at factor 1; its origin and Visible() are then in those pixels. Along an
// axis where the zoomed picture fits the window it is centred by GetImageOrigin's rule; where it is
// larger, its origin is held within [window − zoomed, 0], so the window is always covered and the
// picture can never be moved out of sight. At factor 1 and without a pan the origin is
// GetImageOrigin's, whatever the resizes, so the window at its defaults looks as it always did.
class ZoomView {
  public:
    // The device pixels a cell; 1 at a reduction.
    std::uint32_t Factor() const { return factor_; }
    // The cells a device pixel along each side; 1 at a factor.
    std::uint32_t Reduction() const { return reduction_; }
    Zoom GetZoom() const { return {factor_, reduction_}; }
    std::int64_t OriginX() const { return originX_; }
    std::int64_t OriginY() const { return originY_; }

    // A new window size: the origin stays where it was (the same cells stay in sight), then is
    // placed again.
    void SetWindow(std::int32_t width, std::int32_t height);
    // A picture of another size keeps the factor while it fits the window at it, else takes the
    // largest that fits (at least 1), and starts at the top-left. A reduction stays while the
    // picture needs it to be seen whole, else becomes the largest zoom up to 1 at which it is.
    // The same size changes nothing.
    void SetPicture(std::uint32_t pictureX, std::uint32_t pictureY);

    // Zooms to a listed `factor` keeping the picture point under the window point (anchorX,
    // anchorY) where it is, as far as the placement allows.
    void ZoomAbout(std::uint32_t factor, std::int64_t anchorX, std::int64_t anchorY);
    // The same for any listed zoom.
    void ZoomAbout(Zoom zoom, std::int64_t anchorX, std::int64_t anchorY);
    // `steps` places along the list of zooms. Below one cell a pixel it goes only as far as the
    // whole picture needs (FitZoom), so a picture that fits at 1 is never shown smaller.
    void ZoomSteps(int steps, std::int64_t anchorX, std::int64_t anchorY);
    // The same, about the window's centre.
    void ZoomAtCentre(std::uint32_t factor);
    void ZoomStepsAtCentre(int steps);
    // The largest zoom at which the whole picture fits (FitZoom). From a factor above 1 it goes
    // no lower than one cell a pixel, where a second call takes it on to the reduction.
    void ZoomToFit();

    // Moves the picture by (dx, dy) device pixels, as far as the placement allows.
    void Pan(std::int64_t dx, std::int64_t dy);
    // Moves it a tenth of the window's width (dirX) or height (dirY), each -1, 0 or 1.
    void PanTenth(int dirX, int dirY);

    ViewSpan Visible() const;

  private:
    void Place();
    // The picture's pixels along each side at the present reduction.
    std::uint32_t ShownX() const;
    std::uint32_t ShownY() const;

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::uint32_t pictureX_ = 0;
    std::uint32_t pictureY_ = 0;
    std::uint32_t factor_ = 1;
    std::uint32_t reduction_ = 1;
    std::int64_t originX_ = 0;
    std::int64_t originY_ = 0;
};

}  // namespace feldorin
