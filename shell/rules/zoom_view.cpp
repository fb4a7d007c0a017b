// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/zoom_view.h"

#include <algorithm>
#include <cassert>

#include "picture/compose_reduced.h"
#include "shell/rules/image_origin.h"

namespace feldorin {

namespace {

// Keeps a picture placed in a window while either changes size and while the user zooms or pans.
// The free functions map a zoom to its position in one ordered list and back, and find the largest
// listed zoom at which a picture fits. A change to the view updates size, zoom or origin first and
// then ends in Place(), which reads all of them to bring the origin back into bounds. Visible()
// only reads that state, and works out each axis on its own.
std::size_t FactorIndex(std::uint32_t factor) {
    std::size_t index = 0;
    // Stops at the last entry not above `factor`: 5 gives index 3 (factor 4), 0 stays at index 0,
    // and 100 ends at index 11 (factor 64).
    while (index + 1 < kZoomFactors.size() && kZoomFactors[index + 1] <= factor) {
        ++index;
    }
    return index;
}

// C++ division truncates toward zero, so an inexact quotient of operands with different signs is
// lowered by one: -7 / 4 is -1 with remainder -3, and the result is -2. `b` must not be 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// One axis of the placement.
std::int64_t PlaceAxis(std::int64_t origin, std::int32_t extent, std::uint64_t zoomed) {
    // A negative extent counts as 0 here; cast as it is, it would become a huge unsigned number
    // and every picture would seem to fit.
    if (zoomed <= static_cast<std::uint64_t>(std::max(extent, 0))) {
        // Fits, so zoomed ≤ INT32_MAX.
        return GetImageOrigin(extent, 0, static_cast<std::uint32_t>(zoomed), 0).x;
    }
    // The picture is larger than the window here, so the lower bound is below 0 and the clamp is
    // valid: extent 100 and zoomed 250 hold the origin within [-150, 0].
    return std::clamp(origin, std::int64_t{extent} - static_cast<std::int64_t>(zoomed),
                      std::int64_t{0});
}

// Where `zoom` stands in the list of every zoom (ListedZoom), counting an unlisted one from the
// largest listed one below it.
std::size_t ZoomIndex(Zoom zoom) {
    // kZoomReductions grows while the zoom shrinks, so the position is mirrored: 64 gives 0, 2
    // gives 10, and factor 1 follows at 11. An unlisted 5 stops at 6 and gives 7.
    if (zoom.reduction > 1) {
        std::size_t index = 0;
        while (index + 1 < kZoomReductions.size() && kZoomReductions[index] < zoom.reduction) {
            ++index;
        }
        return kZoomReductions.size() - 1 - index;
    }
    return kZoomReductions.size() + FactorIndex(zoom.factor);
}

bool Fits(Zoom zoom, std::int32_t width, std::int32_t height, std::uint32_t pictureX,
          std::uint32_t pictureY) {
    const auto side = [&](std::uint32_t cells) {
        // Widened before multiplying, since a long side times a factor of up to 64 can exceed 32
        // bits.
        return std::uint64_t{ReducedSide(cells, zoom.reduction)} * zoom.factor;
    };
    return side(pictureX) <= static_cast<std::uint64_t>(std::max(width, 0)) &&
           side(pictureY) <= static_cast<std::uint64_t>(std::max(height, 0));
}

struct AxisSpan {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::int64_t target = 0;
};

// With origin -10, extent 100, 50 cells and factor 8, the first cell is 1, its target is -2, the
// room from there is 102, and 13 cells are in sight.
AxisSpan VisibleAxis(std::int64_t origin, std::int32_t extent, std::uint32_t picture,
                     std::uint32_t factor) {
    AxisSpan span;
    // An origin right of the window's edge gives a negative quotient, so the span then starts at
    // cell 0.
    const std::int64_t first = std::max<std::int64_t>(0, FloorDiv(-origin, factor));
    if (first >= picture) {
        return span;
    }
    span.first = static_cast<std::uint32_t>(first);
    span.target = origin + first * factor;
    const std::int64_t room = std::int64_t{extent} - span.target;
    if (room <= 0) {
        return span;
    }
    // Rounded up, so that a last cell partly cut off is still counted.
    const std::int64_t cells = (room + factor - 1) / factor;
    span.count = static_cast<std::uint32_t>(std::min<std::int64_t>(cells, picture - first));
    return span;
}

}  // namespace

// The inverse of ZoomIndex for listed zooms: 0 is 1/64, 10 is 1/2, 11 is 1 and 22 is 64.
Zoom ListedZoom(std::size_t index) {
    assert(index < kZoomCount);
    if (index < kZoomReductions.size()) {
        return {1, kZoomReductions[kZoomReductions.size() - 1 - index]};
    }
    return {kZoomFactors[index - kZoomReductions.size()], 1};
}

Zoom StepZoom(Zoom zoom, int steps, Zoom smallest) {
    // Signed, so that stepping past the start goes negative and is clamped instead of wrapping.
    // From zoom 1 (11), -3 steps give 8, which a `smallest` of 1/3 holds at 9.
    const auto index = static_cast<std::int64_t>(ZoomIndex(zoom)) + steps;
    const auto lowest = static_cast<std::int64_t>(ZoomIndex(smallest));
    const auto last = static_cast<std::int64_t>(kZoomCount) - 1;
    return ListedZoom(static_cast<std::size_t>(std::clamp(index, std::min(lowest, last), last)));
}

Zoom FitZoom(std::int32_t width, std::int32_t height, std::uint32_t pictureX,
             std::uint32_t pictureY) {
    Zoom best = ListedZoom(0);
    // The list runs from small to large, so the last zoom that fits wins; when none does, 1/64
    // stays.
    for (std::size_t index = 0; index < kZoomCount; ++index) {
        if (Fits(ListedZoom(index), width, height, pictureX, pictureY)) {
            best = ListedZoom(index);
        }
    }
    return best;
}

std::uint32_t StepZoomFactor(std::uint32_t factor, int steps) {
    const auto last = static_cast<std::int64_t>(kZoomFactors.size()) - 1;
    const std::int64_t index =
        std::clamp(static_cast<std::int64_t>(FactorIndex(factor)) + steps, std::int64_t{0}, last);
    return kZoomFactors[static_cast<std::size_t>(index)];
}

std::uint32_t FitZoomFactor(std::int32_t width, std::int32_t height, std::uint32_t pictureX,
                            std::uint32_t pictureY) {
    std::uint32_t best = 1;
    for (const std::uint32_t f : kZoomFactors) {
        if (std::uint64_t{pictureX} * f <= static_cast<std::uint64_t>(std::max(width, 0)) &&
            std::uint64_t{pictureY} * f <= static_cast<std::uint64_t>(std::max(height, 0))) {
            best = f;
        }
    }
    return best;
}

void ZoomView::SetWindow(std::int32_t width, std::int32_t height) {
    width_ = width;
    height_ = height;
    Place();
}

void ZoomView::SetPicture(std::uint32_t pictureX, std::uint32_t pictureY) {
    if (pictureX == pictureX_ && pictureY == pictureY_) {
        return;
    }
    pictureX_ = pictureX;
    pictureY_ = pictureY;
    // The minimum lets the factor only fall: 8 becomes 4 if the new picture fits at no more than
    // 4, but stays 8 if it fits at 16. In the other branch a reduction of 4 likewise becomes 2 or
    // stays, and reaching 1 means zoom 1, as factor_ is already 1 there.
    if (reduction_ == 1) {
        factor_ = std::min(factor_, FitZoomFactor(width_, height_, pictureX, pictureY));
    } else {
        // Never smaller than the whole picture needs, as a step out would not be.
        reduction_ = std::min(reduction_, FitZoom(width_, height_, pictureX, pictureY).reduction);
    }
    originX_ = 0;
    originY_ = 0;
    Place();
}

void ZoomView::ZoomAbout(std::uint32_t factor, std::int64_t anchorX, std::int64_t anchorY) {
    assert(FactorIndex(factor) < kZoomFactors.size() &&
           kZoomFactors[FactorIndex(factor)] == factor && "ZoomAbout takes a listed factor");
    ZoomAbout(Zoom{factor, 1}, anchorX, anchorY);
}

void ZoomView::ZoomAbout(Zoom zoom, std::int64_t anchorX, std::int64_t anchorY) {
    assert(ListedZoom(ZoomIndex(zoom)) == zoom && "ZoomAbout takes a listed zoom");
    // The anchor's offset into the picture scales with the zoom, factor / reduction, and whole
    // cells keep their place: floor(floor(d × f′ / f) / f′) = floor(d / f), so the cell under the
    // anchor stays; at a reduction, the pixel that holds it.
    const std::int64_t num = std::int64_t{zoom.factor} * reduction_;
    // Both products need the old factor_ and reduction_, so they come before the assignments
    // below. With anchor 100, origin 20 and factor 4 to 8, the offset 80 becomes 160 and the
    // origin -60; the anchor is over cell 20 before and after.
    const std::int64_t den = std::int64_t{factor_} * zoom.reduction;
    originX_ = anchorX - FloorDiv((anchorX - originX_) * num, den);
    originY_ = anchorY - FloorDiv((anchorY - originY_) * num, den);
    factor_ = zoom.factor;
    reduction_ = zoom.reduction;
    Place();
}

void ZoomView::ZoomSteps(int steps, std::int64_t anchorX, std::int64_t anchorY) {
    const Zoom fit = FitZoom(width_, height_, pictureX_, pictureY_);
    // Never below the present zoom either, so that a step out never zooms in.
    Zoom smallest = fit.reduction > 1 ? fit : Zoom{};
    // After a resize the present zoom may be 1/8 while 1/4 would fit; with 1/4 as the limit, a
    // step out would jump up to it.
    if (ZoomIndex(GetZoom()) < ZoomIndex(smallest)) {
        smallest = GetZoom();
    }
    ZoomAbout(StepZoom(GetZoom(), steps, smallest), anchorX, anchorY);
}

void ZoomView::ZoomAtCentre(std::uint32_t factor) {
    ZoomAbout(factor, width_ / 2, height_ / 2);
}

void ZoomView::ZoomStepsAtCentre(int steps) {
    ZoomSteps(steps, width_ / 2, height_ / 2);
}

void ZoomView::ZoomToFit() {
    const Zoom fit = FitZoom(width_, height_, pictureX_, pictureY_);
    const bool stopAtOne = factor_ > 1 && fit.reduction > 1;
    ZoomAbout(stopAtOne ? Zoom{} : fit, width_ / 2, height_ / 2);
}

void ZoomView::Pan(std::int64_t dx, std::int64_t dy) {
    originX_ += dx;
    originY_ += dy;
    // Overshoot is dropped at once, not stored, so a pan back takes effect immediately.
    Place();
}

void ZoomView::PanTenth(int dirX, int dirY) {
    Pan(std::int64_t{dirX} * (width_ / 10), std::int64_t{dirY} * (height_ / 10));
}

ViewSpan ZoomView::Visible() const {
    const AxisSpan x = VisibleAxis(originX_, width_, ShownX(), factor_);
    const AxisSpan y = VisibleAxis(originY_, height_, ShownY(), factor_);
    // One empty axis means no cell is in sight, so the other axis's count is dropped too.
    if (x.count == 0 || y.count == 0) {
        return {};
    }
    return {x.first, y.first, x.count, y.count, x.target, y.target};
}

void ZoomView::Place() {
    originX_ = PlaceAxis(originX_, width_, std::uint64_t{ShownX()} * factor_);
    originY_ = PlaceAxis(originY_, height_, std::uint64_t{ShownY()} * factor_);
}

std::uint32_t ZoomView::ShownX() const {
    return ReducedSide(pictureX_, reduction_);
}

std::uint32_t ZoomView::ShownY() const {
    return ReducedSide(pictureY_, reduction_);
}

}  // namespace feldorin
