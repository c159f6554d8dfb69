#pragma once

#include "app/ViewClips.h"

#include <QAbstractScrollArea>
#include <QMargins>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace ravesk {

// A row of the view's clips painted over its rows, read in place: only the
// items in sight are painted and nothing is built per clip but its left
// edge, so a view of a whole feature fills and scrolls as fast as a card.
// Items lie side by side within the margins, `spacing` apart, one clip
// marked as the one in the player. A left click on an item (press and
// release on the same clip) reports it; so does a context menu asked on an
// item when someone listens for it. Screen readers find each item as a
// button named after its clip, the ones out of sight included, and can press
// it. Tab reaches it; Left, Right, Home and End then click the clip beside
// the one in the player, the first or the last. Main thread only.
class ClipStripView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // How the strip lays out and paints its items.
    struct Look
    {
        QMargins margins;  // around the items, in the content
        int spacing = 0;   // between two items
        int height = 0;    // of every item
        QColor background; // behind and between the items
        // The width of an item; `current` for the clip in the player.
        std::function<int(const Clip &clip, bool current)> width;
        // Paints item `index` in `rect` (viewport coordinates); the painter
        // is saved and restored around it.
        std::function<void(QPainter &p, const QRect &rect, const Clip &clip, qsizetype index, bool current)> paint;
        // The item's tooltip and accessible description; none when unset.
        std::function<QString(const Clip &clip)> help;
    };

    explicit ClipStripView(Look look, QWidget *parent = nullptr);

    // The clips shown. The scroll position stays (within the new width).
    void setRows(const ClipRows &rows);
    const ClipRows &rows() const { return m_rows; }
    // Marks the clip in the player, or none.
    void setCurrent(const std::optional<QUuid> &clipID);
    // The position of the clip in the player among the rows; -1 for none.
    qsizetype current() const { return m_current; }

    // The first position of the clip among the rows; -1 when absent.
    qsizetype indexOf(const QUuid &clipID) const;
    qsizetype itemCount() const { return m_rows.size(); }
    // The clip at position `i`; a null id past the end.
    QUuid idAt(qsizetype i) const { return i >= 0 && i < m_rows.size() ? m_rows.at(i).id() : QUuid(); }
    // Where item `i` lies in the viewport (it may lie out of sight).
    QRect itemRect(qsizetype i) const;
    // The item under a point of the viewport; -1 between items.
    qsizetype itemAt(const QPoint &viewportPos) const;
    // Scrolls so that item `i` is centred, as far as the ends allow.
    void centre(qsizetype i);
    // The size of the whole row, margins included.
    QSize contentSize() const;
    // The first and last items the last paint drew; {-1, -1} for none.
    std::pair<qsizetype, qsizetype> paintedRange() const { return m_painted; }
    // The tooltip and accessible description of item `i`.
    QString help(qsizetype i) const;
    // Reports a click on item `i` as if it came from the pointer.
    void activate(qsizetype i, Qt::KeyboardModifiers modifiers);

Q_SIGNALS:
    void clicked(const QUuid &clipID, Qt::KeyboardModifiers modifiers);
    void menuRequested(const QUuid &clipID, const QPoint &globalPos);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    int itemWidth(qsizetype i) const;
    void layoutItems();
    void updateRanges();

    Look m_look;
    ClipRows m_rows;
    // The left edge of each item in the content, then the content's right
    // edge before the right margin.
    std::vector<int> m_left;
    std::optional<QUuid> m_currentID;
    qsizetype m_current = -1;
    std::optional<QUuid> m_pressed;
    std::pair<qsizetype, qsizetype> m_painted{-1, -1};
};

} // namespace ravesk
