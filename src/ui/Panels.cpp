/*
 * Display widgets drawn in the VN colours. The containers arrange child widgets in layouts, while
 * the figure box, the badge and the dot have no children and paint themselves from their fields.
 * Setters of those painted widgets store the value and ask for a repaint; where the preferred size
 * may change they also call updateGeometry(), so that the parent layout reads sizeHint() again.
 * Size hints and painting use the same fonts and insets, and must be changed together or the text
 * no longer fits.
 */
#include "ui/Panels.h"

#include "ui/Fonts.h"
#include "ui/Painting.h"
#include "ui/SectionLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <cmath>

namespace ravesk {

namespace {

// Works on a copy of the widget's palette and changes only WindowText, the role a QLabel draws its
// text with, so the other colours stay.
void setTextColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

QFont captionFont()
{
    return Fonts::tracked(Fonts::text(9, QFont::Black), 2);
}

QFont badgeFont()
{
    return Fonts::tracked(Fonts::text(9, QFont::Black), 1);
}

} // namespace

// Panel

Panel::Panel(std::optional<QString> title, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(inset, inset, inset, inset);
    m_layout->setSpacing(spacing);
    if (title) {
        m_title = new SectionLabel(*title, this);
        m_layout->addWidget(m_title);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (title)
        setAccessibleName(*title);
}

void Panel::setContent(QWidget *content)
{
    // Deleting a widget also takes it out of its layout, so the old content is gone before the new
    // one is added. Null leaves the panel without content; widgets added through contentLayout()
    // are not tracked here and stay.
    delete m_content;
    m_content = content;
    if (content)
        m_layout->addWidget(content);
}

void Panel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    Painting::roundedBox(p, QRectF(rect()), cornerRadius, VN::panel, VN::stroke);
}

// DetailHeader

DetailHeader::DetailHeader(const QString &title, std::optional<QString> subtitle, QWidget *trailing,
                           QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(title, this))
    , m_subtitle(new QLabel(this))
    , m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(14);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    m_row->addLayout(column);
    // The stretch goes in before setTrailing() runs, and a trailing widget is appended after it,
    // so each replacement lands at the far end of the row too.
    m_row->addStretch(1);

    m_title->setFont(Fonts::tracked(Fonts::text(24, QFont::Black), -0.6));
    m_title->setTextFormat(Qt::PlainText);
    setTextColor(m_title, VN::text);
    m_subtitle->setFont(Fonts::text(12));
    m_subtitle->setTextFormat(Qt::PlainText);
    setTextColor(m_subtitle, VN::text2);
    setSubtitle(std::move(subtitle));
    setTrailing(trailing);
}

void DetailHeader::setTitle(const QString &title)
{
    m_title->setText(title);
}

void DetailHeader::setSubtitle(std::optional<QString> subtitle)
{
    // A hidden label takes no room in the column, nor does the spacing beside it, so the title
    // then stands alone. A subtitle that is present but empty keeps its line.
    m_subtitle->setText(subtitle.value_or(QString()));
    m_subtitle->setVisible(subtitle.has_value());
}

void DetailHeader::setTrailing(QWidget *trailing)
{
    delete m_trailing;
    m_trailing = trailing;
    if (trailing)
        m_row->addWidget(trailing, 0, Qt::AlignVCenter);
}

// StatBox

namespace {
constexpr int statInsetX = 14;
constexpr int statInsetY = 11;
constexpr int statSpacing = 6;
} // namespace

StatBox::StatBox(const QString &value, const QString &caption, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_caption(caption)
    , m_color(color)
{
    // The height is held to that of sizeHint(); only the width gives way when the row is narrow.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(caption);
    setAccessibleDescription(value);
}

void StatBox::setValue(const QString &value)
{
    // An unchanged value costs neither a new layout pass nor a repaint.
    if (value == m_value)
        return;
    m_value = value;
    setAccessibleDescription(value);
    updateGeometry();
    update();
}

void StatBox::setCaption(const QString &caption)
{
    m_caption = caption;
    setAccessibleName(caption);
    updateGeometry();
    update();
}

void StatBox::setColor(const QColor &color)
{
    m_color = color;
    update();
}

qreal StatBox::fittedPixelSize(qreal widthAtFull, qreal available)
{
    // Takes the text's width as proportional to its pixel size. With 122 px available, a text 160
    // wide gets 22 × 122 / 160, about 16.8; one 300 wide would get 8.9 and is held at 13.2. The
    // second test keeps a width of 0 out of the division when the available space is negative.
    if (widthAtFull <= available || widthAtFull <= 0)
        return valuePixelSize;
    return std::max(valuePixelSize * 0.6, valuePixelSize * available / widthAtFull);
}

QSize StatBox::sizeHint() const
{
    const QFontMetrics cf(captionFont());
    const QFontMetrics vf(Fonts::mono(valuePixelSize, QFont::Bold));
    // The value is measured at full size, so a box given its preferred width needs no shrinking. A
    // text 60 px wide needs 60 + 28 = 88 and still gets 150.
    const int w = std::max(cf.horizontalAdvance(m_caption.toUpper()), vf.horizontalAdvance(m_value));
    return {std::max(minimumBoxWidth, w + 2 * statInsetX), cf.height() + statSpacing + vf.height() + 2 * statInsetY};
}

QSize StatBox::minimumSizeHint() const
{
    // The width may fall to 150 however long the value is, which leaves 122 px inside;
    // paintEvent() then shrinks or cuts the text.
    return {minimumBoxWidth, sizeHint().height()};
}

void StatBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    Painting::roundedBox(p, QRectF(rect()), 16, VN::panel, VN::stroke);
    const QRect inner = rect().adjusted(statInsetX, statInsetY, -statInsetX, -statInsetY);

    const QFont cfont = captionFont();
    const QFontMetrics cf(cfont);
    p.setFont(cfont);
    p.setPen(VN::text3);
    p.drawText(QRect(inner.left(), inner.top(), inner.width(), cf.height()), Qt::AlignLeft | Qt::AlignVCenter,
               cf.elidedText(m_caption.toUpper(), Qt::ElideRight, inner.width()));

    const QFont full = Fonts::mono(valuePixelSize, QFont::Bold);
    // The width is measured at full size first, then the text is cut with the metrics of the
    // reduced font, so the ellipsis appears only when shrinking was not enough.
    const qreal px = fittedPixelSize(QFontMetricsF(full).horizontalAdvance(m_value), inner.width());
    const QFont vfont = Fonts::mono(px, QFont::Bold);
    const QFontMetrics vf(vfont);
    const int valueTop = inner.top() + cf.height() + statSpacing;
    // The line keeps its full-size height even for a shrunken value, which stays centred in the
    // same strip and matches the height given by sizeHint().
    const int fullHeight = QFontMetrics(full).height();
    p.setFont(vfont);
    p.setPen(m_color);
    p.drawText(QRect(inner.left(), valueTop, inner.width(), fullHeight), Qt::AlignLeft | Qt::AlignVCenter,
               vf.elidedText(m_value, Qt::ElideRight, inner.width()));
}

// Badge

namespace {
constexpr int badgeInsetX = 8;
constexpr int badgeInsetY = 4;
} // namespace

Badge::Badge(const QString &text, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
{
    // Fixed both ways, so the widget keeps the size of its text plus insets and paintEvent() can
    // centre the text without cutting it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void Badge::setText(const QString &text)
{
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void Badge::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QSize Badge::sizeHint() const
{
    const QFontMetrics fm(badgeFont());
    return {fm.horizontalAdvance(m_text.toUpper()) + 2 * badgeInsetX, fm.height() + 2 * badgeInsetY};
}

void Badge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    Painting::capsule(p, QRectF(rect()), background(m_color));
    p.setFont(badgeFont());
    p.setPen(m_color);
    p.drawText(rect(), Qt::AlignCenter, m_text.toUpper());
}

// GlowDot

GlowDot::GlowDot(const QColor &color, qreal size, bool square, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_size(size)
    , m_square(square)
    , m_glowOpacity(0.55)
    , m_glowRadius(0.9 * size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The glow makes the widget larger than the dot, so clicks pass through to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlowDot::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void GlowDot::setGlow(qreal opacity, qreal radius)
{
    m_glowOpacity = opacity;
    m_glowRadius = radius;
    updateGeometry();
    update();
}

int GlowDot::glowMargin() const
{
    // Rounded up so that a fractional glow is not clipped: size 8 gives a radius of 7.2, a margin
    // of 8 and a widget 8 + 16 = 24 px wide.
    return static_cast<int>(std::ceil(m_glowRadius));
}

QSize GlowDot::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_size)) + 2 * glowMargin();
    return {side, side};
}

void GlowDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    // Converted to QRectF first, because QRect::center() rounds to whole pixels: for a side of 24
    // it gives 11, not 12.
    const QPointF c = QRectF(rect()).center();
    const QRectF dot(c.x() - m_size / 2, c.y() - m_size / 2, m_size, m_size);
    if (m_glowRadius > 0 && m_glowOpacity > 0) {
        // The glow fades from the dot's edge to nothing over the blur radius.
        const qreal outer = m_size / 2 + m_glowRadius;
        QRadialGradient g(c, outer);
        g.setColorAt(0, VN::withAlpha(m_color, m_glowOpacity));
        // The same colour at both stops keeps the glow even beneath the dot. For size 8 and radius
        // 7.2, outer is 11.2 and the fade starts at 4 / 11.2, about 0.36.
        g.setColorAt(m_size / 2 / outer, VN::withAlpha(m_color, m_glowOpacity));
        g.setColorAt(1, VN::withAlpha(m_color, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, outer, outer);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawRoundedRect(dot, cornerRadius(), cornerRadius());
}

} // namespace ravesk
