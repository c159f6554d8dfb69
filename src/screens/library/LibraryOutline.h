#pragma once

#include <QSet>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

class QTreeView;

namespace ravesk {

class ClipInfoHeader;
class LibraryOutlineModel;
class LibraryStore;
class Navigation;
class PlayerModel;
class SegmentTabs;
class WorkflowCenter;

// Paints a row of the sidebar's tree: icon, title, count.
class OutlineDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static constexpr int rowHeight = 22;
};

// The library sidebar: the selected clip's header, the tree of the current
// production and the smart folders, and the switch between the library and
// the jobs. Choosing a row sets the browser's scope and empties the clip
// selection; a card row has its menu. Which groups are open is this view's
// own state: the production and the smart folders at first.
class LibraryOutline : public QWidget
{
    Q_OBJECT

public:
    LibraryOutline(LibraryStore &store, Navigation &nav, WorkflowCenter &workflows, PlayerModel *player = nullptr,
                   QWidget *parent = nullptr);

    LibraryOutlineModel &model() const { return *m_model; }
    QTreeView *tree() const { return m_tree; }
    ClipInfoHeader *header() const { return m_header; }
    SegmentTabs *switchBar() const { return m_switch; }
    const QSet<QString> &expanded() const { return m_expanded; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void reopen();
    void showScope();
    void cardMenu(const QPoint &pos);
    void refreshSwitch();

    LibraryStore &m_store;
    Navigation &m_nav;
    WorkflowCenter &m_workflows;
    LibraryOutlineModel *m_model;
    ClipInfoHeader *m_header;
    QWidget *m_headerRule;
    QTreeView *m_tree;
    SegmentTabs *m_switch;
    QSet<QString> m_expanded{QStringLiteral("root"), QStringLiteral("smart")};
    bool m_syncing = false;
};

} // namespace ravesk
