#include "screens/library/PaintCache.h"

#include "ui/Icons.h"
#include "ui/Painting.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace ravesk {

PaintCache &PaintCache::shared()
{
    static PaintCache cache;
    return cache;
}

namespace {

// Whether shaping may leave its mark on `text` in the browser's monospaced
// fonts: their glyphs never kern, and their contextual forms (arrows,
// doubled signs, runs of dots) join two signs that follow each other. A text
// of letters and digits with single signs between them (names, timecodes,
// checksums, sizes, rates) comes out glyph for glyph as shaping lays it.
bool mayBeShaped(const QString &text)
{
    bool lastWasSign = false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u >= 0x300) // beyond Latin: marks, other scripts, symbols
            return true;
        const bool sign = !c.isLetterOrNumber();
        if (sign && lastWasSign)
            return true;
        lastWasSign = sign;
    }
    return false;
}

// The monospaced families whose plain texts were checked to come out alike
// with and without shaping.
bool unshapedAlike(const QFont &font)
{
    const QFontInfo info(font);
    return info.fixedPitch()
           && (info.family() == QLatin1String("JetBrains Mono") || info.family() == QLatin1String("DejaVu Sans Mono"));
}

} // namespace

PaintFont::PaintFont(const QFont &f)
    : font(f)
    , metrics(f)
    , unshaped(f)
{
    if (unshapedAlike(f))
        unshaped.setStyleStrategy(QFont::StyleStrategy(f.styleStrategy() | QFont::PreferNoShaping));
}

PaintCache::Laid *PaintCache::layOut(const QString &text, const PaintFont &font)
{
    // Shaping a text costs more than drawing it; the texts it would lay out
    // no differently skip it.
    const QFont &f = font.unshaped != font.font && !mayBeShaped(text) ? font.unshaped : font.font;
    auto *made = new Laid;
    made->text.setText(text);
    made->text.setTextFormat(Qt::PlainText);
    made->text.prepare(QTransform(), f);
    made->width = made->text.size().width();
    made->font = &f;
    return made;
}

const PaintCache::Laid &PaintCache::laid(const QString &text, const PaintFont &font, int width,
                                         Qt::TextElideMode elide)
{
    const TextKey whole{text, &font, -1, int(Qt::ElideNone)};
    const Laid *natural = m_texts.object(whole);
    if (!natural) {
        Laid *made = layOut(text, font);
        m_texts.insert(whole, made);
        natural = made;
    }
    // A text that fits is its own elided form.
    if (width < 0 || elide == Qt::ElideNone || natural->width <= width)
        return *natural;
    const TextKey key{text, &font, width, int(elide)};
    if (const Laid *found = m_texts.object(key))
        return *found;
    Laid *made = layOut(QFontMetrics(font.font).elidedText(text, elide, width), font);
    m_texts.insert(key, made);
    return *made;
}

void PaintCache::text(QPainter &p, const QRectF &rect, const QString &text, const PaintFont &font,
                      const QColor &color, Qt::TextElideMode elide, Qt::Alignment align)
{
    if (text.isEmpty())
        return;
    const Laid &l = laid(text, font, elide == Qt::ElideNone ? -1 : std::max(0, int(rect.width())), elide);
    qreal x = rect.left();
    if (align & Qt::AlignRight)
        x = rect.right() - l.width;
    else if (align & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - l.width) / 2;
    const qreal lineHeight = font.metrics.ascent() + font.metrics.descent();
    const qreal y = align & Qt::AlignTop ? rect.top() : rect.top() + (rect.height() - lineHeight) / 2;
    p.setFont(*l.font);
    p.setPen(color);
    p.drawStaticText(QPointF(x, y), l.text);
}

qreal PaintCache::advance(const QString &text, const PaintFont &font)
{
    return laid(text, font, -1, Qt::ElideNone).width;
}

void PaintCache::band(QPainter &p, const QPointF &topLeft, const QPixmap &pixmap)
{
    const qreal dpr = pixmap.devicePixelRatio();
    const int lines = pixmap.height();
    constexpr int step = 64; // device lines; the engine shares out copies and fills of 96 or more
    for (int y = 0; y < lines; y += step) {
        const int h = std::min(step, lines - y);
        p.drawPixmap(QRectF(topLeft.x(), topLeft.y() + y / dpr, pixmap.width() / dpr, h / dpr), pixmap,
                     QRectF(0, y, pixmap.width(), h));
    }
}

void PaintCache::roundedBox(QPainter &p, const QRectF &rect, qreal radius, const QColor &fill, const QColor &border,
                            const QColor &background)
{
    if (rect.isEmpty())
        return;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QTransform &t = p.worldTransform();
    if (!t.isAffine() || t.type() > QTransform::TxTranslate) {
        Painting::roundedBox(p, rect, radius, fill, border);
        return;
    }
    // The box is drawn at its place within the pixel (to an eighth), so the
    // copy lands exactly where drawing it would.
    const QPointF origin = t.map(rect.topLeft());
    const QPointF whole(std::floor(origin.x()), std::floor(origin.y()));
    const auto eighths = [](qreal v) { return int(std::lround(v * 8)); };
    const BoxKey key{eighths(rect.width()), eighths(rect.height()), eighths(origin.x() - whole.x()),
                     eighths(origin.y() - whole.y()), eighths(radius), fill.rgba(), border.rgba(), background.rgba(),
                     eighths(dpr)};
    auto it = m_boxes.constFind(key);
    if (it == m_boxes.cend()) {
        if (m_boxes.size() >= maxBoxes)
            m_boxes.clear();
        const QPointF offset(key.dx / 8.0, key.dy / 8.0);
        const QSize size(int(std::ceil((offset.x() + rect.width()) * dpr)), int(std::ceil((offset.y() + rect.height()) * dpr)));
        QPixmap pm(size);
        pm.setDevicePixelRatio(dpr);
        pm.fill(background.alpha() == 255 ? background : VN::clear);
        {
            QPainter q(&pm);
            q.setRenderHints(p.renderHints());
            Painting::roundedBox(q, QRectF(offset, rect.size()), radius, fill, border);
        }
        it = m_boxes.insert(key, pm);
    }
    // On the whole pixel once translated: copied, never resampled.
    band(p, whole - QPointF(t.dx(), t.dy()), *it);
}

void PaintCache::icon(QPainter &p, const QRectF &rect, const QString &name, const QColor &color, qreal px)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const IconKey key{name, color.rgba(), px, dpr};
    auto it = m_icons.constFind(key);
    if (it == m_icons.cend()) {
        // A square a little larger than the glyph's size, so nothing of it
        // is cut.
        const qreal side = std::ceil(px * 1.5);
        QPixmap pm(QSize(int(std::ceil(side * dpr)), int(std::ceil(side * dpr))));
        pm.setDevicePixelRatio(dpr);
        pm.fill(VN::clear);
        {
            QPainter q(&pm);
            q.setRenderHint(QPainter::Antialiasing);
            q.setRenderHint(QPainter::TextAntialiasing);
            Icons::paint(q, QRectF(0, 0, side, side), name, color, px);
        }
        it = m_icons.insert(key, pm);
    }
    const QSizeF size = it->deviceIndependentSize();
    // On whole pixels: the icon is copied, never resampled.
    p.drawPixmap(QPointF(std::round(rect.center().x() - size.width() / 2), std::round(rect.center().y() - size.height() / 2)),
                 *it);
}

} // namespace ravesk
