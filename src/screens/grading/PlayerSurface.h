#pragma once

#include <QImage>
#include <QRectF>

class QPainter;
class QTimer;

namespace ravesk {

// The drawing of a frame shared by the player's picture and the viewer: the
// frame the player holds, fitted (aspect kept) and centred in a rectangle,
// resampled bilinearly; drawn straight from the player's picture, with no
// copy. Without a frame, a small turning indicator in the middle of the
// rectangle (a RAW frame being decoded).
namespace PlayerSurface {

void paintFrame(QPainter &painter, const QImage &frame, const QRectF &box);
// `phase` 0…1 turns the indicator.
void paintWaiting(QPainter &painter, const QRectF &box, double phase);
// The frame, or, for a RAW clip whose frame is still being decoded, the
// indicator, kept turning by `turner` (a timer that repaints the widget)
// while it shows.
void paint(QPainter &painter, const QImage &frame, bool raw, const QRectF &box, QTimer &turner);

} // namespace PlayerSurface

} // namespace ravesk
