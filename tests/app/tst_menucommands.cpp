/*
 * Drives the whole application window with synthetic key presses and triggered menu actions, then
 * reads the models behind it to see what changed. init builds the application anew on the fixture
 * library before each test function and each data row, and cleanup takes it down again. rows() is
 * the central table: shortcutRunsItsCommand prepares a start state, sends an entry's keys and runs
 * its check, while everyCommandIsInTheTable holds the real menus against the same table. Shortcuts
 * are written here as designed, in Mac glyphs, and go through Shortcuts to become the keys the
 * menu binds. The tests after that compare the bound keys, the documentation, the menu order and
 * the ticks with what they should be.
 */
#include "FixtureLibrary.h"
#include "GuiTestMain.h"
#include "WholeApp.h"

#include "app/AppCommands.h"
#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "app/MenuCleaner.h"
#include "app/RaveskApp.h"
#include "app/ShellMenus.h"
#include "app/ShellWindows.h"
#include "app/Shortcuts.h"
#include "ui/Splash.h"
#include "media/GradeSession.h"
#include "media/PlayerModel.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/Preferences.h"
#include "workflow/Confirmation.h"
#include "workflow/SourceItem.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace ravesk;

namespace {

// Answers no to every question at once and keeps the question, so a test can check both that it
// was asked and that a refusal changes nothing. The answer is given inside ask, before it returns,
// so no dialog has to be driven.
struct Recording final : Confirmation
{
    QList<Question> asked;
    void ask(const Question &question, std::function<void(bool)> answer) override
    {
        asked.append(question);
        answer(false);
    }
};

// Names an action as "Menu > Item" for failure messages. The menus that hold the action are looked
// at first; the parent serves only when none of them is a menu, and with neither the bare text is
// returned.
QString path(const QAction *action)
{
    const auto *menu = qobject_cast<const QMenu *>(action->parent());
    QString title = action->text();
    for (QObject *o : action->associatedObjects())
        if (auto *m = qobject_cast<QMenu *>(o))
            return m->title() + QStringLiteral(" > ") + title;
    return (menu ? menu->title() + QStringLiteral(" > ") : QString()) + title;
}

} // namespace

// Every command of the menu bar, run the way a user runs it (its keys, or
// the menu for the few without), and what it does to the navigation state,
// the library, the player, the grade session or the workflow center; and
// the shortcuts themselves: one command per chord, on QWERTY and AZERTY,
// none the desktop keeps, the replacements as documented.
class TestMenuCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void shortcutRunsItsCommand_data();
    void shortcutRunsItsCommand();
    void commandsWithoutShortcut();
    void launchQueueFollowsTheQueue();
    void everyCommandIsInTheTable();
    void noTwoCommandsShareAChord();
    void replacementsAreDocumented();
    void menusInOrder();
    void togglesShowTheirState();

private:
    // One command of the table. The check runs after the keys have been sent once, so it describes
    // the state after one press; it may press again to test the way back.
    struct Row
    {
        QString title;    // the menu's item
        QString designed; // its designed shortcut
        std::function<void(TestMenuCommands &)> check;
    };
    // Static, with the test passed to each check as an argument, so the list can be built wherever
    // it is needed without tying it to one application.
    static QList<Row> rows();
    // Takes the designed shortcut, not the bound one, so the tests keep working when a replacement
    // changes.
    void press(const QString &designed);
    QList<QAction *> allActions() const;
    QList<QUuid> clipIDs() const;
    // Returns a copy, so a value kept before a command is still the old one afterwards. The id
    // must belong to a clip of the store, since the reference is used unchecked.
    Clip clip(const QUuid &id) const { return m_app.env->store().clipRef(id)->clip; }

    test::WholeApp m_app;
    // Handed by address to the application that init builds, and kept for the whole test object,
    // which is why init has to empty its list.
    Recording m_confirmation;
};

void TestMenuCommands::initTestCase() { RaveskApp::prepareApplication(); }

// Runs before each test function and each data row. The library is set before the window is shown,
// and the window is activated last, because the key presses of the tests need an active window.
void TestMenuCommands::init()
{
    m_app.begin();
    m_confirmation.asked.clear();

    m_app.build(&m_confirmation);
    m_app.env->store().setLibrary(test::fixtureLibrary());
    QVERIFY(m_app.show());
    QVERIFY(m_app.activate());
}

// The splash belongs to a shared controller and not to m_app, so it is closed here by hand;
// otherwise it could stay up into the next test.
void TestMenuCommands::cleanup()
{
    if (QWidget *splash = SplashController::shared().window())
        splash->close();
    m_app.end();
}

// Translates the designed shortcut into the bound keys and sends them as one click. An empty
// translation fails the test with the designed shortcut as message. That failure returns from
// press only, so the caller goes on to its own checks.
void TestMenuCommands::press(const QString &designed)
{
    const QKeySequence keys = Shortcuts::keys(designed);
    QVERIFY2(!keys.isEmpty(), qPrintable(designed));
    // The keys go to the window as the user types them, whichever widget
    // has the focus.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : m_app.window.get();
    // Only the first chord of the sequence is sent. That is enough because
    // noTwoCommandsShareAChord requires each shortcut of the menu bar to be a single chord.
    QTest::keyClick(target, keys[0].key(), keys[0].keyboardModifiers());
}

// Lists the clips of the current project by day, then card, then clip. The tests rely on this
// order being stable: they prepare ids 0 and 1 and use id 2 as the untouched neighbour.
QList<QUuid> TestMenuCommands::clipIDs() const
{
    QList<QUuid> ids;
    for (const ShootDay &day : m_app.env->store().project().days)
        for (const CardOffload &card : day.cards)
            for (const Clip &c : card.clips)
                ids.append(c.id);
    return ids;
}

// Goes one level deep: the items of each top menu, without what a submenu holds. Entries marked
// with windowEntryProperty are left out along with the separators, so only the fixed items remain.
QList<QAction *> TestMenuCommands::allActions() const
{
    QList<QAction *> all;
    for (QAction *top : m_app.window->menuBar()->actions())
        if (QMenu *menu = top->menu())
            for (QAction *a : menu->actions())
                if (!a->isSeparator() && !a->property(MenuCleaner::windowEntryProperty).toBool())
                    all.append(a);
    return all;
}

QList<TestMenuCommands::Row> TestMenuCommands::rows()
{
    // A flag that the command raises: down before, up after.
    auto raises = [](bool (Navigation::*flag)() const) {
        // The flag is a pointer to a Navigation getter, called on the navigation of the running
        // test. QTRY_VERIFY polls it while events are processed, so a command may raise it a
        // little later than the key press.
        return [flag](TestMenuCommands &t) { QTRY_VERIFY((t.m_app.env->nav().*flag)()); };
    };
    // Both values matter: the test starts these rows in the jobs view, so a command that set only
    // the layout would leave mainView on jobs and fail the first comparison.
    auto page = [](Layout layout) {
        return [layout](TestMenuCommands &t) {
            QCOMPARE(t.m_app.env->nav().mainView(), MainView::library);
            QCOMPARE(t.m_app.env->nav().layout(), layout);
        };
    };
    // Expects n on the two selected clips. The third is compared with a newly made fixture
    // library, which holds its rating from before the command; this needs the first card of the
    // fixture to have at least three clips.
    auto rating = [](int n) {
        return [n](TestMenuCommands &t) {
            const QList<QUuid> ids = t.clipIDs();
            QCOMPARE(t.clip(ids.at(0)).rating, n);
            QCOMPARE(t.clip(ids.at(1)).rating, n);
            // Not selected: untouched.
            QCOMPARE(t.clip(ids.at(2)).rating, test::fixtureLibrary().projects.first().days.first().cards.first().clips.at(2).rating);
        };
    };
    return {
        {QStringLiteral("Nouvelle production…"), QStringLiteral("⇧⌘N"),
         [](TestMenuCommands &t) {
             const Library &lib = t.m_app.env->store().library();
             // The fixture brings one production, so the first press must give two and the second,
             // below, three.
             QCOMPARE(lib.projects.size(), 2);
             QCOMPARE(t.m_app.env->store().project().name, QStringLiteral("Nouvelle production"));
             QVERIFY(t.m_app.env->nav().projectShown());
             // Once more, though the name is taken: another production.
             const QUuid first = t.m_app.env->store().project().id;
             // The first press left the project shown. It is put away and the main window made
             // active again before the second press, so the keys reach the window as they did the
             // first time.
             t.m_app.env->nav().setProjectShown(false);
             t.m_app.window->activateWindow();
             QVERIFY(QTest::qWaitForWindowActive(t.m_app.window.get()));
             t.press(QStringLiteral("⇧⌘N"));
             QCOMPARE(t.m_app.env->store().library().projects.size(), 3);
             // Both productions bear the same name, so only the id can tell that a new one was
             // made and became the current one.
             QVERIFY(t.m_app.env->store().project().id != first);
             QCOMPARE(t.m_app.env->store().project().name, QStringLiteral("Nouvelle production"));
         }},
        {QStringLiteral("Décharger…"), QStringLiteral("⌘I"), raises(&Navigation::offloadShown)},
        {QStringLiteral("Vérifier un disque…"), QStringLiteral("⌥⌘V"), raises(&Navigation::verifyShown)},
        {QStringLiteral("Production…"), QStringLiteral("⇧⌘,"), raises(&Navigation::projectShown)},
        {QStringLiteral("Rapport…"), QStringLiteral("⇧⌘R"), raises(&Navigation::reportShown)},
        {QStringLiteral("Exporter les métadonnées…"), QStringLiteral("⇧⌘E"), raises(&Navigation::exportShown)},
        {QStringLiteral("Réglages…"), QStringLiteral("⌘,"),
         [](TestMenuCommands &t) {
             QVERIFY(t.m_app.window->windows().settings());
             QVERIFY(t.m_app.window->windows().settings()->isVisible());
         }},
        {QStringLiteral("Quitter Ravesk"), QStringLiteral("⌘Q"),
         [](TestMenuCommands &t) { QVERIFY(!t.m_app.window->isVisible()); }},
        {QStringLiteral("Fichiers"), QStringLiteral("⌘1"), page(Layout::files)},
        {QStringLiteral("Gestion"), QStringLiteral("⌘2"), page(Layout::manage)},
        {QStringLiteral("Contrôle"), QStringLiteral("⌘3"), page(Layout::qc)},
        {QStringLiteral("Étalonnage"), QStringLiteral("⌘4"), page(Layout::color)},
        {QStringLiteral("Tâches"), QStringLiteral("⌘0"),
         [](TestMenuCommands &t) {
             // Started in the jobs view (see below): back to the library,
             // then to the jobs again.
             QCOMPARE(t.m_app.env->nav().mainView(), MainView::library);
             t.press(QStringLiteral("⌘0"));
             QCOMPARE(t.m_app.env->nav().mainView(), MainView::jobs);
         }},
        {QStringLiteral("Barre latérale"), QStringLiteral("⌃⌘S"),
         [](TestMenuCommands &t) {
             QVERIFY(!t.m_app.env->nav().leftShown());
             QCOMPARE(t.m_app.env->nav().leftByPage().value(QStringLiteral("files")), false);
         }},
        {QStringLiteral("Inspecteur"), QStringLiteral("⌥⌘I"),
         [](TestMenuCommands &t) { QVERIFY(!t.m_app.env->nav().rightShown()); }},
        {QStringLiteral("Scopes"), QStringLiteral("⌥⌘W"),
         [](TestMenuCommands &t) { QVERIFY(t.m_app.env->nav().scopesShown()); }},
        {QStringLiteral("Avant / après"), QStringLiteral("⌥⌘B"),
         [](TestMenuCommands &t) {
             // The command is a toggle: the first press turned the comparison on, and this second
             // one must turn it off.
             QVERIFY(t.m_app.env->player().wipe());
             t.press(QStringLiteral("⌥⌘B"));
             QVERIFY(!t.m_app.env->player().wipe());
         }},
        {QStringLiteral("Commandes…"), QStringLiteral("⌘K"), raises(&Navigation::paletteShown)},
        {QStringLiteral("Saisie rapide…"), QStringLiteral("⌘T"), raises(&Navigation::quickEntryShown)},
        {QStringLiteral("Plan précédent"), QStringLiteral("⌘↑"),
         [](TestMenuCommands &t) {
             // Nothing on screen: the last clip of the strip opens.
             const QList<QUuid> order = t.m_app.env->grade().order();
             // With the order of five clips set by the test, the first press selects index 4 and
             // the second index 3, that is size() - 2.
             QCOMPARE(t.m_app.env->nav().selectedClipIDs(), QSet<QUuid>{order.last()});
             t.press(QStringLiteral("⌘↑"));
             QCOMPARE(t.m_app.env->nav().selectedClipIDs(), QSet<QUuid>{order.at(order.size() - 2)});
         }},
        {QStringLiteral("Plan suivant"), QStringLiteral("⌘↓"),
         [](TestMenuCommands &t) {
             const QList<QUuid> order = t.m_app.env->grade().order();
             // The mirror of the previous command: with nothing open the first press selects index
             // 0, and the next one moves to index 1.
             QCOMPARE(t.m_app.env->nav().selectedClipIDs(), QSet<QUuid>{order.first()});
             t.press(QStringLiteral("⌘↓"));
             QCOMPARE(t.m_app.env->nav().selectedClipIDs(), QSet<QUuid>{order.at(1)});
         }},
        {QStringLiteral("Copier l'étalonnage"), QStringLiteral("⇧⌘C"),
         [](TestMenuCommands &t) {
             // The clipboard is tested for content before it is read. 1.25 is the red slope the
             // test put into the grade session just before the keys were sent.
             QVERIFY(t.m_app.env->grade().clipboard());
             QCOMPARE(t.m_app.env->grade().clipboard()->cdl.slope[0], 1.25);
         }},
        {QStringLiteral("Coller l'étalonnage"), QStringLiteral("⇧⌘V"),
         [](TestMenuCommands &t) {
             const QList<QUuid> ids = t.clipIDs();
             // Both selected clips must carry the pasted 1.25. The third may have no grade at all
             // or one of its own, but not that slope.
             QVERIFY(t.clip(ids.at(0)).cdl);
             QCOMPARE(t.clip(ids.at(0)).cdl->slope[0], 1.25);
             QCOMPARE(t.clip(ids.at(1)).cdl->slope[0], 1.25);
             QVERIFY(!t.clip(ids.at(2)).cdl || t.clip(ids.at(2)).cdl->slope[0] != 1.25);
         }},
        {QStringLiteral("Sans note"), QStringLiteral("⌥0"), rating(0)},
        {QStringLiteral("★"), QStringLiteral("⌥1"), rating(1)},
        {QStringLiteral("★★"), QStringLiteral("⌥2"), rating(2)},
        {QStringLiteral("★★★"), QStringLiteral("⌥3"), rating(3)},
        {QStringLiteral("★★★★"), QStringLiteral("⌥4"), rating(4)},
        {QStringLiteral("★★★★★"), QStringLiteral("⌥5"), rating(5)},
        {QStringLiteral("Cercler"), QStringLiteral("⌥⌘C"),
         [](TestMenuCommands &t) {
             // Clip by clip: the circled one goes to none, the other circled.
             const QList<QUuid> ids = t.clipIDs();
             // The test starts with the first clip circled and the second without a flag, so one
             // press must exchange the two and the second press must bring the start state back.
             QCOMPARE(t.clip(ids.at(0)).flag, ClipFlag::none);
             QCOMPARE(t.clip(ids.at(1)).flag, ClipFlag::circled);
             t.press(QStringLiteral("⌥⌘C"));
             QCOMPARE(t.clip(ids.at(0)).flag, ClipFlag::circled);
             QCOMPARE(t.clip(ids.at(1)).flag, ClipFlag::none);
         }},
        {QStringLiteral("Rejeter"), QStringLiteral("⌥⌘⌫"),
         [](TestMenuCommands &t) {
             const QList<QUuid> ids = t.clipIDs();
             // The same exchange as for circling: the first clip starts rejected and loses the
             // flag, the second starts with none and gets it.
             QCOMPARE(t.clip(ids.at(0)).flag, ClipFlag::none);
             QCOMPARE(t.clip(ids.at(1)).flag, ClipFlag::rejected);
         }},
        {QStringLiteral("Programmer des tâches…"), QStringLiteral("⇧⌘P"), raises(&Navigation::scheduleShown)},
        {QStringLiteral("Visionneuse"), QStringLiteral("⌥⌘2"),
         [](TestMenuCommands &t) {
             QVERIFY(t.m_app.window->windows().viewer());
             QVERIFY(t.m_app.window->windows().viewer()->isVisible());
         }},
        {QStringLiteral("Visionneuse plein écran sur le second écran"), QStringLiteral("⌥⇧⌘2"),
         [](TestMenuCommands &t) {
             QVERIFY(t.m_app.window->windows().viewer());
             QVERIFY(t.m_app.window->windows().viewer()->isVisible());
         }},
        {QStringLiteral("Journal"), QStringLiteral("⌥⌘L"), raises(&Navigation::journalShown)},
    };
}

// Only the index goes through the data table. The test function builds rows() again and picks the
// entry by that index, so rows() must give the same order at each call.
void TestMenuCommands::shortcutRunsItsCommand_data()
{
    QTest::addColumn<int>("row");
    const QList<Row> all = rows();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(qPrintable(all.at(i).title + QLatin1Char(' ') + all.at(i).designed)) << i;
}

// Brings the application into the state that the entry's check assumes, chosen by the form of the
// shortcut or by the title, then presses and checks. A new row whose check needs a particular
// start must get its preparation here.
void TestMenuCommands::shortcutRunsItsCommand()
{
    QFETCH(int, row);
    const Row r = rows().at(row);
    Navigation &nav = m_app.env->nav();
    const QList<QUuid> ids = clipIDs();
    // The preparation uses ids 0 and 1 and several checks read id 2, so fewer than three clips
    // would index past the end.
    QVERIFY(ids.size() >= 3);

    // The state each command starts from.
    if (r.designed.startsWith(QStringLiteral("⌘")) && r.designed.size() == 2 && r.designed.at(1).isDigit())
        nav.setMainView(MainView::jobs); // a page leaves the jobs view first
    // One glyph and one digit make a length of two, which picks out the ratings ⌥0 to ⌥5 and
    // passes over longer ones such as ⌥⌘C. Both clips start at 3, except for ⌥3, where they start
    // at 1: ⌥0 must go from 3 to 0, and ⌥3 from 1 to 3. Starting from the wanted value would prove
    // nothing.
    if (r.designed.startsWith(QStringLiteral("⌥")) && r.designed.size() == 2) {
        LibraryStore &store = m_app.env->store();
        // Two clips selected, both rated otherwise than the item sets.
        for (int i = 0; i < 2; ++i)
            store.updateClip(store.clipRef(ids.at(i))->cardID, ids.at(i),
                             [&](Clip &c) { c.rating = r.designed.at(1).digitValue() == 3 ? 1 : 3; });
        nav.setSelectedClipIDs({ids.at(0), ids.at(1)});
    }
    // The two clips start unlike each other on purpose. A command that set one common flag on the
    // whole selection, instead of switching clip by clip, would fail the check.
    if (r.title == QStringLiteral("Cercler") || r.title == QStringLiteral("Rejeter")) {
        const ClipFlag f = r.title == QStringLiteral("Cercler") ? ClipFlag::circled : ClipFlag::rejected;
        LibraryStore &store = m_app.env->store();
        store.updateClip(store.clipRef(ids.at(0))->cardID, ids.at(0), [&](Clip &c) { c.flag = f; });
        store.updateClip(store.clipRef(ids.at(1))->cardID, ids.at(1), [&](Clip &c) { c.flag = ClipFlag::none; });
        nav.setSelectedClipIDs({ids.at(0), ids.at(1)});
    }
    if (r.title.startsWith(QStringLiteral("Plan ")))
        m_app.env->grade().setOrder(ids.mid(0, 5));
    // The session gets a grade with a recognisable slope of 1.25. For copying that is all: the key
    // press itself must bring it to the clipboard.
    if (r.title == QStringLiteral("Copier l'étalonnage") || r.title == QStringLiteral("Coller l'étalonnage")) {
        CDL cdl;
        cdl.slope = {1.25, 1.0, 1.0};
        m_app.env->grade().setCdl(cdl);
        if (r.title.startsWith(QStringLiteral("Coller"))) {
            // For pasting, the copy is made in code, and the session's grade is then reset to the
            // default. The 1.25 found later on the clips must therefore have come from the
            // clipboard and not from the current grade.
            m_app.env->grade().copyGrade();
            m_app.env->grade().setCdl(CDL());
            nav.setSelectedClipIDs({ids.at(0), ids.at(1)});
        }
    }

    press(r.designed);
    r.check(*this);
}

// Goes through its steps in one application, so the state of one step carries into the next, such
// as the empty selection and the restored run.
void TestMenuCommands::commandsWithoutShortcut()
{
    // Looks an item up by menu and title together, because "Tâches" stands both in the view menu
    // and in the window menu. The titles must match exactly, the ellipsis included; without a
    // match the result is null.
    auto find = [this](const QString &menu, const QString &title) -> QAction * {
        for (QAction *top : m_app.window->menuBar()->actions())
            if (top->menu() && top->menu()->title() == menu)
                for (QAction *a : top->menu()->actions())
                    if (a->text() == title)
                        return a;
        return nullptr;
    };
    Navigation &nav = m_app.env->nav();

    // Window > Tâches always shows the jobs.
    QAction *jobs = find(QStringLiteral("Fenêtre"), QStringLiteral("Tâches"));
    QVERIFY(jobs);
    // The ⌘0 keys belong to the item of the same name in the view menu; on both they would clash.
    QVERIFY(jobs->shortcut().isEmpty());
    jobs->trigger();
    QCOMPARE(nav.mainView(), MainView::jobs);
    // Triggered a second time because its namesake in the view menu goes back to the library when
    // the jobs are already shown. This one must stay.
    jobs->trigger();
    QCOMPARE(nav.mainView(), MainView::jobs);

    // With nothing selected the ratings and flags change nothing.
    const QList<QUuid> ids = clipIDs();
    // A copy taken before the keys are sent, to compare with afterwards.
    const Clip before = clip(ids.at(0));
    nav.setSelectedClipIDs({});
    press(QStringLiteral("⌥5"));
    press(QStringLiteral("⌥⌘C"));
    QCOMPARE(clip(ids.at(0)).rating, before.rating);
    QCOMPARE(clip(ids.at(0)).flag, before.flag);

    // A suspended job of a run that is over is resumed; suspending acts on
    // running jobs only.
    WorkflowCenter &center = m_app.env->workflows();
    // Builds a finished run without copying or transcoding anything: a task record with one
    // complete job is added to the project, and restoreHistory turns it into a run.
    TaskRecord record;
    record.id = QUuid::createUuid();
    record.title = QStringLiteral("A001");
    record.sourceName = QStringLiteral("A001");
    JobSnapshot proxy;
    proxy.kind = QStringLiteral("transcode");
    proxy.title = QStringLiteral("Proxys");
    proxy.state = QStringLiteral("complete");
    record.jobs = {proxy};
    // The project is changed as a local copy and given back with setProject, and this has to
    // happen before restoreHistory for the record to be found.
    Project p = m_app.env->store().project();
    p.tasks.append(record);
    m_app.env->store().setProject(p);
    center.restoreHistory();
    // The run is recognised by the id of the record, which it keeps when restored.
    WorkflowRun *run = nullptr;
    for (WorkflowRun *r : center.runs())
        if (r->id == record.id)
            run = r;
    QVERIFY(run);
    JobRecord *job = run->jobs().first();
    // State and request are set by hand, so the job looks suspended though no process stands
    // behind it.
    job->setState(JobState::suspended);
    job->suspendRequested = true;
    // Suspending must leave the request as it is, and resuming must then lower it, even though the
    // run itself has ended.
    find(QStringLiteral("Activités"), QStringLiteral("Tout suspendre"))->trigger();
    QVERIFY(job->suspendRequested);
    find(QStringLiteral("Activités"), QStringLiteral("Tout reprendre"))->trigger();
    QVERIFY(!job->suspendRequested);

    // Clearing the history asks first (the answer here is no).
    job->setState(JobState::complete);
    find(QStringLiteral("Activités"), QStringLiteral("Effacer l'historique des tâches…"))->trigger();
    // Exactly one question is expected: init emptied the list, and none of the steps before this
    // one may have asked anything.
    QCOMPARE(m_confirmation.asked.size(), 1);
    QVERIFY(m_confirmation.asked.first().title.startsWith(QStringLiteral("Effacer tout l'historique")));
    // Recording answered no, so the run must still be there.
    QVERIFY(center.runs().contains(run));

    // The splash again, with "Prêt"; asked again while up, nothing more.
    SplashController &splash = SplashController::shared();
    // A splash may still be up from the start of the application. It is closed and waited for, so
    // the window checked below is one the menu opened.
    if (splash.window())
        splash.window()->close();
    QTRY_VERIFY(!splash.window());
    QAction *help = find(QStringLiteral("Aide"), QStringLiteral("Écran d'accueil"));
    help->trigger();
    QVERIFY(splash.window());
    QCOMPARE(splash.model().status(), QStringLiteral("Prêt"));
    // The pointer is kept to show that the second trigger leaves the same window up and does not
    // replace it.
    QWidget *first = splash.window();
    help->trigger();
    QCOMPARE(splash.window(), first);
}

// Follows the enabled state of the item through an empty queue, one entry, and empty again. Each
// check comes right after the change with no events processed between, so the item has to be
// updated synchronously.
void TestMenuCommands::launchQueueFollowsTheQueue()
{
    QAction *launch = nullptr;
    for (QAction *a : m_app.window->menus()->commands().activitiesMenu()->actions())
        if (a->text() == QStringLiteral("Lancer la file"))
            launch = a;
    QVERIFY(launch);
    QVERIFY(!launch->isEnabled());
    SourceItem card;
    // The path need not exist: the card is queued and taken out again without the queue ever being
    // launched.
    card.url = QUrl::fromLocalFile(QStringLiteral("/nonexistent/A001"));
    card.name = QStringLiteral("A001");
    m_app.env->workflows().enqueue(card, QStringLiteral("A"), QStringLiteral("A001"), QString());
    QVERIFY(launch->isEnabled());
    // The item was disabled at the start, so the entry just added is the one at the front.
    m_app.env->workflows().removeQueued(m_app.env->workflows().queue().first().id);
    QVERIFY(!launch->isEnabled());
}

// Fails as soon as a command is added to the menus without a test. Each item must be known by
// title, and one with a designed shortcut must also have a row with that very shortcut.
void TestMenuCommands::everyCommandIsInTheTable()
{
    QStringList tabled;
    for (const Row &r : rows())
        tabled.append(r.title);
    // These are exercised outside the table, in commandsWithoutShortcut,
    // launchQueueFollowsTheQueue and togglesShowTheirState. "Tâches" is in the table already; here
    // it stands for the item of the window menu.
    tabled += {QStringLiteral("Tâches"), QStringLiteral("Lancer la file"), QStringLiteral("Tout suspendre"),
               QStringLiteral("Tout reprendre"), QStringLiteral("Effacer l'historique des tâches…"),
               QStringLiteral("Écran d'accueil"), QStringLiteral("Clips en liste"),
               QStringLiteral("Clips en vignettes (grille)")};
    for (QAction *a : m_app.window->menus()->commands().actions()) {
        if (a->isSeparator())
            continue;
        QVERIFY2(tabled.contains(a->text()), qPrintable(a->text()));
        // A command with keys is run by them in the table above.
        const QString designed = a->property(AppCommands::designedProperty).toString();
        // Title and shortcut must match in the same row. With the title alone, a shortcut changed
        // in the menu but not in the table would go unnoticed.
        if (!designed.isEmpty()) {
            bool found = false;
            for (const Row &r : rows())
                found = found || (r.title == a->text() && r.designed == designed);
            QVERIFY2(found, qPrintable(a->text()));
        }
    }
}

// Enters each bound chord into two tables, one as typed on QWERTY and one as translated for
// AZERTY. A chord that is already there is a clash, and the message names both items.
void TestMenuCommands::noTwoCommandsShareAChord()
{
    // Every shortcut of the menu bar, the Edit menu's standard ones too.
    QHash<int, QString> qwerty, azerty; // by key and modifiers
    for (QAction *a : allActions()) {
        const QString designed = a->property(AppCommands::designedProperty).toString();
        // For commands with a designed shortcut, the action must carry the keys that Shortcuts
        // gives for it. Standard items have no such property and skip this comparison.
        if (!designed.isEmpty())
            QCOMPARE(a->shortcut(), Shortcuts::keys(designed));
        // Goes through shortcuts() and not only the first one, so alternative keys of an item take
        // part in the search for clashes too.
        for (const QKeySequence &keys : a->shortcuts()) {
            QCOMPARE(keys.count(), 1);
            const QKeyCombination c = keys[0];
            QVERIFY2(!Shortcuts::takenByDesktop(keys), qPrintable(path(a) + QStringLiteral(": ") + keys.toString()));
            QVERIFY2(!qwerty.contains(c.toCombined()),
                     qPrintable(qwerty.value(c.toCombined()) + QStringLiteral(" / ") + path(a)));
            qwerty.insert(c.toCombined(), path(a));
            // Two chords that differ on QWERTY can meet after translation, because AZERTY needs
            // Shift for the digits: Ctrl+Alt+2 becomes Ctrl+Alt+Shift+2. Hence the second table.
            const int chord = Shortcuts::azertyChord(c).toCombined();
            QVERIFY2(!azerty.contains(chord),
                     qPrintable(QStringLiteral("AZERTY: ") + azerty.value(chord) + QStringLiteral(" / ") + path(a)));
            azerty.insert(chord, path(a));
        }
    }
    // Guards against an empty pass: if the menus were not found, the loop above would check
    // nothing and still succeed.
    QVERIFY(qwerty.size() > 30);

    // The check itself sees a clash, a desktop chord and an AZERTY one.
    QVERIFY(Shortcuts::takenByDesktop(Shortcuts::literal(QStringLiteral("⌥⌘L"))));
    // literal translates the glyphs one by one, without replacements. The designed ⌃⌘S is taken by
    // the desktop in that form, so the menu binds other keys for it, Ctrl+Alt+S, as menusInOrder
    // checks.
    QVERIFY(Shortcuts::takenByDesktop(Shortcuts::literal(QStringLiteral("⌥⌘⌫"))));
    QVERIFY(Shortcuts::takenByDesktop(Shortcuts::literal(QStringLiteral("⌃⌘S"))));
    QVERIFY(Shortcuts::takenByDesktop(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Left)));
    // The counterpart to the checks above: a chord that is free must not be reported as taken.
    QVERIFY(!Shortcuts::takenByDesktop(Shortcuts::literal(QStringLiteral("⌥⌘I"))));
    QCOMPARE(Shortcuts::azertyChord(Shortcuts::literal(QStringLiteral("⌥⌘2"))[0]),
             Shortcuts::literal(QStringLiteral("⌥⇧⌘2"))[0]);
    // Three examples of the plain translation: ⌘ becomes Ctrl, ⌥ becomes Alt and ⇧ becomes Shift,
    // with punctuation, arrows and digits as the key.
    QCOMPARE(Shortcuts::literal(QStringLiteral("⇧⌘,")), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Comma));
    QCOMPARE(Shortcuts::literal(QStringLiteral("⌘↓")), QKeySequence(Qt::CTRL | Qt::Key_Down));
    QCOMPARE(Shortcuts::literal(QStringLiteral("⌥0")), QKeySequence(Qt::ALT | Qt::Key_0));
}

// Reads the table out of the document and compares it with the live menu, so a changed shortcut
// fails here until its row is updated.
void TestMenuCommands::replacementsAreDocumented()
{
    // The table of docs/PLATFORM-ADAPTATIONS.md under "Menu shortcuts"
    // names every replacement and its keys, and nothing else is replaced.
    QFile doc(QFINDTESTDATA("../../docs/PLATFORM-ADAPTATIONS.md"));
    QVERIFY(doc.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(doc.readAll());
    // Rows are read from this heading to the end of the file, so what stands before it does not
    // count.
    const qsizetype section = text.indexOf(QStringLiteral("## Menu shortcuts"));
    QVERIFY(section >= 0);
    QMap<QString, QString> documented; // designed -> keys as written
    // Matches rows whose first cell is in quotes, which passes over the header and the dashes
    // under it. A row such as | "Barre latérale" | ⌃⌘S | Ctrl+Alt+S | gives ⌃⌘S as key of the map
    // and Ctrl+Alt+S as its value.
    const QRegularExpression line(QStringLiteral("^\\| \"([^\"]+)\" \\| ([^|]+) \\| ([^|]+) \\|"),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(text.mid(section)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        documented.insert(m.captured(2).trimmed(), m.captured(3).trimmed());
    }
    // Every command with a designed shortcut has its row, with the keys the
    // menu binds.
    for (QAction *a : m_app.window->menus()->commands().actions()) {
        const QString designed = a->property(AppCommands::designedProperty).toString();
        if (designed.isEmpty())
            continue;
        QVERIFY2(documented.contains(designed), qPrintable(designed));
        // The portable form is the same in every language and on every platform, so the document
        // can be compared with it word for word.
        QCOMPARE(documented.value(designed), Shortcuts::keys(designed).toString(QKeySequence::PortableText));
    }
    // An entry whose keys equal the plain translation would replace nothing, so it has no place in
    // the list.
    for (const Shortcuts::Replacement &r : Shortcuts::replacements())
        QVERIFY(r.keys != Shortcuts::literal(r.designed));
}

// Compares tooltips, the menu bar and the contents of the menus with literal lists, separators
// included. Moving, adding or renaming an item therefore needs a change here as well.
void TestMenuCommands::menusInOrder()
{
    // The toolbar names the keys the menu binds.
    QStringList tips;
    // Collects the tooltips of all widgets in the window, so the check does not depend on which
    // widget carries which one.
    for (QWidget *w : m_app.window->findChildren<QWidget *>())
        if (!w->toolTip().isEmpty())
            tips.append(w->toolTip());
    QVERIFY(tips.contains(QStringLiteral("Barre latérale (") + Shortcuts::text(QStringLiteral("⌃⌘S")) + QLatin1Char(')')));
    QVERIFY(tips.contains(QStringLiteral("Étalonnage (") + Shortcuts::text(QStringLiteral("⌘4")) + QLatin1Char(')')));
    QCOMPARE(Shortcuts::text(QStringLiteral("⌃⌘S")), QStringLiteral("Ctrl+Alt+S"));

    QStringList menus;
    for (QAction *top : m_app.window->menuBar()->actions())
        menus.append(top->text());
    QCOMPARE(menus, (QStringList{"Fichier", "Édition", "Présentation", "Clip", "Activités", "Fenêtre", "Aide"}));
    // Writes a separator as "-", so the grouping of the items is compared along with their order.
    auto titles = [](QMenu *menu) {
        QStringList list;
        for (QAction *a : menu->actions())
            list.append(a->isSeparator() ? QStringLiteral("-") : a->text());
        return list;
    };
    AppCommands &c = m_app.window->menus()->commands();
    QCOMPARE(titles(c.viewMenu()), (QStringList{"Fichiers", "Gestion", "Contrôle", "Étalonnage", "Tâches", "-",
                                                "Clips en liste", "Clips en vignettes (grille)", "-", "Barre latérale", "Inspecteur", "Scopes", "Avant / après", "-",
                                                "Commandes…"}));
    QCOMPARE(titles(c.clipMenu()),
             (QStringList{"Saisie rapide…", "-", "Plan précédent", "Plan suivant", "Copier l'étalonnage",
                          "Coller l'étalonnage", "-", "Sans note", "★", "★★", "★★★", "★★★★", "★★★★★", "-",
                          "Cercler", "Rejeter"}));
    // Emitted by hand in place of opening the menu, so that whatever is connected to this signal
    // has run before the items are read.
    Q_EMIT m_app.window->menus()->windowMenu()->aboutToShow();
    // Only the first five entries are compared; the menu may go on after them.
    QCOMPARE(titles(m_app.window->menus()->windowMenu()).mid(0, 5),
             (QStringList{"Visionneuse", "Visionneuse plein écran sur le second écran", "-", "Tâches", "Journal"}));
}

// The menu's toggles say whether what they show is on, however it was
// turned (the menu, the toolbar, a key); the list/grid pair ticks the mode
// the clips show in, and choosing one shows it.
void TestMenuCommands::togglesShowTheirState()
{
    // Each toggle is checked in both directions: from the state to the tick, and from the menu to
    // the state.
    Navigation &nav = m_app.env->nav();
    PlayerModel &player = m_app.env->player();
    QMenu *view = m_app.window->menus()->commands().viewMenu();
    const auto item = [view](const QString &title) -> QAction * {
        for (QAction *a : view->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    };
    // on and set go straight to the model, past the menu action, which lets the test change the
    // state the way a toolbar or a key would.
    struct Toggle
    {
        QString title;
        std::function<bool()> on;
        std::function<void(bool)> set;
    };
    // The functions hold nav and player by reference, so the list must not outlive this test
    // function.
    const QList<Toggle> toggles{
        {QStringLiteral("Barre latérale"), [&] { return nav.leftShown(); }, [&](bool v) { nav.setLeftShown(v); }},
        {QStringLiteral("Inspecteur"), [&] { return nav.rightShown(); }, [&](bool v) { nav.setRightShown(v); }},
        {QStringLiteral("Scopes"), [&] { return nav.scopesShown(); }, [&](bool v) { nav.setScopesShown(v); }},
        {QStringLiteral("Avant / après"), [&] { return player.wipe(); }, [&](bool v) { player.setWipe(v); }},
    };
    // With a toggle that starts off, set turns it on, the trigger turns it off and the last set
    // turns it on again; the tick has to agree after each step.
    for (const Toggle &t : toggles) {
        QAction *a = item(t.title);
        QVERIFY2(a && a->isCheckable(), qPrintable(t.title));
        QCOMPARE(a->isChecked(), t.on());
        // Turned elsewhere.
        t.set(!t.on());
        QCOMPARE(a->isChecked(), t.on());
        // Turned by the menu.
        a->trigger();
        QTRY_COMPARE(a->isChecked(), t.on());
        // Qt switches the tick of a checkable action by itself when it is triggered. One more
        // change from outside shows that the tick still follows the model after that.
        t.set(!t.on());
        QCOMPARE(a->isChecked(), t.on());
    }

    QAction *list = item(QStringLiteral("Clips en liste"));
    QAction *grid = item(QStringLiteral("Clips en vignettes (grille)"));
    QVERIFY(list && grid && list->isCheckable() && grid->isCheckable());
    // Written straight to the preferences, without the menu. Both ticks must have followed by the
    // next line, with no events processed in between.
    m_app.prefs->prefs.setValue(QStringLiteral("browserMode"), QStringLiteral("list"));
    QVERIFY(list->isChecked() && !grid->isChecked());
    // Leaves the files page first, so that the trigger has two things to do: store "grid" as the
    // mode and bring the layout back to the page where the clips are shown.
    nav.setLayout(Layout::color);
    grid->trigger();
    QCOMPARE(m_app.prefs->prefs.value(QStringLiteral("browserMode")).toString(), QStringLiteral("grid"));
    QCOMPARE(nav.layout(), Layout::files);
    QTRY_VERIFY(grid->isChecked() && !list->isChecked());
}

// The Q_OBJECT class is declared in a source file and not in a header, so its moc output has to be
// included after it, below.
RAVESK_TEST_GUI_MAIN(TestMenuCommands)
#include "tst_menucommands.moc"
