#pragma once

#include "app/ViewClips.h"
#include "model/CardOffload.h"
#include "model/ClipRef.h"
#include "model/IdSet.h"
#include "screens/library/ClipGroup.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <optional>

class QSlider;

namespace ravesk {

class LibraryStore;
class Navigation;
class PlayerModel;
class Preferences;
class ThumbnailLoader;
class ViewClips;

// Where the grid's sections and tiles sit for a width: one section per
// group (a header only when the group has a title), tiles in columns at
// least `thumbSize` wide sharing the width, 10 px apart, inset 12.
struct GridLayout
{
    struct Section
    {
        int top = 0;        // of the section, header included
        int header = 0;     // header height (0 without a title)
        int rows = 0;
        int bottom = 0;
    };

    int columns = 1;
    double tileWidth = 0;
    int tileHeight = 0;
    int height = 0;
    QList<Section> sections;

    static constexpr int inset = 12;
    static constexpr int gap = 10;
    static constexpr int headerHeight = 26;

    static GridLayout make(int width, double thumbSize, const QList<ClipGroupIndex> &groups);
    static int tileHeightFor(double tileWidth);
    // The tile rectangle of member `i` of section `s`.
    QRectF tileRect(int s, int i) const;
    // The section and member under a point of the content; {-1, -1} for none.
    std::pair<int, int> hit(const QPointF &point, const QList<ClipGroupIndex> &groups) const;

    // Where a key moves the keyboard from member `at.second` of section
    // `at.first`: Left and Right to the tile before or after in reading
    // order, Up and Down a row (across sections, in the same column or the
    // nearest one), Page Up and Page Down `pageRows` rows, Home and End to
    // the first and the last tile. Stays at an end; {-1, -1} for a key that
    // does not move.
    std::pair<int, int> moved(std::pair<int, int> at, int key, int pageRows,
                              const QList<ClipGroupIndex> &groups) const;
};

// The grid's scrolling surface: tiles are painted, never built as widgets,
// so only what shows costs anything; the header of the section under the
// top edge stays pinned there. The keyboard moves the selection as in the
// list (Shift extends it, Return opens the clip), and screen readers find
// each tile as a list item named after its clip.
class ClipGrid : public QAbstractScrollArea
{
    Q_OBJECT

public:
    ClipGrid(LibraryStore &store, Navigation &nav, PlayerModel &player, Preferences &preferences,
             ThumbnailLoader &thumbs, QWidget *parent = nullptr);

    void setClips(const ClipRows &clips);
    const QList<ClipGroupIndex> &groups() const { return m_groups; }
    const GridLayout &gridLayout() const { return m_layout; }
    // The clip under a point of the viewport; none between tiles.
    const ClipItem *clipAt(const QPoint &viewportPos) const;
    void regroup();
    void relayout();

    // The tiles in reading order: section by section.
    qsizetype tileCount() const { return m_clips.size(); }
    std::pair<int, int> placeOf(qsizetype position) const;
    qsizetype positionOf(const QUuid &clipID) const;
    const ClipItem &tileAt(std::pair<int, int> place) const;
    // Where a tile lies in the viewport (it may lie out of sight).
    QRect tileRect(std::pair<int, int> place) const;
    // The same by position, for screen readers: the count, the clip (a null
    // id past the end), the place, the tile under a point (-1 for none).
    qsizetype itemCount() const { return tileCount(); }
    QUuid idAt(qsizetype position) const;
    QRect itemRect(qsizetype position) const;
    qsizetype itemAt(const QPoint &viewportPos) const;
    // "2/2 vérifiées": the copies a tile shows.
    QString copiesText(const ClipItem &ref) const;
    // The tile the keyboard is on: the last one clicked or moved to while
    // it is in the view, else the first selected one; none without either.
    std::optional<QUuid> current() const;
    IdSet selectedIDs() const;
    // Selects the tile as a click with those modifiers does and puts the
    // keyboard on it.
    void choose(const QUuid &clipID, Qt::KeyboardModifiers modifiers);

protected:
    // Select all (Ctrl+A) selects every clip of the view: the grid claims
    // the key before the window's menu does.
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void paintTile(QPainter &p, const QRectF &r, const ClipItem &ref);
    void paintHeader(QPainter &p, const QRectF &r, const ClipGroupIndex &g);

    LibraryStore &m_store;
    Navigation &m_nav;
    PlayerModel &m_player;
    Preferences &m_preferences;
    ThumbnailLoader &m_thumbs;
    ClipRows m_clips;
    QHash<const Clip *, QString> m_times; // of the clips of m_clips painted
    QList<ClipGroupIndex> m_groups;
    CardCopyCounts m_copyCounts; // the group headers' counts, kept between groupings
    int m_required = 0;
    GridLayout m_layout;
    std::optional<QUuid> m_current;
};

// The clips of the view as a grid of thumbnail tiles in sections per card,
// day or camera, with the tile size slider under it.
class CollectionBrowser : public QWidget
{
    Q_OBJECT

public:
    CollectionBrowser(LibraryStore &store, Navigation &nav, PlayerModel &player, ViewClips &clips,
                      Preferences &preferences, QWidget *parent = nullptr);

    ClipGrid *grid() const { return m_grid; }
    QSlider *slider() const { return m_slider; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    ClipGrid *m_grid;
    QSlider *m_slider;
    ViewClips *m_clips = nullptr;
    bool m_stale = false;
};

} // namespace ravesk
