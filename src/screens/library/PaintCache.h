#pragma once

#include "ui/VN.h"

#include <QCache>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPixmap>
#include <QStaticText>
#include <QString>

class QPainter;

namespace ravesk {

// A font the browser paints with, made once: building a QFont and its
// metrics for every cell costs more than drawing the cell.
struct PaintFont
{
    QFont font;
    QFontMetricsF metrics;
    // The same font laid out glyph by glyph, without OpenType shaping, for
    // the texts it draws exactly as shaping does (see PaintCache); equal to
    // `font` when no text qualifies.
    QFont unshaped;

    explicit PaintFont(const QFont &f);
};

// The texts and icons of the list's cells and the grid's tiles, laid out or
// drawn once and then copied: a page is painted again for a hover, a
// selection or each thumbnail that arrives, and many texts repeat from row
// to row (durations, codecs, rates, copies, stars). Texts are single lines,
// elided to their width as QFontMetrics::elidedText() does and placed as
// QPainter::drawText() places them in a rectangle. Bounded; main thread only.
class PaintCache
{
public:
    static PaintCache &shared();

    // Draws `text` in `rect`, elided to the rectangle's whole-pixel width
    // (never with Qt::ElideNone).
    void text(QPainter &p, const QRectF &rect, const QString &text, const PaintFont &font, const QColor &color,
              Qt::TextElideMode elide = Qt::ElideRight, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
    // The text's advance in the font, as QFontMetricsF gives it.
    qreal advance(const QString &text, const PaintFont &font);
    // Draws the icon centred in `rect`, as Icons::paint() does.
    void icon(QPainter &p, const QRectF &rect, const QString &name, const QColor &color, qreal px);

    // Draws a rounded box as Painting::roundedBox() does (a border of one
    // pixel), from a picture of it made once per size, place within the
    // pixel, radius and colours: antialiased curves cost more to draw than
    // to copy, and every tile and badge of the grid has them. An opaque
    // `background` is what lies under the box (its corners show it): the
    // picture is then opaque and only copied, not blended.
    void roundedBox(QPainter &p, const QRectF &rect, qreal radius, const QColor &fill, const QColor &border,
                    const QColor &background = VN::clear);

    // Draws the pixmap at `topLeft` in bands of a few lines: the raster
    // engine hands a copy of a hundred lines or more to its thread pool, and
    // waking those threads costs more than copying a thumbnail.
    static void band(QPainter &p, const QPointF &topLeft, const QPixmap &pixmap);

    static constexpr int maxTexts = 6000;
    static constexpr int maxBoxes = 512;

private:
    struct TextKey
    {
        QString text;
        const PaintFont *font;
        int width; // -1: not elided
        int elide;
        friend bool operator==(const TextKey &, const TextKey &) = default;
        friend size_t qHash(const TextKey &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.text, quintptr(k.font), k.width, k.elide);
        }
    };
    struct Laid
    {
        QStaticText text;
        qreal width = 0;
        const QFont *font = nullptr; // what it was laid out in, which the painter must hold to draw it
    };
    static Laid *layOut(const QString &text, const PaintFont &font);
    const Laid &laid(const QString &text, const PaintFont &font, int width, Qt::TextElideMode elide);

    struct IconKey
    {
        QString name;
        QRgb color;
        qreal px, dpr;
        friend bool operator==(const IconKey &, const IconKey &) = default;
        friend size_t qHash(const IconKey &k, size_t seed = 0) { return qHashMulti(seed, k.name, k.color, k.px, k.dpr); }
    };

    struct BoxKey
    {
        int width, height, dx, dy, radius; // in eighths of a pixel
        QRgb fill, border, background;
        int dpr; // in eighths
        friend bool operator==(const BoxKey &, const BoxKey &) = default;
        friend size_t qHash(const BoxKey &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.width, k.height, k.dx, k.dy, k.radius, k.fill, k.border, k.background, k.dpr);
        }
    };

    QCache<TextKey, Laid> m_texts{maxTexts};
    QHash<BoxKey, QPixmap> m_boxes;
    QHash<IconKey, QPixmap> m_icons;
};

} // namespace ravesk
