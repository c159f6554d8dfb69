/*
 * Derives the toolbar's texts and highlights on demand from the store and the navigation state,
 * and turns clicks into navigation changes. Only the unread count is cached: run activity leads to
 * refreshUnread(), which compares it with the workflow centre's count. Store changes are passed
 * straight on as changed(). The static rules work on the values given to them, so they need no
 * model instance.
 */
#include "app/MainToolbarModel.h"

#include "app/RunActivity.h"
#include "app/Shortcuts.h"
#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "workflow/WorkflowCenter.h"

namespace ravesk {

MainToolbarModel::MainToolbarModel(LibraryStore *store, Navigation *nav, WorkflowCenter *workflows, QObject *parent)
    : QObject(parent), m_store(store), m_nav(nav), m_workflows(workflows), m_unread(workflows->unreadCount())
{
    connect(store, &LibraryStore::libraryChanged, this, &MainToolbarModel::changed);
    connect(store, &LibraryStore::projectChanged, this, &MainToolbarModel::changed);
    followRunActivity(workflows, this, [this] { refreshUnread(); });
}

void MainToolbarModel::refreshUnread()
{
    const int unread = m_workflows->unreadCount();
    // An unchanged count stops here, so run activity alone does not emit changed().
    if (unread == m_unread)
        return;
    m_unread = unread;
    Q_EMIT changed();
}

QString MainToolbarModel::productionName() const { return m_store->project().name; }

QString MainToolbarModel::dayTitle() const { return dayTitle(m_store->currentDay()); }

bool MainToolbarModel::isPageHighlighted(const Navigation &nav, Layout page)
{
    return nav.mainView() == MainView::library && nav.layout() == page;
}

void MainToolbarModel::choosePage(Navigation &nav, Layout page)
{
    nav.setMainView(MainView::library);
    nav.setLayout(page);
}

void MainToolbarModel::toggleJobs(Navigation &nav)
{
    nav.setMainView(nav.mainView() == MainView::jobs ? MainView::library : MainView::jobs);
}

QString MainToolbarModel::dayTitle(const std::optional<ShootDay> &day)
{
    if (!day)
        return QStringLiteral("Aucun jour");
    return Fmt::isoDay(day->date) + QStringLiteral("_J") + QStringLiteral("%1").arg(day->number, 2, 10, QLatin1Char('0'));
}

QString MainToolbarModel::pageHelp(Layout page)
{
    // The shortcut digit is the page's enum value plus one, so reordering Layout renumbers the
    // shortcuts shown here.
    return title(page) + QStringLiteral(" (") + Shortcuts::text(QStringLiteral("⌘") + QString::number(int(page) + 1))
           + QLatin1Char(')');
}

QString MainToolbarModel::clockText(const QDateTime &now)
{
    return Fmt::clock(now);
}

MainToolbarModel::Giving MainToolbarModel::giveWay(int excess, Giving wanted, Giving narrowest)
{
    Giving shown = wanted;
    if (excess <= 0)
        return shown;
    // With excess 50, wanted {200, 120} and narrowest {90, 80} (production, pill), the pill gives
    // 40 and the production the other 10: {190, 80}. The zero bound keeps a group already below
    // its narrowest from growing.
    const int fromPill = qBound(0, wanted.pill - narrowest.pill, excess);
    shown.pill -= fromPill;
    excess -= fromPill;
    shown.production -= qBound(0, wanted.production - narrowest.production, excess);
    return shown;
}

} // namespace ravesk
