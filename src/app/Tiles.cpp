/*
 * Paints two widgets by hand: a 16:9 thumbnail whose picture may arrive later, and a dashed action
 * button. For the thumbnail, setName() takes the picture from the cache or asks for a load, and a
 * request number ties each reply to the name that asked for it. The button measures its height and
 * paints its content from the same constants and font sizes, so heightForWidth(), sizeHint() and
 * paintEvent() must change together.
 */
#include "app/Tiles.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "ui/VN.h"
#include "media/ThumbnailCache.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

namespace ravesk {

// ThumbFill

ThumbFill::ThumbFill(std::optional<QString> name, QWidget *parent)
    : ThumbFill(ThumbnailCache::shared(), std::move(name), parent)
{
}

ThumbFill::ThumbFill(ThumbnailCache &cache, std::optional<QString> name, QWidget *parent)
    : QWidget(parent)
    , m_cache(cache)
{
    // Layouts consult heightForWidth() only when the size policy carries this flag.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setName(name);
}

void ThumbFill::setName(const std::optional<QString> &name)
{
    // Each call takes a new number, even for no name, so a late reply cannot replace a newer
    // picture. If A is request 1 and B is request 2, A's reply finds m_request at 2 and is
    // dropped.
    const quint64 request = ++m_request;
    m_name = name;
    m_image = m_cache.cachedImage(name);
    update();
    // The result is already final here, so loaded() is not emitted; it only follows a load.
    if (!m_image.isNull() || !name || name->isEmpty())
        return;
    m_cache.load(*name, this, [this, request](const QImage &image) {
        if (m_request != request)
            return;
        // A null image leaves the symbol showing, and loaded() is emitted all the same.
        m_image = image;
        update();
        Q_EMIT loaded();
    });
}

void ThumbFill::setCornerRadius(qreal radius)
{
    m_radius = radius;
    update();
}

QRectF ThumbFill::area(const QRectF &bounds)
{
    QSizeF s(16, 9);
    // The shorter fit decides: bounds of 200 × 90 give an area of 160 × 90 starting 20 px from the
    // left.
    s.scale(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center().x() - s.width() / 2, bounds.center().y() - s.height() / 2, s.width(), s.height());
}

QRectF ThumbFill::coverSource(const QSizeF &imageSize, const QSizeF &area)
{
    if (imageSize.isEmpty() || area.isEmpty())
        return {};
    // The largest part of the image with the area's proportions, centred.
    QSizeF part = area;
    // Scales the area up or down until it just fits inside the image. For a 400 × 300 image and a
    // 160 × 90 area, the part is 400 × 225, with 37.5 px cut off at the top and at the bottom.
    part.scale(imageSize, Qt::KeepAspectRatio);
    return QRectF((imageSize.width() - part.width()) / 2, (imageSize.height() - part.height()) / 2, part.width(),
                  part.height());
}

void ThumbFill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    const QRectF a = area(QRectF(rect()));
    QPainterPath clip;
    clip.addRoundedRect(a, m_radius, m_radius);
    // The clip rounds both the background and the picture, which are drawn as plain rectangles.
    p.setClipPath(clip);
    p.fillRect(a, background);
    if (!m_image.isNull())
        p.drawImage(a, m_image, coverSource(m_image.size(), a.size()));
    else
        Icons::paint(p, a, QStringLiteral("play.rectangle"), VN::text3, 17);
}

// DashedTile

namespace {
constexpr int bigInsetY = 40;
constexpr int bigInsetX = 20;
constexpr int tileSpacing = 8;
constexpr int smallHeight = 40;
constexpr qreal tileRadius = 8;
} // namespace

DashedTile::DashedTile(const QString &icon, const QString &title, std::optional<QString> subtitle, bool big,
                       QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_subtitle(std::move(subtitle))
    , m_big(big)
{
    setText(title);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Only the big tile's height depends on its width, because its subtitle wraps.
    policy.setHeightForWidth(big);
    setSizePolicy(policy);
    if (m_subtitle)
        setAccessibleDescription(*m_subtitle);
}

DashedTile::Look DashedTile::look(bool hover)
{
    if (hover)
        return {VN::text, VN::text2, VN::card, VN::selectHi};
    return {VN::text2, VN::text3, VN::clear, VN::strokeStrong};
}

int DashedTile::subtitleHeight(int width) const
{
    if (!showsSubtitle(m_big, m_subtitle))
        return 0;
    // The width is kept at 1 or more for tiles narrower than the insets, and the 10000 px height
    // leaves room for every wrapped line.
    const QFontMetrics fm(Fonts::text(12));
    return fm.boundingRect(QRect(0, 0, std::max(1, width - 2 * bigInsetX), 10000),
                           Qt::AlignHCenter | Qt::TextWordWrap, *m_subtitle)
        .height();
}

int DashedTile::heightForWidth(int width) const
{
    if (!m_big)
        return smallHeight;
    const int title = QFontMetrics(Fonts::text(13, QFont::Medium)).height();
    const int sub = subtitleHeight(width);
    // With a title 16 px high and no subtitle this is 80 + 28 + 8 + 16 = 132; a 15 px subtitle
    // adds 23.
    return 2 * bigInsetY + 28 + tileSpacing + title + (sub ? tileSpacing + sub : 0);
}

QSize DashedTile::sizeHint() const
{
    const int titleWidth = QFontMetrics(Fonts::text(m_big ? 13 : 12, QFont::Medium)).horizontalAdvance(text());
    const int w = m_big ? titleWidth + 2 * bigInsetX : 14 + tileSpacing + titleWidth + 2 * 12;
    // The subtitle does not widen the hint. The height is measured at 240 px or more, so a short
    // title does not make the subtitle wrap into a tall, narrow column.
    return {w, heightForWidth(std::max(w, 240))};
}

void DashedTile::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DashedTile::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DashedTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    // Keyboard focus gives the same look as the pointer.
    const Look l = look(m_hover || hasFocus());
    // The half-pixel inset keeps the 1 px border wholly inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (l.fill.alpha()) {
        p.setPen(Qt::NoPen);
        p.setBrush(l.fill);
        p.drawRoundedRect(r, tileRadius, tileRadius);
    }
    QPen dash(l.border, 1);
    // Dash lengths count in pen widths, so they equal pixels only while the pen is 1 wide.
    dash.setDashPattern({5.0, 4.0});
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, tileRadius, tileRadius);

    if (m_big) {
        const QFont titleFont = Fonts::text(13, QFont::Medium);
        const int titleHeight = QFontMetrics(titleFont).height();
        const int sub = subtitleHeight(width());
        const int content = 28 + tileSpacing + titleHeight + (sub ? tileSpacing + sub : 0);
        // Centres the column when the tile is taller than its content: 152 px around 52 px starts
        // at 50.
        int y = (height() - content) / 2;
        Icons::paint(p, QRectF(0, y, width(), 28), m_icon, l.symbolAndTitle, 28);
        y += 28 + tileSpacing;
        p.setFont(titleFont);
        p.setPen(l.symbolAndTitle);
        p.drawText(QRect(bigInsetX, y, width() - 2 * bigInsetX, titleHeight), Qt::AlignCenter, text());
        y += titleHeight + tileSpacing;
        if (sub) {
            p.setFont(Fonts::text(12));
            p.setPen(l.subtitle);
            p.drawText(QRect(bigInsetX, y, width() - 2 * bigInsetX, sub), Qt::AlignHCenter | Qt::TextWordWrap,
                       *m_subtitle);
        }
    } else {
        const QFont titleFont = Fonts::text(12, QFont::Medium);
        const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(text());
        const int content = 14 + tileSpacing + titleWidth;
        // Centred while it fits: a 60 px title makes 82 px of content, which starts at 79 in a 240
        // px tile. When space runs out, the left margin stays at 12 and the title loses its end.
        const int x = std::max(12, (width() - content) / 2);
        Icons::paint(p, QRectF(x, 0, 14, height()), m_icon, l.symbolAndTitle, 14);
        p.setFont(titleFont);
        p.setPen(l.symbolAndTitle);
        p.drawText(QRect(x + 14 + tileSpacing, 0, width() - x - 14 - tileSpacing, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

} // namespace ravesk
