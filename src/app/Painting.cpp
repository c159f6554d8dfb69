/*
 * Draws antialiased rounded shapes for widgets. The two shape functions save and restore the
 * painter, so their pen and brush do not leak into later drawing; the hints set by prepare stay
 * on.
 */
#include "app/Painting.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ravesk::Painting {

void prepare(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
}

void roundedBox(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                const QColor &border, qreal borderWidth)
{
    painter.save();
    if (fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect, radius, radius);
    }
    if (border.alpha() > 0 && borderWidth > 0) {
        // The pen straddles its path, so the path moves in by half the width to keep the border
        // inside rect. With radius 8 and width 2, the inset is 1 and the radius 7.
        const qreal h = borderWidth / 2;
        const QRectF r = rect.adjusted(h, h, -h, -h);
        const qreal rr = std::max<qreal>(0, radius - h);
        QPen pen(border, borderWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(r, rr, rr);
    }
    painter.restore();
}

void capsule(QPainter &painter, const QRectF &rect, const QColor &fill)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, r, r);
    painter.restore();
}

} // namespace ravesk::Painting
