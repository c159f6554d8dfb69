/*
 * Paints a summary of one clip and keeps its own height in step with what there is to show.
 * Signals from the store, the navigation and the player all lead to refresh(), which rebuilds
 * m_info and asks for a new layout and a repaint. sizeHint() and paintEvent() both walk the same
 * lines from m_info with the same heights and gaps, so a line added to one must be added to the
 * other. rangeBesideRate() is their shared answer to whether the timecode range needs its own
 * line.
 */
#include "screens/library/ClipInfoHeader.h"

#include "media/PlayerModel.h"
#include "model/Navigation.h"

#include "ui/Fonts.h"
#include "ui/Painting.h"
#include "ui/VN.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"

#include <QPainter>

namespace ravesk {

namespace {

// Pixel sizes used by both sizeHint() and paintEvent().
constexpr int inset = 10;
constexpr int lineGap = 6;
constexpr int nameHeight = 15;
constexpr int tagHeight = 17;
constexpr int rateHeight = 20;
constexpr int formatHeight = 15;
constexpr int sizeHeight = 14;

} // namespace

ClipInfoHeader::ClipInfoHeader(LibraryStore &store, Navigation &nav, PlayerModel *player, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_nav(nav)
    , m_player(player)
{
    setAccessibleName(QStringLiteral("Clip sélectionné"));
    connect(&store, &LibraryStore::libraryChanged, this, &ClipInfoHeader::refresh);
    connect(&store, &LibraryStore::projectChanged, this, &ClipInfoHeader::refresh);
    connect(&store, &LibraryStore::cardChanged, this, &ClipInfoHeader::refresh);
    connect(&store, &LibraryStore::clipsChanged, this, &ClipInfoHeader::refresh);
    connect(&nav, &Navigation::selectedClipIDsChanged, this, &ClipInfoHeader::refresh);
    // The page decides whether the playing clip counts, so a page change can change the clip
    // described.
    connect(&nav, &Navigation::layoutChanged, this, &ClipInfoHeader::refresh);
    if (m_player)
        connect(m_player, &PlayerModel::clipChanged, this, &ClipInfoHeader::refresh);
    // Nobody can be connected to shownChanged yet, so an owner must read info() for the first
    // state.
    refresh();
}

void ClipInfoHeader::refresh()
{
    // Kept from before the rebuild, so shownChanged is emitted when a clip appears or goes, not
    // when one clip replaces another.
    const bool was = m_info.clip.has_value();
    // Where the viewer shows, the clip it plays when it is one of those
    // selected: two clips selected, the header speaks of the one on screen.
    const std::optional<QUuid> playing =
        m_player && m_nav.layout() != Layout::files ? m_player->clipIDValue() : std::nullopt;
    m_info = ClipInfo::of(m_store, m_nav, playing);
    updateGeometry();
    update();
    if (was != m_info.clip.has_value())
        Q_EMIT shownChanged(m_info.clip.has_value());
    setAccessibleDescription(m_info.clip ? m_info.clip->fileName : QString());
}

namespace {

const QFont &rateFont() { static const QFont f = Fonts::mono(15, QFont::Bold); return f; }
const QFont &unitFont() { static const QFont f = Fonts::text(9); return f; }
const QFont &rangeFont() { static const QFont f = Fonts::mono(11); return f; }
const QString &unit() { static const QString u = QStringLiteral("i/s"); return u; }
constexpr int partGap = 6;

} // namespace

// Without a rate or without a timecode nothing competes for the line, so the answer is true.
// Otherwise the number, its unit and the range must fit with a gap of partGap between neighbours,
// measured in the fonts paintEvent() uses.
bool ClipInfoHeader::rangeBesideRate(int width) const
{
    const auto &clip = m_info.clip;
    if (!clip || !clip->fps || !clip->timecode)
        return true;
    const int rate = QFontMetrics(rateFont()).horizontalAdvance(m_info.rateText()) + partGap
                     + QFontMetrics(unitFont()).horizontalAdvance(unit());
    const int range = QFontMetrics(rangeFont()).horizontalAdvance(ClipInfo::tcRange(clip));
    return rate + partGap + range <= width;
}

void ClipInfoHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The range may move to a line of its own, or back.
    updateGeometry();
}

// The height depends on the current width through rangeBesideRate(). With name, tags, rate, format
// and size lines it is 20 + (15 + 17 + 20 + 15 + 14) + 4 × 6 = 125; a range on its own line adds
// 15 + 6, giving 146.
QSize ClipInfoHeader::sizeHint() const
{
    int h = inset * 2;
    QList<int> lines;
    if (m_info.clip)
        lines.append(nameHeight);
    if (!m_info.tags.isEmpty())
        lines.append(tagHeight);
    if (m_info.showsRateLine())
        lines.append(rateHeight);
    if (m_info.showsRateLine() && !rangeBesideRate(width() - inset * 2))
        lines.append(formatHeight);
    if (m_info.showsFormatLine())
        lines.append(formatHeight);
    // Counted even without a clip, so there is at least one line and the number of gaps is not
    // negative.
    lines.append(sizeHeight);
    for (int l : lines)
        h += l;
    h += lineGap * int(lines.size() - 1);
    return {240, h};
}

void ClipInfoHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    const int w = width() - inset * 2;
    int y = inset;
    const auto &clip = m_info.clip;
    if (clip) {
        const QFont f = Fonts::mono(11, QFont::DemiBold);
        p.setFont(f);
        p.setPen(VN::text);
        p.drawText(QRect(inset, y, w, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(f).elidedText(clip->fileName, Qt::ElideMiddle, w));
        y += nameHeight + lineGap;
    }
    if (!m_info.tags.isEmpty()) {
        int x = inset;
        const QFont f = Fonts::text(10, QFont::Bold);
        const QFontMetrics fm(f);
        p.setFont(f);
        for (const auto &tag : m_info.tags) {
            const int lw = fm.horizontalAdvance(tag.first);
            const int vw = fm.horizontalAdvance(tag.second);
            // Label and value widths of 14 and 20 give a chip 5 + 14 + 3 + 20 + 5 = 47 pixels
            // wide.
            const QRect chip(x, y, 5 + lw + 3 + vw + 5, tagHeight);
            Painting::roundedBox(p, chip, 4, VN::cardHover, VN::clear);
            p.setPen(VN::text3);
            p.drawText(QRect(chip.left() + 5, y, lw, tagHeight), Qt::AlignVCenter, tag.first);
            p.setPen(VN::text);
            p.drawText(QRect(chip.left() + 5 + lw + 3, y, vw, tagHeight), Qt::AlignVCenter, tag.second);
            // QRect::right() is the last pixel inside the chip, hence the + 1 before the gap of 5.
            x = chip.right() + 1 + 5;
        }
        y += tagHeight + lineGap;
    }
    if (m_info.showsRateLine()) {
        const QRect line(inset, y, w, rateHeight);
        // Drawing at a point places the text's baseline there, so the large number and its small
        // unit sit on one line.
        int baseline = y + QFontMetrics(rateFont()).ascent() + 1;
        // `clip` may be read here because showsRateLine() is true only with a clip; the same holds
        // for the format line below.
        if (clip->fps) {
            p.setFont(rateFont());
            p.setPen(VN::text);
            const QString rate = m_info.rateText();
            p.drawText(QPoint(line.left(), baseline), rate);
            p.setFont(unitFont());
            p.setPen(VN::text3);
            p.drawText(QPoint(line.left() + QFontMetrics(rateFont()).horizontalAdvance(rate) + partGap, baseline), unit());
        }
        y += rateHeight + lineGap;
        if (clip->timecode) {
            // Beside the rate when both fit, else on the next line.
            if (!rangeBesideRate(w)) {
                baseline = y + QFontMetrics(rangeFont()).ascent() + 1;
                // Must match the extra line that sizeHint() adds in this case.
                y += formatHeight + lineGap;
            }
            p.setFont(rangeFont());
            p.setPen(VN::text);
            const QString range = ClipInfo::tcRange(clip);
            // Right-aligned by measuring the text, since drawing at a point takes no alignment.
            p.drawText(QPoint(line.right() + 1 - QFontMetrics(rangeFont()).horizontalAdvance(range), baseline), range);
        }
    }
    if (m_info.showsFormatLine()) {
        const QRect line(inset, y, w, formatHeight);
        p.setPen(VN::text2);
        p.setFont(Fonts::text(11));
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, clip->codec.value_or(QString()));
        p.setFont(Fonts::mono(11));
        p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, clip->resolution().value_or(QString()));
        y += formatHeight + lineGap;
    }
    const QRect line(inset, y, w, sizeHeight);
    p.setFont(Fonts::mono(10));
    p.setPen(VN::text2);
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, m_info.sizeText());
    p.setPen(m_info.copiesColor());
    p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, m_info.copiesText());
}

} // namespace ravesk
