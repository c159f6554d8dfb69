/*
 * Builds the models shared by the main window's views and passes itself to them as parent; the
 * store, navigation, workflow centre, station and preferences are handed in and must outlive it.
 * Column and deck sizes are not cached: each getter reads the preferences and each setter writes
 * them. sizesChanged() is emitted from the preferences' own signal, not by the setters.
 */
#include "app/MainWindowModel.h"

#include "app/ActivityPillModel.h"
#include "app/MainToolbarModel.h"
#include "app/SheetPresenter.h"
#include "app/StatusBarModel.h"
#include "app/SubBarModel.h"
#include "app/ViewClips.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/Preferences.h"

namespace ravesk {

namespace {

const QString leftKey = QStringLiteral("leftColumnWidth");
const QString rightKey = QStringLiteral("rightColumnWidth");
const QString deckKey = QStringLiteral("gradingDeckHeight5");

} // namespace

// Members are initialised in the order the header declares them: m_clips must stay ahead of
// m_statusBar and m_subBar, which receive its pointer here.
MainWindowModel::MainWindowModel(LibraryStore *store, Navigation *nav, WorkflowCenter *workflows,
                                 StationModel *station, Preferences &preferences, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_nav(nav)
    , m_workflows(workflows)
    , m_station(station)
    , m_preferences(preferences)
    , m_clips(new ViewClips(store, nav, this))
    , m_sheets(new SheetPresenter(nav, store, this))
    , m_statusBar(new StatusBarModel(store, nav, workflows, m_clips, this))
    , m_toolbar(new MainToolbarModel(store, nav, workflows, this))
    , m_pill(new ActivityPillModel(workflows, station, nav, store, this))
    , m_subBar(new SubBarModel(store, nav, m_clips, preferences, this))
{
    connect(&preferences, &Preferences::changed, this, [this](const QString &key) {
        if (key == leftKey || key == rightKey || key == deckKey)
            Q_EMIT sizesChanged();
    });
}

void MainWindowModel::appear(const QDateTime &now) { appear(*m_store, *m_nav, now); }

void MainWindowModel::appear(LibraryStore &store, Navigation &nav, const QDateTime &now)
{
    // This runs at each showing of the window, so the test keeps a production that has a current
    // day from gaining another.
    if (!store.currentDay())
        store.newDay(now);
    if (store.project().destinations.isEmpty())
        nav.setProjectShown(true);
}

double MainWindowModel::number(const Preferences &preferences, const QString &key, double fallback)
{
    const QVariant v = preferences.value(key);
    bool ok = false;
    const double d = v.toDouble(&ok);
    // A stored text such as "250" converts and counts, "abc" falls back, and a stored 0 is
    // returned as 0, not replaced.
    return v.isValid() && ok ? d : fallback;
}

double MainWindowModel::leftWidth() const { return number(m_preferences, leftKey, 250); }
double MainWindowModel::rightWidth() const { return number(m_preferences, rightKey, 300); }
double MainWindowModel::deckHeight() const { return number(m_preferences, deckKey, 225); }
void MainWindowModel::setLeftWidth(double width) { m_preferences.setValue(leftKey, width); }
void MainWindowModel::setRightWidth(double width) { m_preferences.setValue(rightKey, width); }
void MainWindowModel::setDeckHeight(double height) { m_preferences.setValue(deckKey, height); }

} // namespace ravesk
