/*
 * Stateless drawing helpers for a QPainter that the caller has opened. The shape functions save
 * the painter and restore it, so their pen and brush do not reach later drawing, whereas prepare()
 * leaves its hints set for the drawing that follows.
 */
#include "ui/Painting.h"

#include "ui/VN.h"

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

void fillInBands(QPainter &painter, const QRectF &rect, const QColor &color)
{
    // The last band is cut to what remains: a height of 150 gives bands of 64, 64 and 22.
    constexpr qreal band = 64;
    for (qreal y = rect.top(); y < rect.bottom(); y += band)
        painter.fillRect(QRectF(rect.left(), y, rect.width(), std::min(band, rect.bottom() - y)), color);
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
        // A stroke is centred on its path, so the path moves in by half the width: width 1 and
        // radius 22 give an inset of 0.5 and a radius of 21.5.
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

void focusRing(QPainter &painter, const QRectF &rect, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(VN::selectHi, 2));
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), std::max<qreal>(0, radius - 1), std::max<qreal>(0, radius - 1));
    // The ring covers 0 to 2 px from the edge; a 1 px line centred at 2.5 covers 2 to 3, touching
    // it without overlap.
    painter.setPen(QPen(VN::bg, 1));
    painter.drawRoundedRect(rect.adjusted(2.5, 2.5, -2.5, -2.5), std::max<qreal>(0, radius - 2.5),
                            std::max<qreal>(0, radius - 2.5));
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
