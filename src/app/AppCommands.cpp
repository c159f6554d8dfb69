/*
 * Builds the menus once and wires each entry to a small function that runs when the entry is
 * triggered. Entries go through one helper that sets title, shortcut and handler; a second helper
 * ties a tick to the state it reflects, so menu, keyboard and screens agree whichever of them made
 * the change. The handlers read the selection and the current flags at the moment of the click,
 * not when the menus are built. The window entries are added separately to a menu the caller
 * supplies, and join the full action list only after that.
 */
#include "app/AppCommands.h"

#include "app/AppEnvironment.h"
#include "app/MainToolbarModel.h"
#include "app/ShellWindows.h"
#include "app/SubBarModel.h"
#include "app/Shortcuts.h"
#include "ui/Splash.h"
#include "app/ViewerPlacement.h"
#include "media/ClipActions.h"
#include "media/GradeSession.h"
#include "media/PlayerModel.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/Preferences.h"
#include "workflow/WorkflowCenter.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QTimer>

namespace ravesk {

// The window is the Qt parent of this object and of the five menus, so they are destroyed with it.
// The menus must exist before the build calls, which fill them.
AppCommands::AppCommands(AppEnvironment &env, ShellWindows &windows, QWidget *window)
    : QObject(window), m_env(env), m_windows(windows), m_window(window)
{
    m_file = new QMenu(QStringLiteral("Fichier"), window);
    m_view = new QMenu(QStringLiteral("Présentation"), window);
    m_clip = new QMenu(QStringLiteral("Clip"), window);
    m_activities = new QMenu(QStringLiteral("Activités"), window);
    m_help = new QMenu(QStringLiteral("Aide"), window);
    buildFile();
    buildView();
    buildClip();
    buildActivities();
    buildHelp();
}

QAction *AppCommands::add(QMenu *menu, const QString &title, const QString &designed, std::function<void()> run)
{
    QAction *action = menu->addAction(title);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    // An empty `designed` leaves the action with neither the property nor a key, as for "Lancer la
    // file".
    if (!designed.isEmpty()) {
        action->setProperty(designedProperty, designed);
        action->setShortcut(Shortcuts::keys(designed));
        action->setShortcutContext(Qt::WindowShortcut);
    }
    return action;
}

// The source's signal and the click both end in the same re-read of `on`. setChecked() does not
// emit triggered, so refreshing the tick cannot run the command again.
template<typename Source, typename Signal>
void AppCommands::follow(QAction *action, Source *source, Signal changed, std::function<bool()> on)
{
    action->setCheckable(true);
    const auto show = [action, on = std::move(on)] { action->setChecked(on()); };
    connect(source, changed, action, show);
    // What triggered it may leave the state as it was (a page without
    // the column): the mark shows the state, not the click.
    connect(action, &QAction::triggered, action, show, Qt::QueuedConnection);
    // Sets the first tick, since no signal has come yet.
    show();
}

void AppCommands::buildFile()
{
    // The handlers keep references to objects of the environment, which must therefore outlive
    // these actions.
    LibraryStore &store = m_env.store();
    Navigation &nav = m_env.nav();
    add(m_file, QStringLiteral("Nouvelle production…"), QStringLiteral("⇧⌘N"), [&store, &nav] {
        store.newProject(QStringLiteral("Nouvelle production"));
        nav.setProjectShown(true);
    });
    add(m_file, QStringLiteral("Décharger…"), QStringLiteral("⌘I"), [&nav] { nav.setOffloadShown(true); });
    add(m_file, QStringLiteral("Vérifier un disque…"), QStringLiteral("⌥⌘V"), [&nav] { nav.setVerifyShown(true); });
    m_file->addSeparator();
    add(m_file, QStringLiteral("Production…"), QStringLiteral("⇧⌘,"), [&nav] { nav.setProjectShown(true); });
    add(m_file, QStringLiteral("Rapport…"), QStringLiteral("⇧⌘R"), [&nav] { nav.setReportShown(true); });
    add(m_file, QStringLiteral("Exporter les métadonnées…"), QStringLiteral("⇧⌘E"),
        [&nav] { nav.setExportShown(true); });
    // What the other platform keeps in its application menu.
    m_file->addSeparator();
    add(m_file, QStringLiteral("Réglages…"), QStringLiteral("⌘,"), [this] { m_windows.openSettings(); });
    // Closing is only a request when AppDelegate watches this window: its event filter ignores the
    // close event and applies the quit rule, so running offloads are still asked about.
    add(m_file, QStringLiteral("Quitter Ravesk"), QStringLiteral("⌘Q"), [this] { m_window->close(); });
}

void AppCommands::buildView()
{
    Navigation &nav = m_env.nav();
    PlayerModel &player = m_env.player();
    // The digit is the enum value plus one: value 0 gets ⌘1 and value 2 gets ⌘3. Reordering Layout
    // therefore changes the shortcuts. `page` is captured by value because the handler outlives
    // the loop.
    for (Layout page : allCases<Layout>())
        add(m_view, title(page), QStringLiteral("⌘") + QString::number(int(page) + 1),
            [&nav, page] { MainToolbarModel::choosePage(nav, page); });
    add(m_view, QStringLiteral("Tâches"), QStringLiteral("⌘0"), [&nav] { MainToolbarModel::toggleJobs(nav); });
    m_view->addSeparator();
    // The list/grid switch of the sub-bar, for the keyboard; one of the two
    // is ticked.
    Preferences &preferences = Preferences::shared();
    // The group is exclusive by default, so clicking the mode already ticked does not untick it.
    auto *modes = new QActionGroup(m_view);
    for (const QString &mode : SubBarModel::modes()) {
        QAction *a = add(m_view, SubBarModel::modeTitle(mode), {},
                         [&nav, &preferences, mode] { SubBarModel::showAs(nav, preferences, mode); });
        modes->addAction(a);
        follow(a, &preferences, &Preferences::changed, [&preferences, mode] { return SubBarModel::mode(preferences) == mode; });
    }
    m_view->addSeparator();
    // The toggles say whether what they show is on.
    QAction *left = add(m_view, QStringLiteral("Barre latérale"), QStringLiteral("⌃⌘S"), [&nav] { nav.setLeftShown(!nav.leftShown()); });
    follow(left, &nav, &Navigation::leftShownChanged, [&nav] { return nav.leftShown(); });
    // The new value comes from the navigation state, not from the tick: with the inspector shown,
    // the click asks for false, even if something else opened it.
    QAction *right = add(m_view, QStringLiteral("Inspecteur"), QStringLiteral("⌥⌘I"), [&nav] { nav.setRightShown(!nav.rightShown()); });
    follow(right, &nav, &Navigation::rightShownChanged, [&nav] { return nav.rightShown(); });
    QAction *scopes = add(m_view, QStringLiteral("Scopes"), QStringLiteral("⌥⌘W"), [&nav] { nav.setScopesShown(!nav.scopesShown()); });
    follow(scopes, &nav, &Navigation::scopesShownChanged, [&nav] { return nav.scopesShown(); });
    // The player takes the reference picture again as the wipe changes.
    QAction *wipe = add(m_view, QStringLiteral("Avant / après"), QStringLiteral("⌥⌘B"), [&player] { player.setWipe(!player.wipe()); });
    follow(wipe, &player, &PlayerModel::wipeChanged, [&player] { return player.wipe(); });
    m_view->addSeparator();
    add(m_view, QStringLiteral("Commandes…"), QStringLiteral("⌘K"), [&nav] { nav.setPaletteShown(true); });
}

void AppCommands::buildClip()
{
    Navigation &nav = m_env.nav();
    GradeSession &grade = m_env.grade();
    add(m_clip, QStringLiteral("Saisie rapide…"), QStringLiteral("⌘T"), [&nav] { nav.setQuickEntryShown(true); });
    m_clip->addSeparator();
    add(m_clip, QStringLiteral("Plan précédent"), QStringLiteral("⌘↑"), [&grade] { grade.step(-1); });
    add(m_clip, QStringLiteral("Plan suivant"), QStringLiteral("⌘↓"), [&grade] { grade.step(1); });
    add(m_clip, QStringLiteral("Copier l'étalonnage"), QStringLiteral("⇧⌘C"), [&grade] { grade.copyGrade(); });
    // The selection is read when the entry is triggered, so the paste reaches the clips selected
    // at that moment.
    add(m_clip, QStringLiteral("Coller l'étalonnage"), QStringLiteral("⇧⌘V"),
        [&grade, &nav] { grade.pasteGrade(nav.selectedClipIDs()); });
    m_clip->addSeparator();
    // Six entries, ⌥0 to ⌥5; ⌥0 sets the rating to 0, titled "Sans note".
    for (int n = 0; n <= 5; ++n)
        add(m_clip, ratingTitle(n), QStringLiteral("⌥") + QString::number(n), [this, n] { rate(m_env, n); });
    m_clip->addSeparator();
    add(m_clip, QStringLiteral("Cercler"), QStringLiteral("⌥⌘C"), [this] { flag(m_env, ClipFlag::circled); });
    add(m_clip, QStringLiteral("Rejeter"), QStringLiteral("⌥⌘⌫"), [this] { flag(m_env, ClipFlag::rejected); });
}

void AppCommands::buildActivities()
{
    Navigation &nav = m_env.nav();
    WorkflowCenter &workflows = m_env.workflows();
    add(m_activities, QStringLiteral("Programmer des tâches…"), QStringLiteral("⇧⌘P"),
        [&nav] { nav.setScheduleShown(true); });
    m_launchQueue = add(m_activities, QStringLiteral("Lancer la file"), {}, [&workflows] { workflows.launchQueue(); });
    // This local `follow` hides the member template of that name: it drives the enabled state, not
    // a tick. An empty queue greys the entry out.
    auto follow = [this, &workflows] { m_launchQueue->setEnabled(!workflows.queue().isEmpty()); };
    connect(&workflows, &WorkflowCenter::queueChanged, m_launchQueue, follow);
    // The queue is read again as the menu opens, besides each queueChanged.
    connect(m_activities, &QMenu::aboutToShow, m_launchQueue, follow);
    follow();
    m_activities->addSeparator();
    add(m_activities, QStringLiteral("Tout suspendre"), {}, [&workflows] { workflows.suspendAll(); });
    add(m_activities, QStringLiteral("Tout reprendre"), {}, [&workflows] { workflows.resumeAll(); });
    m_activities->addSeparator();
    add(m_activities, QStringLiteral("Effacer l'historique des tâches…"), {},
        [&workflows] { workflows.confirmClearHistory(); });
}

void AppCommands::buildHelp()
{
    add(m_help, QStringLiteral("Écran d'accueil"), {}, [] { SplashController::shared().showAgain(); });
}

// The entries are also kept for actions(). The list accumulates, so a second call would return the
// entries of the first as well.
QList<QAction *> AppCommands::addWindowEntries(QMenu *menu)
{
    Navigation &nav = m_env.nav();
    m_windowEntries.append(add(menu, QStringLiteral("Visionneuse"), QStringLiteral("⌥⌘2"), [this] { m_windows.openViewer(); }));
    m_windowEntries.append(add(menu, QStringLiteral("Visionneuse plein écran sur le second écran"),
                               QStringLiteral("⌥⇧⌘2"), [this] {
                                   m_windows.openViewer();
                                   // The move waits 300 ms after the viewer is asked to open. With
                                   // `this` as context, the call is dropped if this object is
                                   // destroyed in the meantime.
                                   QTimer::singleShot(300, this, [] { ViewerPlacement::toSecondScreen(); });
                               }));
    m_windowEntries.append(menu->addSeparator());
    // Unlike the "Tâches" entry of the view menu, this one sets the jobs view outright, so
    // choosing it twice leaves it showing.
    m_windowEntries.append(add(menu, QStringLiteral("Tâches"), {}, [&nav] { nav.setMainView(MainView::jobs); }));
    m_windowEntries.append(add(menu, QStringLiteral("Journal"), QStringLiteral("⌥⌘L"), [&nav] { nav.setJournalShown(true); }));
    return m_windowEntries;
}

void AppCommands::rate(AppEnvironment &env, int rating)
{
    // The ClipActions object is a temporary that lives for this one update; the lambda edits the
    // clip it is handed.
    ClipActions(env.store(), env.nav(), env.player()).update(env.nav().selectedClipIDs(),
                                                              [rating](Clip &clip) { clip.rating = rating; });
}

void AppCommands::flag(AppEnvironment &env, ClipFlag flag)
{
    ClipActions(env.store(), env.nav(), env.player()).update(env.nav().selectedClipIDs(), [flag](Clip &clip) {
        // A clip holds one flag, so circling a rejected clip replaces the rejection. With one
        // circled and one unflagged clip selected, circling swaps them: the first becomes none,
        // the second circled.
        clip.flag = clip.flag == flag ? ClipFlag::none : flag;
    });
}

QString AppCommands::ratingTitle(int rating)
{
    // QString(count, char) repeats the star: 3 gives "★★★".
    return rating == 0 ? QStringLiteral("Sans note") : QString(rating, QChar(0x2605));
}

QList<QAction *> AppCommands::actions() const
{
    QList<QAction *> all;
    // Help comes last, after the window entries, to keep menu-bar order. Separators are included,
    // since QMenu::actions() returns them too; before addWindowEntries() runs, the window part is
    // empty.
    for (QMenu *menu : {m_file, m_view, m_clip, m_activities})
        all += menu->actions();
    all += m_windowEntries;
    all += m_help->actions();
    return all;
}

} // namespace ravesk
