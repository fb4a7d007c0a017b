// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/busy_bar.h"

#include <QPainter>
#include <algorithm>

// Paints the track as three equal bands, then the sweep over the full height, clipped to the
// strip.
void PaintBusyStrip(QPainter& painter, const QRectF& strip, qreal phase) {
    const qreal line = strip.height() / 3;
    painter.fillRect(strip, kBusyOutlineColour);
    painter.fillRect(QRectF(strip.left(), strip.top() + line, strip.width(), line),
                     kBusyTrackColour);
    // A quarter of the width sweeping left to right, entering and leaving whole.
    const qreal segment = strip.width() / 4;
    // From left 0 and width 400 the segment is 100 wide: phase 0 starts it at −100, 0.5 at 150 and
    // 1 at 400, so both ends of the range show no sweep.
    const qreal start = strip.left() + phase * (strip.width() + segment) - segment;
    const qreal from = std::max(start, strip.left());
    const qreal to = std::min(start + segment, strip.right());
    if (to > from) {
        painter.fillRect(QRectF(from, strip.top(), to - from, strip.height()), kBusySweepColour);
    }
}
