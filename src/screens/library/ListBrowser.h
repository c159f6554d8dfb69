#pragma once

#include "screens/library/ClipListModel.h"

#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>

class QTableView;

namespace ravesk {

class LibraryStore;
class Navigation;
class PlayerModel;
class Preferences;
class ThumbnailLoader;
class ViewClips;

// Paints the list's cells: the clip column's thumbnail, label dot, name and
// flag; a group header's disclosure, dot, title, count and detail; the
// copies with the source check and its tooltip; the rating's stars, which
// take a click; the checksum's read-only field.
class ClipListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    ClipListDelegate(ClipListModel &model, LibraryStore &store, ThumbnailLoader &thumbs, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // The checksum's read-only field, for selecting and copying it.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static constexpr int rowHeight = 26;
    // Whether x in a group row's clip cell is on its disclosure.
    static bool onDisclosure(const QRect &cell, int x);
    // The star (1 to 5) under x in a rating cell, 0 for none.
    static int starAt(const QRect &cell, int x);
    // Where a copies cell showing `text` draws the source check.
    static QRectF shieldBox(const QRect &cell, const QString &text);

private:
    ClipListModel &m_model;
    LibraryStore &m_store;
    ThumbnailLoader &m_thumbs;
};

// The clips of the view as a table: one row per clip, grouped by card, day
// or camera under header rows that open and close, sorted by the column
// headers (inside each group), the selection shared with the whole window,
// the clip menu on a right click and the player on a double click. The
// columns that the width cannot hold hide themselves, the first in priority
// order keeping their place.
class ListBrowser : public QWidget
{
    Q_OBJECT

public:
    ListBrowser(LibraryStore &store, Navigation &nav, PlayerModel &player, ViewClips &clips,
                Preferences &preferences, QWidget *parent = nullptr);

    ClipListModel &model() { return *m_model; }
    QTableView *table() const { return m_table; }
    const QSet<QString> &autoHidden() const { return m_autoHidden; }
    double availableWidth() const { return m_width; }

    // Recomputes the auto-hidden columns for `width` and shows or hides the
    // columns accordingly.
    void fit(double width);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refreshRefs();
    void preferenceChanged(const QString &key);
    void showSelection();
    void tableSelectionChanged();
    void headerVisibilityChanged();
    void contextMenu(const QPoint &pos);
    void headerMenu(const QPoint &pos);
    void collapseAll();
    // The group row whose disclosure is at `pos` of the viewport, or -1.
    int disclosureRowAt(const QPoint &pos) const;
    void toggleGroup(int row);
    void thumbnailLoaded(const QString &name);

    LibraryStore &m_store;
    Navigation &m_nav;
    PlayerModel &m_player;
    ViewClips &m_clips;
    Preferences &m_preferences;
    ClipListModel *m_model;
    QTableView *m_table;
    QSet<QString> m_autoHidden;
    double m_width = 1200;
    bool m_syncing = false;
    bool m_stale = false;
    bool m_everShown = false;
    int m_disclosurePressed = -1;
};

} // namespace ravesk
