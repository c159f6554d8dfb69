#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace ravesk::Painting {

// Fills a rounded rectangle and strokes its outline 1 px wide inside it
// (the stroke sits on the half pixel, so it stays sharp). A clear `border`
// draws no outline; a clear `fill` no fill.
void roundedBox(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                const QColor &border, qreal borderWidth = 1.0);

// The design system's keyboard focus: a 2 px ring of VN::selectHi along the
// inside of `rect` (a control's rounded shape), with a 1 px line of
// VN::bg inside it so it stands out on any fill, the tint's included.
void focusRing(QPainter &painter, const QRectF &rect, qreal radius);

// A capsule: a rectangle whose short sides are half circles.
void capsule(QPainter &painter, const QRectF &rect, const QColor &fill);

// Antialiasing for shapes, text and scaled pictures.
void prepare(QPainter &painter);

// Fills `rect` with a plain colour in bands of a few lines: the raster
// engine shares a fill of a hundred lines or more out to its threads, and
// waking them (then waiting for the slowest) costs more than the fill.
void fillInBands(QPainter &painter, const QRectF &rect, const QColor &color);

} // namespace ravesk::Painting
