// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The bar the window paints along the top of its picture while it works. Its track is a white
// line between two black ones, so that on any picture one of them stands out (no colour is near
// both black and white); a quarter of it in orange sweeps from left to right at `phase` (0 to 1,
// from CWorkRunner::BarPhase). Paints nothing outside `strip`.
inline constexpr qreal kBusyBarHeight = 6;
inline const QColor kBusyOutlineColour(0, 0, 0);
inline const QColor kBusyTrackColour(255, 255, 255);
inline const QColor kBusySweepColour(255, 140, 0);

void PaintBusyStrip(QPainter& painter, const QRectF& strip, qreal phase);
