/*
 * Keeps a side panel in step with the selected clips and the chosen tab, both held by Navigation.
 * A click on the tab bar only writes to Navigation, whose signal then leads to refresh(), so a tab
 * change made elsewhere takes the same path. refresh() reads the clips again, picks the empty page
 * or the content page, and reuses or replaces the single tab view. Navigation signals refresh at
 * once, while store signals go through scheduleRefresh(), as they can come in bursts.
 */
#include "screens/library/Inspector.h"

#include "app/AppEnvironment.h"
#include "ui/Fonts.h"
#include "app/ScreenHosts.h"
#include "ui/SegmentTabs.h"
#include "ui/VN.h"
#include "model/LibraryStore.h"
#include "screens/library/InspectorRules.h"
#include "screens/library/InspectorTabs.h"
#include "screens/offload/OffloadParts.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace ravesk {

using namespace OffloadParts;

InspectorGroup::InspectorGroup(const QString &title, QWidget *parent) : QWidget(parent), m_title(title)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(5);
    // Only the caption is in capitals; title() and the accessible name keep the title as given.
    QLabel *caption = OffloadParts::text(title.toUpper(), 9, VN::text3, QFont::Bold, false, this);
    caption->setFont(Fonts::tracked(caption->font(), 0.6));
    box->addWidget(caption);
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(5);
    box->addLayout(m_rows);
    setAccessibleName(title);
}

void InspectorGroup::addRow(QWidget *row) { m_rows->addWidget(row); }

QList<std::pair<InspectorTab, QString>> Inspector::tabItems()
{
    QList<std::pair<InspectorTab, QString>> items;
    for (InspectorTab tab : allCases<InspectorTab>())
        items.append({tab, title(tab)});
    return items;
}

Inspector::Inspector(LibraryStore &store, Navigation &nav, PlayerModel &player, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_nav(nav)
    , m_player(player)
{
    setAccessibleName(QStringLiteral("Inspecteur"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);

    // The tab bar at its natural width, on the leading side.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 8);
    QList<SegmentTabs::Item> items;
    for (const auto &[tab, name] : tabItems())
        items.append({QVariant::fromValue(int(tab)), name});
    // Tabs travel through the bar as plain integers, so the selection handler and refresh() must
    // convert with the same enum.
    m_tabs = new SegmentTabs(items, int(nav.inspectorTab()), this);
    m_tabs->setAccessibleName(QStringLiteral("Onglets de l'inspecteur"));
    bar->addWidget(m_tabs);
    bar->addStretch(1);
    box->addLayout(bar);
    box->addWidget(rule(VN::stroke, Qt::Horizontal, this));

    m_body = new QStackedWidget(this);
    box->addWidget(m_body, 1);

    // Nothing selected.
    m_empty = new QWidget(m_body);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setSpacing(6);
    empty->addStretch(1);
    QLabel *symbolLabel = symbol(QStringLiteral("rectangle.dashed"), VN::text3, 22, 0, m_empty);
    symbolLabel->setAlignment(Qt::AlignCenter);
    empty->addWidget(symbolLabel, 0, Qt::AlignHCenter);
    empty->addWidget(OffloadParts::text(QStringLiteral("Aucun clip sélectionné"), 12, VN::text3, QFont::Normal, false, m_empty), 0,
                     Qt::AlignHCenter);
    empty->addStretch(1);
    m_body->addWidget(m_empty);

    // The clips: the banner, then the tab in a scrolling body.
    m_content = new QWidget(m_body);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    m_banner = new Box(VN::selectBg, m_content);
    auto *banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(10, 6, 10, 6);
    banner->setSpacing(6);
    banner->addWidget(symbol(QStringLiteral("square.stack.3d.up"), VN::sky, 11, 0, m_banner));
    m_bannerText = OffloadParts::text(QString(), 11, VN::text2, QFont::Normal, false, m_banner);
    m_bannerText->setWordWrap(true);
    banner->addWidget(m_bannerText, 1);
    content->addWidget(m_banner);

    m_scroll = new QScrollArea(m_content);
    m_scroll->setFocusPolicy(Qt::NoFocus); // the keyboard goes to its controls; it follows
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Made without a parent: the scroll area takes ownership in setWidget().
    auto *inner = new QWidget;
    fillBackground(inner, VN::panel);
    m_stack = new QVBoxLayout(inner);
    m_stack->setContentsMargins(10, 10, 10, 10);
    m_stack->setSpacing(12);
    // The stretch stays last and refresh() inserts the view at index 0, before it, so a short tab
    // sits at the top instead of spreading over the height.
    m_stack->addStretch(1);
    m_scroll->setWidget(inner);
    m_scroll->viewport()->setAutoFillBackground(false);
    content->addWidget(m_scroll, 1);
    m_body->addWidget(m_content);

    connect(m_tabs, &SegmentTabs::selectionChanged, this,
            [this](const QVariant &value) { m_nav.setInspectorTab(InspectorTab(value.toInt())); });
    // These two run refresh() directly, possibly from inside a handler of the current view, which
    // is why refresh() never deletes a view on the spot.
    connect(&nav, &Navigation::inspectorTabChanged, this, &Inspector::refresh);
    connect(&nav, &Navigation::selectedClipIDsChanged, this, &Inspector::refresh);
    connect(&store, &LibraryStore::libraryChanged, this, &Inspector::scheduleRefresh);
    connect(&store, &LibraryStore::projectChanged, this, &Inspector::scheduleRefresh);
    connect(&store, &LibraryStore::cardChanged, this, &Inspector::scheduleRefresh);
    connect(&store, &LibraryStore::clipsChanged, this, &Inspector::scheduleRefresh);
    // Shows the present selection, since no signal announces what was set before the connections.
    refresh();
}

QWidget *Inspector::make(const ShellContext &context, QWidget *parent)
{
    AppEnvironment &env = context.env;
    return new Inspector(env.store(), env.nav(), env.player(), parent);
}

void Inspector::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), VN::panel);
}

void Inspector::scheduleRefresh()
{
    // One timer is enough however many signals arrive: three store changes in a row lead to one
    // refresh.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // A direct refresh() in the meantime has cleared the flag and already read the store, so
        // the timer then has nothing left to do.
        if (m_refreshPending)
            refresh();
    });
}

// The view comes back without a parent; the caller must put it in a layout, which gives it its
// owner. Tabs are made on demand, so a view's passing state is lost when the user leaves its tab.
InspectorTabView *Inspector::makeView(InspectorTab tab)
{
    switch (tab) {
    case InspectorTab::info: return new InfoTab(m_store);
    case InspectorTab::files: return new FilesTab(m_store);
    case InspectorTab::user: return new UserTab(m_store, m_nav, m_player);
    case InspectorTab::looks: return new LooksTab(m_store, m_nav, m_player);
    }
    return new InfoTab(m_store);
}

void Inspector::refresh()
{
    // Cleared first, so a store change that arrives during the refresh can schedule another one.
    m_refreshPending = false;
    const InspectorTab tab = m_nav.inspectorTab();
    m_tabs->setSelection(int(tab));
    // Read from the store each time, so m_refs holds what the clips are now rather than what they
    // were when selected.
    m_refs = InspectorRules::inspectorRefs(m_store, m_nav.selectedClipIDs());

    if (m_refs.isEmpty()) {
        if (m_view) {
            // Later: this may run inside one of the view's own handlers.
            m_view->hide();
            m_view->deleteLater();
            m_view = nullptr;
        }
        // Forgotten with the view, so clips selected next are not taken for ones already shown.
        m_viewIDs.clear();
        m_body->setCurrentWidget(m_empty);
        return;
    }

    m_banner->setVisible(m_refs.size() >= 2);
    m_bannerText->setText(InspectorRules::bannerText(m_refs.size()));
    m_body->setCurrentWidget(m_content);

    QList<QUuid> ids;
    for (const ClipRef &ref : m_refs)
        ids.append(ref.clip.id);
    if (m_view && m_viewTab != tab) {
        // A hidden widget takes no room in the layout, so the old view does not show beside the
        // new one while it waits to be deleted. Clearing the pointer makes the code below build
        // the view of the new tab.
        m_view->hide();
        m_view->deleteLater();
        m_view = nullptr;
    }
    // The ids are compared in order: the same two clips as A, B and then as B, A count as other
    // clips, and so does any clip added or removed. A view just made has shown nothing yet, so it
    // is told false.
    bool same = m_view && ids == m_viewIDs;
    if (!m_view) {
        m_view = makeView(tab);
        m_viewTab = tab;
        m_stack->insertWidget(0, m_view);
        same = false;
    }
    m_viewIDs = ids;
    // Called even when the ids are unchanged, because the contents of the clips may have changed
    // in the store.
    m_view->showClips(m_refs, same);
}

} // namespace ravesk
