#pragma once

#include "model/ClipRef.h"
#include "model/Navigation.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace ravesk {

class LibraryStore;
class PlayerModel;
class SegmentTabs;
struct ShellContext;

// A titled section of an inspector tab: the title in capitals (9 px bold,
// letters spaced by 0.6 px, VN::text3), then its rows, 5 px apart.
class InspectorGroup : public QWidget
{
    Q_OBJECT

public:
    explicit InspectorGroup(const QString &title, QWidget *parent = nullptr);

    void addRow(QWidget *row);
    QVBoxLayout *rows() const { return m_rows; }
    QString title() const { return m_title; }

private:
    QString m_title;
    QVBoxLayout *m_rows;
};

// The view of one inspector tab. The inspector keeps it while its tab is
// shown and hands it the clips to show on every change: `sameClips` tells
// that they are the clips it already shows (a change of the library), so a
// field being typed in keeps its text and the view keeps its passing state.
class InspectorTabView : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    virtual void showClips(const QList<ClipRef> &refs, bool sameClips) = 0;
};

// The right column of the library pages: the tab bar, then the empty state
// or, over the selected clips sorted by file name, the banner for several
// clips and the current tab in a scrolling body. It keeps no clip: the
// clips are read from the store on every change of the selection, the tab or
// the library (library changes are gathered into one update per turn of the
// event loop).
class Inspector : public QWidget
{
    Q_OBJECT

public:
    Inspector(LibraryStore &store, Navigation &nav, PlayerModel &player, QWidget *parent = nullptr);

    static QWidget *make(const ShellContext &context, QWidget *parent);

    // What the inspector shows now.
    const QList<ClipRef> &refs() const { return m_refs; }
    SegmentTabs *tabBar() const { return m_tabs; }
    QWidget *emptyState() const { return m_empty; }
    QLabel *banner() const { return m_bannerText; }
    QWidget *bannerRow() const { return m_banner; }
    InspectorTabView *tabView() const { return m_view; }

    static QList<std::pair<InspectorTab, QString>> tabItems();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void scheduleRefresh();
    InspectorTabView *makeView(InspectorTab tab);

    LibraryStore &m_store;
    Navigation &m_nav;
    PlayerModel &m_player;
    SegmentTabs *m_tabs;
    QStackedWidget *m_body;
    QWidget *m_empty;
    QWidget *m_content;
    QWidget *m_banner;
    QLabel *m_bannerText;
    QScrollArea *m_scroll;
    QVBoxLayout *m_stack;
    QPointer<InspectorTabView> m_view;
    InspectorTab m_viewTab = InspectorTab::info;
    QList<QUuid> m_viewIDs;
    QList<ClipRef> m_refs;
    bool m_refreshPending = false;
};

} // namespace ravesk
