/*
 * Shows the clips as a scrolling grid of painted tiles, in sections, with a size slider below.
 * Clips arrive through setClips(), which groups them into lists of row indices; relayout() then
 * turns the groups into a GridLayout, and painting, hit testing and key moves read both. The
 * groups and the layout must therefore be rebuilt whenever the rows change. The selection lives in
 * the Navigation and the tile size in the Preferences, and their change signals bring the grid and
 * the slider up to date.
 */
#include "screens/library/CollectionBrowser.h"
#include "screens/library/ClipListModel.h"

#include "ui/Fonts.h"
#include "ui/PaintedItemsAccessible.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "app/Tiles.h"
#include "ui/VN.h"
#include "app/ViewClips.h"
#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/Timecode.h"
#include "platform/Preferences.h"
#include "screens/library/BrowserPrefs.h"
#include "screens/library/ClipMenuActions.h"
#include "screens/library/ClipSelection.h"
#include "screens/library/MenuBuilder.h"
#include "screens/library/PaintCache.h"
#include "screens/library/ThumbnailLoader.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace ravesk {

// ---- Layout -------------------------------------------------------------------------

int GridLayout::tileHeightFor(double tileWidth)
{
    // Inset 5, 16:9 thumbnail, name row (15), facts row (13), 5 between rows.
    const double thumb = (tileWidth - 10) * 9.0 / 16.0;
    // Rounded up so that rows and sections stack on whole pixels. A tile 171 wide has a thumbnail
    // 161 * 9 / 16 = 90.56 high, which makes 138.56 in total and gives 139.
    return int(std::ceil(5 + thumb + 5 + 15 + 5 + 13 + 5));
}

// Fits as many columns as the minimum tile width allows, then widens the tiles to fill the row. n
// columns need n widths and n - 1 gaps, hence the gap added on both sides of the division. With
// 500 usable, a gap of 10 and a minimum of 120, 510 / 130 gives 3 columns, each (500 - 20) / 3 =
// 160 wide.
GridLayout GridLayout::make(int width, double thumbSize, const QList<ClipGroupIndex> &groups)
{
    GridLayout l;
    // At least 1, so a widget narrower than its margins still gets one column of positive width.
    const double usable = std::max(1, width - 2 * inset);
    const double minWidth = std::max(1.0, thumbSize);
    l.columns = std::max(1, int(std::floor((usable + gap) / (minWidth + gap))));
    l.tileWidth = (usable - gap * (l.columns - 1)) / l.columns;
    l.tileHeight = tileHeightFor(l.tileWidth);
    int y = inset;
    for (qsizetype s = 0; s < groups.size(); ++s) {
        Section sec;
        sec.top = y;
        sec.header = groups.at(s).title.isEmpty() ? 0 : headerHeight;
        const int n = int(groups.at(s).members.size());
        // Rounds up: 7 members in 3 columns take 3 rows, and an empty group takes none.
        sec.rows = (n + l.columns - 1) / l.columns;
        // Gaps lie between rows only, and the max() keeps an empty group from counting a negative
        // one.
        sec.bottom = sec.top + sec.header + sec.rows * l.tileHeight + std::max(0, sec.rows - 1) * gap;
        l.sections.append(sec);
        y = sec.bottom + gap;
    }
    // The loop leaves a gap after the last section too; it is taken back before the bottom margin
    // is added.
    l.height = (groups.isEmpty() ? y : y - gap) + inset;
    return l;
}

// The result is in content coordinates, as if the grid were not scrolled. The caller must pass a
// valid section, while i is not checked against its members.
QRectF GridLayout::tileRect(int s, int i) const
{
    const Section &sec = sections.at(s);
    const int row = i / columns;
    const int col = i % columns;
    return QRectF(inset + col * (tileWidth + gap), sec.top + sec.header + row * (tileHeight + gap), tileWidth,
                  tileHeight);
}

// Maps a point in content coordinates to a section and a member index, or {-1, -1} when it falls
// on a header, a margin, a gap or an empty cell. The groups must be the ones the layout was made
// from. The binary search relies on make() stacking the sections from top to bottom.
std::pair<int, int> GridLayout::hit(const QPointF &pt, const QList<ClipGroupIndex> &groups) const
{
    // The section whose span holds the point (binary search on the tops).
    auto it = std::upper_bound(sections.cbegin(), sections.cend(), pt.y(),
                               [](double y, const Section &s) { return y < s.top; });
    if (it == sections.cbegin())
        return {-1, -1};
    const int s = int(std::distance(sections.cbegin(), it)) - 1;
    const Section &sec = sections.at(s);
    const double y = pt.y() - sec.top - sec.header;
    // A negative y is on the section's header; a point past the bottom is in the gap before the
    // next section or below the last one.
    if (y < 0 || pt.y() > sec.bottom)
        return {-1, -1};
    const int row = int(y / (tileHeight + gap));
    // What is left after whole strides tells tile from gap. With tiles 139 high and a gap of 10, y
    // = 290 is in row 1 with 141 left over, so it is in the gap below that row.
    if (y - row * (tileHeight + gap) > tileHeight)
        return {-1, -1};
    const double x = pt.x() - inset;
    if (x < 0)
        return {-1, -1};
    const int col = int(x / (tileWidth + gap));
    if (col >= columns || x - col * (tileWidth + gap) > tileWidth)
        return {-1, -1};
    const int i = row * columns + col;
    // The last row may be partly filled; its free cells hold no tile.
    if (i >= groups.at(s).members.size())
        return {-1, -1};
    return {s, i};
}

// Finds where a navigation key leads from a tile. At the edge of the grid the place comes back
// unchanged, which still counts as a handled key; {-1, -1} means that the key is no move or that
// the starting place is invalid.
std::pair<int, int> GridLayout::moved(std::pair<int, int> at, int key, int pageRows,
                                      const QList<ClipGroupIndex> &groups) const
{
    const auto size = [&groups](int s) { return int(groups.at(s).members.size()); };
    // Looks for the nearest group with tiles from `from` on, in the direction of `step`, so that
    // moves skip empty groups.
    const auto firstOf = [&](int from, int step) {
        for (int s = from; s >= 0 && s < groups.size(); s += step)
            if (size(s) > 0)
                return s;
        return -1;
    };
    // Working copies that down() and up() change in place, which lets the page keys repeat them.
    auto [s, i] = at;
    if (s < 0 || s >= groups.size() || i < 0 || i >= size(s))
        return {-1, -1};
    // Keeps the column where it can. With 7 tiles in 3 columns, down from 5 finds nothing at 8 but
    // there is a row below, so it lands on 6, the last tile. From 6, already in the last row, it
    // goes on to the next group's first row.
    const auto down = [&] {
        const int col = i % columns;
        if (i + columns < size(s)) {
            i += columns;
        } else if (i / columns < (size(s) - 1) / columns) {
            i = size(s) - 1;
        } else if (const int next = firstOf(s + 1, 1); next >= 0) {
            s = next;
            i = std::min(col, size(s) - 1);
        }
    };
    const auto up = [&] {
        const int col = i % columns;
        if (i >= columns) {
            i -= columns;
        } else if (const int previous = firstOf(s - 1, -1); previous >= 0) {
            s = previous;
            // Aims at the same column in the last row of the previous group. With 7 tiles in 3
            // columns, column 1 gives 6 / 3 * 3 + 1 = 7, which is cut back to 6.
            i = std::min((size(s) - 1) / columns * columns + col, size(s) - 1);
        }
    };
    switch (key) {
    case Qt::Key_Right:
        if (i + 1 < size(s))
            ++i;
        else if (const int next = firstOf(s + 1, 1); next >= 0)
            s = next, i = 0;
        break;
    case Qt::Key_Left:
        if (i > 0)
            --i;
        else if (const int previous = firstOf(s - 1, -1); previous >= 0)
            s = previous, i = size(s) - 1;
        break;
    case Qt::Key_Down: down(); break;
    case Qt::Key_Up: up(); break;
    case Qt::Key_PageDown:
        for (int n = 0; n < std::max(1, pageRows); ++n)
            down();
        break;
    case Qt::Key_PageUp:
        for (int n = 0; n < std::max(1, pageRows); ++n)
            up();
        break;
    case Qt::Key_Home:
        // The starting place was valid, so at least one group has tiles and firstOf() cannot
        // return -1 here or for the End key.
        s = firstOf(0, 1);
        i = 0;
        break;
    case Qt::Key_End:
        s = firstOf(int(groups.size()) - 1, -1);
        i = size(s) - 1;
        break;
    default: return {-1, -1};
    }
    return {s, i};
}

// ---- Grid ---------------------------------------------------------------------------

namespace {

// One tile as screen readers see it: a list item named after its clip, its
// copies as its description, selected with the clip; pressing it selects
// the clip, as a click does.
class GridTileAccessible : public PaintedItemAccessible<ClipGrid>
{
public:
    using PaintedItemAccessible::PaintedItemAccessible;

    QString text(QAccessible::Text t) const override
    {
        // Checked before the lookup, because tileAt() indexes the lists without testing the range.
        if (!isValid())
            return {};
        const ClipItem &tile = view()->tileAt(view()->placeOf(position()));
        if (t == QAccessible::Name)
            return tile.clip->fileName;
        if (t == QAccessible::Description)
            return view()->copiesText(tile);
        return {};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        // An item the base class reports as invisible gets no selection or focus state.
        QAccessible::State s = PaintedItemAccessible::state();
        if (s.invisible)
            return s;
        s.selectable = true;
        s.focusable = true;
        s.selected = view()->selectedIDs().contains(id());
        s.focused = view()->hasFocus() && view()->current() == id();
        return s;
    }

protected:
    void press() override { liveView()->choose(id(), Qt::NoModifier); }
};

// The grid: a list of every tile, in reading order.
class ClipGridAccessible : public PaintedItemsAccessible<ClipGrid, GridTileAccessible>
{
public:
    using PaintedItemsAccessible::PaintedItemsAccessible;

    // Accessibility factory: returning null lets Qt go on to other factories. The name must match
    // the class's meta-object name, namespace included, and it is what makes the static_cast
    // valid.
    static QAccessibleInterface *make(const QString &className, QObject *object)
    {
        if (className == QLatin1String("ravesk::ClipGrid") && object && object->isWidgetType())
            return new ClipGridAccessible(static_cast<ClipGrid *>(object));
        return nullptr;
    }
};

} // namespace

ClipGrid::ClipGrid(LibraryStore &store, Navigation &nav, PlayerModel &player, Preferences &preferences,
                   ThumbnailLoader &thumbs, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_store(store)
    , m_nav(nav)
    , m_player(player)
    , m_preferences(preferences)
    , m_thumbs(thumbs)
{
    // A function-local static runs its initializer once, so the factory is registered once per
    // process however many grids are built.
    static const bool installed = [] {
        QAccessible::installFactory(&ClipGridAccessible::make);
        return true;
    }();
    Q_UNUSED(installed);
    setAccessibleName(QStringLiteral("Grille des clips"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // The bar is always shown so that the viewport's width does not depend on the content's
    // height; otherwise a new layout could show or hide the bar and thereby change the width it
    // was made for.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // paintEvent() covers the whole viewport: nothing beneath is painted.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(24);
    // A new selection or a loaded cover changes no geometry, so a repaint is enough.
    connect(&nav, &Navigation::selectedClipIDsChanged, viewport(), qOverload<>(&QWidget::update));
    connect(&thumbs, &ThumbnailLoader::loaded, viewport(), qOverload<>(&QWidget::update));
    // A new grouping needs new groups and a new layout; a new tile size keeps the groups.
    connect(&preferences, &Preferences::changed, this, [this](const QString &key) {
        if (key == BrowserPrefs::groupByKey)
            regroup();
        else if (key == BrowserPrefs::thumbSizeKey)
            relayout();
    });
}

void ClipGrid::setClips(const ClipRows &clips)
{
    m_clips = clips;
    // The cached times are keyed by the clips' addresses, and a clip of the new rows could sit at
    // an old address, so the cache must go with the old rows.
    m_times.clear();
    regroup();
}

// Rebuilds the groups, whose members are indices into m_clips, and then the layout made from them.
// It also refreshes the required number of copies that the tiles compare against.
void ClipGrid::regroup()
{
    const Project project = m_store.project();
    m_required = project.requiredCopies;
    const QString mode = BrowserPrefs::groupBy(m_preferences);
    // Ungrouped clips become one group with the indices 0, 1, 2 and so on. Its title stays empty,
    // which makes the layout leave out the header.
    if (mode == QLatin1String("none")) {
        ClipGroupIndex all;
        all.id = QStringLiteral("all");
        all.color = VN::text3;
        all.members.resize(m_clips.size());
        for (int i = 0; i < all.members.size(); ++i)
            all.members[i] = i;
        m_groups = {all};
    } else {
        m_groups = ClipGroupIndex::make(m_clips, mode, m_store, &m_copyCounts);
    }
    relayout();
}

// Rebuilds the geometry from the current groups, the viewport's width and the preferred tile size,
// then fits the scroll bar to it.
void ClipGrid::relayout()
{
    m_layout = GridLayout::make(viewport()->width(), BrowserPrefs::thumbSize(m_preferences), m_groups);
    verticalScrollBar()->setPageStep(viewport()->height());
    // Content 900 high in a viewport of 600 scrolls from 0 to 300; content that fits gives an
    // empty range.
    verticalScrollBar()->setRange(0, std::max(0, m_layout.height - viewport()->height()));
    viewport()->update();
}

void ClipGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// Repaints instead of shifting the pixels already shown, since a pinned header does not move with
// the tiles.
void ClipGrid::scrollContentsBy(int, int)
{
    viewport()->update();
}

// Takes a viewport position and adds the scroll offset, because the layout works in content
// coordinates. The pointer leads into m_clips, so it must not be kept past the next setClips().
const ClipItem *ClipGrid::clipAt(const QPoint &pos) const
{
    const auto [s, i] = m_layout.hit(QPointF(pos.x(), pos.y() + verticalScrollBar()->value()), m_groups);
    if (s < 0)
        return nullptr;
    return &m_clips.at(m_groups.at(s).members.at(i));
}

void ClipGrid::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    Painting::prepare(p);
    Painting::fillInBands(p, viewport()->rect(), VN::well);
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    // From here on drawing uses content coordinates, the same as the layout's rectangles.
    p.translate(0, -top);
    // The sections in view, then the rows of tiles in view in each.
    auto first = std::upper_bound(m_layout.sections.cbegin(), m_layout.sections.cend(), top,
                                  [](int y, const GridLayout::Section &s) { return y < s.bottom; });
    for (auto it = first; it != m_layout.sections.cend() && it->top <= bottom; ++it) {
        const int s = int(std::distance(m_layout.sections.cbegin(), it));
        const ClipGroupIndex &g = m_groups.at(s);
        const int body = it->top + it->header;
        const int stride = m_layout.tileHeight + GridLayout::gap;
        // With top 500, body 200 and a stride of 150 the first row is 2. When the section starts
        // below the top edge the quotient is zero or negative, and max() gives row 0. An empty
        // group has a last row of -1, so the loop does not run.
        const int firstRow = std::max(0, (top - body) / stride);
        const int lastRow = std::min(it->rows - 1, (bottom - body) / stride);
        for (int row = firstRow; row <= lastRow; ++row)
            for (int col = 0; col < m_layout.columns; ++col) {
                const int i = row * m_layout.columns + col;
                if (i >= g.members.size())
                    break;
                paintTile(p, m_layout.tileRect(s, i), m_clips.at(g.members.at(i)));
            }
        // Painted after the tiles, so that they pass beneath a pinned header.
        if (it->header > 0) {
            // Pinned: the header of the section under the top edge stays at
            // the top until the section's end pushes it up.
            double y = it->top;
            // With the view's top at 500, a section ending at 510 and a header 30 high, y is 480,
            // so only the header's last 10 pixels still show.
            if (it->top < top)
                y = std::min<double>(top, it->bottom - it->header);
            paintHeader(p, QRectF(0, y, viewport()->width(), it->header), g);
        }
    }
}

namespace {

// The grid's fonts, made once.
const PaintFont &titleFont() { static const PaintFont f(Fonts::text(11, QFont::Bold)); return f; }
// Like its neighbours, built on the first call and not at load time, because a QFont needs the GUI
// application to exist.
const PaintFont &detailFont() { static const PaintFont f(Fonts::text(10)); return f; }
const PaintFont &badgeFont() { static const PaintFont f(Fonts::mono(9, QFont::Bold)); return f; }
const PaintFont &nameFont() { static const PaintFont f(Fonts::mono(11, QFont::DemiBold)); return f; }

// Draws a small text box whose right edge is at x when alignRight is set, and its left edge
// otherwise. The width used, the text plus 4 on each side, comes back through `width` so that the
// caller can place the next badge.
void badge(QPainter &p, qreal x, qreal y, const QString &text, const QColor &color, bool alignRight, qreal *width)
{
    const PaintFont &f = badgeFont();
    const qreal w = PaintCache::shared().advance(text, f) + 8;
    const qreal h = f.metrics.height() + 2;
    // On whole pixels: one picture of the box serves every column.
    const QRectF box(std::round(alignRight ? x - w : x), std::round(y), w, h);
    PaintCache::shared().roundedBox(p, box, 3, VN::withAlpha(VN::black, 178 / 255.0), VN::clear);
    PaintCache::shared().text(p, box, text, f, color, Qt::ElideNone, Qt::AlignCenter);
    *width = w;
}

} // namespace

void ClipGrid::paintHeader(QPainter &p, const QRectF &r, const ClipGroupIndex &g)
{
    // The band needs its own background, since a pinned header lies over tiles already painted.
    Painting::fillInBands(p, r, VN::well);
    PaintCache &cache = PaintCache::shared();
    const QRectF inner = r.adjusted(GridLayout::inset, 5, -GridLayout::inset, -5);
    const qreal tw = cache.advance(g.title, titleFont());
    cache.text(p, QRectF(inner.left(), inner.top(), tw + 1, inner.height()), g.title, titleFont(), VN::text,
               Qt::ElideNone);
    // The detail gets what the title leaves, 8 pixels further on; max() stops a long title from
    // making the width negative.
    const QRectF detail(inner.left() + tw + 8, inner.top(), std::max<qreal>(0, inner.width() - tw - 8), inner.height());
    cache.text(p, detail, g.detail, detailFont(), VN::text3);
}

// Paints one tile in content coordinates. The fixed heights and spacings used here repeat those
// summed in tileHeightFor(), so the two must change together.
void ClipGrid::paintTile(QPainter &p, const QRectF &r, const ClipItem &ref)
{
    const Clip &clip = *ref.clip;
    const bool selected = m_nav.selectedClipIDs().contains(clip.id);
    PaintCache &cache = PaintCache::shared();
    cache.roundedBox(p, r, 7, selected ? VN::selectBg : VN::panel, selected ? VN::selectHi : VN::stroke, VN::well);
    const QRectF inner = r.adjusted(5, 5, -5, -5);
    const QRectF thumb(inner.left(), inner.top(), inner.width(), inner.width() * 9.0 / 16.0);
    // Asked for at the drawn size and pixel ratio. A null cover gets a placeholder, and the
    // loader's loaded signal repaints the viewport, which asks again.
    const QPixmap cover = m_thumbs.cover(clip.thumbnail, thumb.size().toSize(), 5, devicePixelRatioF());
    if (cover.isNull()) {
        cache.roundedBox(p, thumb, 5, VN::thumbnail, VN::clear);
        cache.icon(p, thumb, QStringLiteral("play.rectangle"), VN::text3, 17);
    } else {
        // On whole pixels: the picture is copied, never resampled.
        PaintCache::band(p, QPointF(std::round(thumb.left()), std::round(thumb.top())), cover);
    }
    // Badges: top right, right to left in reverse so they read in order.
    QList<std::pair<QString, QColor>> top;
    if (clip.audioChannels && *clip.audioChannels >= 1)
        top.append({QStringLiteral("i"), VN::text2});
    if (clip.flag == ClipFlag::circled)
        top.append({QString(QChar(0x25EF)), VN::lime});
    if (clip.flag == ClipFlag::rejected)
        top.append({QString(QChar(0x2715)), VN::coral});
    if (clip.segments >= 2)
        top.append({QString::number(clip.segments), VN::text2});
    // x is the right edge of the next badge. With a thumbnail ending at 200 and badges 14 wide,
    // the last one spans 182 to 196 and the one before it 165 to 179.
    qreal x = thumb.right() - 4;
    for (auto it = top.crbegin(); it != top.crend(); ++it) {
        qreal w = 0;
        badge(p, x, thumb.top() + 4, it->first, it->second, true, &w);
        x -= w + 3;
    }
    qreal w = 0;
    const QString duration = Timecode::duration(clip.duration, clip.fps);
    // The height subtracted here repeats the one computed in badge(), which places its box by the
    // top edge.
    badge(p, thumb.left() + 4, thumb.bottom() - 4 - (badgeFont().metrics.height() + 2), duration, VN::text, false, &w);

    // Label square and name.
    qreal y = thumb.bottom() + 5;
    // A fully transparent colour stands for no label. The square is then left out, but the name
    // keeps its indent so that names line up across tiles.
    const QColor label = VN::labelColor(clip.label);
    if (label.alpha() > 0)
        cache.roundedBox(p, QRectF(std::round(inner.left()), std::round(y + 3.5), 8, 8), 2, label, VN::clear);
    const QRectF name(inner.left() + 13, y, inner.width() - 13, 15);
    cache.text(p, name, clip.fileName, nameFont(), VN::text);
    y += 15 + 5;
    const QRectF line(inner.left(), y, inner.width(), 13);
    // The time of day, read once per clip shown: converting to local time
    // reads the system's time zone each time.
    auto time = m_times.constFind(&clip);
    if (time == m_times.cend()) {
        // Bounds the cache by dropping it whole; the tiles in view fill it again as they are
        // painted. The iterator from the lookup is not used after this, as insert() supplies a new
        // one.
        if (m_times.size() > 4096)
            m_times.clear();
        time = m_times.insert(&clip, Fmt::time(clip.recorded));
    }
    cache.text(p, line, *time, detailFont(), VN::text3, Qt::ElideNone);
    // Shares the line with the time, aligned to the other end. With 2 copies required, 1 verified
    // copy shows in amber and 2 in lime.
    cache.text(p, line, copiesText(ref), detailFont(), clip.verifiedCopies < m_required ? VN::amber : VN::lime,
               Qt::ElideNone, Qt::AlignRight | Qt::AlignVCenter);
    // The keyboard's tile.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange) && current() == clip.id)
        Painting::focusRing(p, r, 7);
}

QUuid ClipGrid::idAt(qsizetype position) const
{
    const std::pair<int, int> place = placeOf(position);
    return place.first >= 0 ? tileAt(place).id() : QUuid();
}

QRect ClipGrid::itemRect(qsizetype position) const
{
    const std::pair<int, int> place = placeOf(position);
    return place.first >= 0 ? tileRect(place) : QRect();
}

// Returns a position in reading order, counted through the groups one after another, or -1 where
// there is no tile. Screen reader children use the same numbering.
qsizetype ClipGrid::itemAt(const QPoint &viewportPos) const
{
    const ClipItem *tile = clipAt(viewportPos);
    return tile ? positionOf(tile->id()) : -1;
}

QString ClipGrid::copiesText(const ClipItem &ref) const
{
    return ClipListModel::copiesText(ref.clip->verifiedCopies, m_required) + QStringLiteral(" vérifiées");
}

// Turns a reading position, zero or more, into a group and a member index. With groups of 3 and 5
// tiles, position 4 becomes {1, 1}. A position past the last tile gives {-1, -1}.
std::pair<int, int> ClipGrid::placeOf(qsizetype position) const
{
    for (int s = 0; s < m_groups.size(); ++s) {
        const qsizetype n = m_groups.at(s).members.size();
        if (position < n)
            return {s, int(position)};
        position -= n;
    }
    return {-1, -1};
}

// The inverse of placeOf(), by a linear search through the groups; -1 when the clip is not in the
// grid.
qsizetype ClipGrid::positionOf(const QUuid &clipID) const
{
    qsizetype before = 0;
    for (const ClipGroupIndex &g : m_groups) {
        for (qsizetype i = 0; i < g.members.size(); ++i)
            if (m_clips.at(g.members.at(i)).id() == clipID)
                return before + i;
        before += g.members.size();
    }
    return -1;
}

// The place is not checked, so it must come from a successful placeOf(), hit() or moved().
const ClipItem &ClipGrid::tileAt(std::pair<int, int> place) const
{
    return m_clips.at(m_groups.at(place.first).members.at(place.second));
}

// Shifts the tile from content to viewport coordinates and grows it outwards to whole pixels.
QRect ClipGrid::tileRect(std::pair<int, int> place) const
{
    return m_layout.tileRect(place.first, place.second)
        .translated(0, -verticalScrollBar()->value())
        .toAlignedRect();
}

// The tile the keyboard starts from: the last one chosen while it is still in the grid, else the
// first selected tile in reading order, which need not be the first of the set. m_current is not
// cleared when its clip leaves the rows, so it counts again if the clip comes back.
std::optional<QUuid> ClipGrid::current() const
{
    if (m_current && positionOf(*m_current) >= 0)
        return m_current;
    const IdSet &selected = m_nav.selectedClipIDs();
    for (const ClipGroupIndex &g : m_groups)
        for (const int member : g.members)
            if (selected.contains(m_clips.at(member).id()))
                return m_clips.at(member).id();
    return std::nullopt;
}

IdSet ClipGrid::selectedIDs() const { return m_nav.selectedClipIDs(); }

// The one route for clicks, key moves and screen reader presses, so they share the same selection
// rules. On macOS, Qt reports the Command key as ControlModifier.
void ClipGrid::choose(const QUuid &clipID, Qt::KeyboardModifiers modifiers)
{
    const auto modifier = modifiers & Qt::ControlModifier ? ClipSelection::Modifier::command
                          : modifiers & Qt::ShiftModifier ? ClipSelection::Modifier::shift
                                                          : ClipSelection::Modifier::none;
    // Set before the selection, so that code reacting to the selection signal already sees the new
    // current tile. A clip toggled off still becomes current.
    m_current = clipID;
    m_nav.setSelectedClipIDs(ClipSelection::afterClick(m_nav.selectedClipIDs(), m_clips, clipID, modifier));
    // The current tile can move while the selection stays equal. After A is toggled off from A and
    // B, A is current; a plain click on B then leaves the selection at B alone but moves the ring.
    viewport()->update();
    const qsizetype position = positionOf(clipID);
    if (position >= 0) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        // The child index is the reading position, which GridTileAccessible turns back into a tile
        // through placeOf().
        focus.setChild(int(position));
        if (hasFocus())
            QAccessible::updateAccessibility(&focus);
    }
}

// The focus ring depends on hasFocus(), so both gaining and losing the focus need a repaint.
void ClipGrid::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void ClipGrid::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

bool ClipGrid::event(QEvent *event)
{
    // Accepting the override makes Qt deliver the keys to keyPressEvent() as a normal key press,
    // instead of triggering a shortcut bound to the same keys elsewhere in the window.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->matches(QKeySequence::SelectAll)) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

// Return opens the current clip, select-all takes the clips of the grid, and the remaining keys
// are tried as moves. Keys that lead nowhere go to the base class.
void ClipGrid::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && current()) {
        ClipActions(m_store, m_nav, m_player).open(*current());
        return;
    }
    if (!event->matches(QKeySequence::SelectAll)) {
        const std::optional<QUuid> from = current();
        // Stays at {-1, -1} unless the key is a move. Without a current tile, moved() is called
        // from the first tile only to learn whether the key is one, so even End then lands on the
        // first tile.
        std::pair<int, int> to{-1, -1};
        if (from) {
            // The full rows that fit in view, at least one: a viewport of 600 with a stride of 149
            // gives 4.
            const int pageRows = std::max(1, viewport()->height() / (m_layout.tileHeight + GridLayout::gap));
            to = m_layout.moved(placeOf(positionOf(*from)), event->key(), pageRows, m_groups);
        } else if (m_clips.size() > 0 && m_layout.moved(placeOf(0), event->key(), 1, m_groups).first >= 0) {
            // The first key on a grid without a tile of its own starts at the first.
            to = placeOf(0);
        }
        if (to.first < 0) {
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        const QUuid id = tileAt(to).id();
        // Only Shift is passed on, as Control would toggle the tile reached. Repeated Shift moves
        // keep extending from the same anchor, because afterClick() leaves it first in the set
        // while m_current moves on.
        choose(id, event->modifiers() & Qt::ShiftModifier);
        // The tile in sight, its row whole.
        const QRectF r = m_layout.tileRect(to.first, to.second);
        QScrollBar *bar = verticalScrollBar();
        // A pinned header covers the top of the view, so the tile has to clear its height as well.
        // With a header of 30, a gap of 10, a tile at 500 and the bar at 480, 470 is less than 480
        // and the bar goes to 460.
        const int pinned = m_layout.sections.at(to.first).header;
        if (r.top() - pinned < bar->value())
            bar->setValue(int(r.top()) - pinned - GridLayout::gap);
        else if (r.bottom() > bar->value() + viewport()->height())
            bar->setValue(int(std::ceil(r.bottom())) - viewport()->height() + GridLayout::gap);
        return;
    }
    // Filled in the order of the rows, not of the groups, so the first row becomes the anchor of a
    // later Shift click. The current tile is left as it was.
    IdSet all;
    for (const ClipItem &item : m_clips)
        all.insert(item.id());
    m_nav.setSelectedClipIDs(all);
}

void ClipGrid::mousePressEvent(QMouseEvent *event)
{
    // Other buttons leave the selection alone, which lets contextMenuEvent() work on it unchanged.
    // A click between tiles does not clear it either.
    if (event->button() != Qt::LeftButton)
        return;
    const ClipItem *ref = clipAt(event->position().toPoint());
    if (!ref)
        return;
    choose(ref->id(), event->modifiers());
}

// Qt delivers the first click as an ordinary press, so choose() has already run when the clip is
// opened here.
void ClipGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (const ClipItem *ref = clipAt(event->position().toPoint()))
        ClipActions(m_store, m_nav, m_player).open(ref->id());
}

void ClipGrid::contextMenuEvent(QContextMenuEvent *event)
{
    const ClipItem *ref = clipAt(event->pos());
    if (!ref)
        return;
    // The whole selection when the tile is in it, else this clip alone; the
    // selection stays as it is.
    const IdSet target = ClipSelection::menuTarget(m_nav.selectedClipIDs(), ref->id());
    MenuBuilder::popup(ClipMenuActions(m_store, m_nav, m_player).menu(target), event->globalPos(), this);
}

// ---- Browser --------------------------------------------------------------------------

CollectionBrowser::CollectionBrowser(LibraryStore &store, Navigation &nav, PlayerModel &player, ViewClips &clips,
                                     Preferences &preferences, QWidget *parent)
    : QWidget(parent)
    , m_grid(new ClipGrid(store, nav, player, preferences, ThumbnailLoader::shared(), this))
    , m_slider(new QSlider(Qt::Horizontal, this))
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_grid, 1);
    auto *barWidget = new QWidget(this);
    // The bar paints its own panel colour over the background that paintEvent() gives the browser.
    barWidget->setAutoFillBackground(true);
    QPalette pal = barWidget->palette();
    pal.setColor(QPalette::Window, VN::panel);
    barWidget->setPalette(pal);
    auto *bar = new QHBoxLayout(barWidget);
    bar->setContentsMargins(12, 4, 12, 4);
    bar->setSpacing(6);
    bar->addStretch(1);
    auto *small = new QLabel(barWidget);
    small->setPixmap(Icons::pixmap(QStringLiteral("photo"), VN::text3, 9, devicePixelRatioF()));
    auto *large = new QLabel(barWidget);
    large->setPixmap(Icons::pixmap(QStringLiteral("photo"), VN::text3, 13, devicePixelRatioF()));
    m_slider->setFixedWidth(120);
    m_slider->setRange(int(BrowserPrefs::minThumbSize), int(BrowserPrefs::maxThumbSize));
    // Range and value are set before valueChanged is connected, so that building the slider does
    // not write to the preferences.
    m_slider->setValue(int(std::lround(BrowserPrefs::thumbSize(preferences))));
    m_slider->setAccessibleName(QStringLiteral("Taille des vignettes"));
    bar->addWidget(small);
    bar->addWidget(m_slider);
    bar->addWidget(large);
    box->addWidget(barWidget);

    // The slider only writes the preference; the grid hears the change by itself and lays itself
    // out again.
    connect(m_slider, &QSlider::valueChanged, this,
            [&preferences](int v) { preferences.setValue(BrowserPrefs::thumbSizeKey, double(v)); });
    connect(&preferences, &Preferences::changed, this, [this, &preferences](const QString &key) {
        if (key == BrowserPrefs::thumbSizeKey) {
            // Without the blocker the rounded value would be written back: a stored size of 150.4
            // puts the slider at 150, which would then be saved in its place.
            const QSignalBlocker block(m_slider);
            m_slider->setValue(int(std::lround(BrowserPrefs::thumbSize(preferences))));
        }
    });
    // While the list shows instead, the grid only notes that its clips are
    // out of date, and lays them out when it shows again.
    connect(&clips, &ViewClips::refsChanged, this, [this, &clips] {
        if (isVisible())
            m_grid->setClips(clips.rows());
        else
            m_stale = true;
    });
    m_grid->setClips(clips.rows());
    // Kept for showEvent(), which reads the rows afresh, so the ViewClips must outlive this
    // widget.
    m_clips = &clips;
}

void CollectionBrowser::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // However many changes came while the browser was hidden, they cost one setClips() with the
    // latest rows.
    if (m_stale) {
        m_stale = false;
        m_grid->setClips(m_clips->rows());
    }
}

void CollectionBrowser::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), VN::well);
}

} // namespace ravesk
