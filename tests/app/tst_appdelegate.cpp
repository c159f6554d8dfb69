#include "GuiTestMain.h"
#include "WholeApp.h"

#include "CardTree.h"
#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/AppEnvironment.h"
#include "app/MessageBoxQuitAlert.h"
#include "app/QuitAlert.h"
#include "engine/OffloadEngine.h"
#include "media/GradeSession.h"
#include "media/PlayerModel.h"
#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "workflow/Confirmation.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"
#include "ui/Splash.h"
#include "model/Navigation.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QFile>
#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Remembers the questions; answers when the test says so.
class HeldQuitAlert final : public QuitAlert
{
public:
    QList<int> asked;
    std::function<void(bool)> pending;
    void ask(int runningCount, std::function<void(bool)> answer) override
    {
        asked.append(runningCount);
        pending = std::move(answer);
    }
    void reply(bool quit)
    {
        auto answer = std::exchange(pending, {});
        answer(quit);
    }
    QStringList unsavedAsked;
    std::function<void(Unsaved)> pendingUnsaved;
    void askUnsaved(const QString &reason, std::function<void(Unsaved)> answer) override
    {
        unsavedAsked.append(reason);
        pendingUnsaved = std::move(answer);
    }
    void replyUnsaved(Unsaved choice)
    {
        auto answer = std::exchange(pendingUnsaved, {});
        answer(choice);
    }
};

// The library file as it is on disk now.
std::optional<Library> libraryOnDisk()
{
    QFile f(AppPaths::support() + QStringLiteral("/bibliotheque.json"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return Library::fromFileData(f.readAll());
}

std::optional<TaskRecord> taskOnDisk(const QUuid &runID)
{
    const std::optional<Library> library = libraryOnDisk();
    if (!library)
        return std::nullopt;
    for (const Project &p : library->projects)
        for (const TaskRecord &t : p.tasks)
            if (t.id == runID)
                return t;
    return std::nullopt;
}

} // namespace

class TestAppDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void quitWithNothingRunningSavesAtOnce();
    void quitWhileCopyingAsks_data();
    void quitWhileCopyingAsks();
    void endSignalSavesWithoutAsking();
    void closingTheMainWindowFollowsTheQuitRule();
    void gradeEditedJustBeforeQuitIsSaved_data();
    void gradeEditedJustBeforeQuitIsSaved();
    void secondLaunchBringsTheWindowForward();
    void bringingForwardKeepsTheOpenSheetInFront();
    void splashGivesWayToTheOffloadSheet_data();
    void splashGivesWayToTheOffloadSheet();
    void quitAlertButtons();
    void quitWhileSavesFailAsks();
    void endSignalWhileSavesFailWritesTheLibraryElsewhere();

private:
    WorkflowRun *startCopy();
    // The graph built again over a support folder on a small memory file
    // system of its own, then filled once the library is saved there: every
    // save after fails for want of room. False without root.
    bool onAFullSupportFolder();
    QString m_filler;

    std::unique_ptr<CardTree> m_card;
    std::unique_ptr<CardTree> m_disks;
    test::WholeApp m_app;
    RefusingConfirmation m_confirmation;
    HeldQuitAlert m_alert;
    std::unique_ptr<AppDelegate> m_delegate;
    int m_terminated = 0;
    QString m_mounted; // a file system mounted over the support folder
    // The copy waits until the test lets it go.
    std::shared_ptr<std::atomic<bool>> m_release;
    std::shared_ptr<std::atomic<int>> m_engines;
};

void TestAppDelegate::init()
{
    m_app.begin();
    m_card = std::make_unique<CardTree>();
    m_card->addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4"), 300'000, 1);
    m_card->addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0002.MP4"), 100'000, 2);
    m_disks = std::make_unique<CardTree>();
    m_disks->addDir(QStringLiteral("RAID"));
    m_disks->addDir(QStringLiteral("Navette"));

    m_app.build(&m_confirmation);
    m_app.env->store().saveNow();

    Project p = m_app.env->store().project();
    p.name = QStringLiteral("Film");
    p.autoStart = false;
    for (const QString &label : {QStringLiteral("RAID"), QStringLiteral("Navette")}) {
        DestinationConfig d;
        d.label = label;
        d.path = m_disks->path(label);
        p.destinations.append(d);
    }
    m_app.env->store().setProject(p);

    m_release = std::make_shared<std::atomic<bool>>(false);
    m_engines = std::make_shared<std::atomic<int>>(0);
    m_app.env->workflows().setEngineRunner(
        [release = m_release, engines = m_engines](OffloadEngine &engine, const OffloadRequest &request,
                                                   const WorkflowCenter::ProgressFn &progress) {
            ++*engines;
            while (!*release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            OffloadOutcome out = engine.run(request, progress);
            --*engines;
            return out;
        });

    m_alert.asked.clear();
    m_alert.pending = {};
    m_terminated = 0;
    m_delegate = std::make_unique<AppDelegate>(*m_app.env, m_alert);
    m_delegate->setTerminate([this] { ++m_terminated; });
}

bool TestAppDelegate::onAFullSupportFolder()
{
    if (!isRoot())
        return false;
    m_delegate.reset();
    m_app.env.reset();
    const QString support = AppPaths::support();
    QDir(support).removeRecursively();
    QDir().mkpath(support);
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=1m"), QStringLiteral("tmpfs"), support})
        != 0)
        return false;
    m_mounted = support;
    m_app.build(&m_confirmation);
    m_delegate = std::make_unique<AppDelegate>(*m_app.env, m_alert);
    m_delegate->setTerminate([this] { ++m_terminated; });
    if (!m_app.env->store().saveNow())
        return false;
    m_filler = support + QStringLiteral("/remplissage");
    QFile filler(m_filler);
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    return true;
}

void TestAppDelegate::cleanup()
{
    // No copy may outlive the test's folders.
    *m_release = true;
    QTRY_COMPARE_WITH_TIMEOUT(m_app.env->workflows().runningCount(), 0, 30000);
    QTRY_COMPARE(m_engines->load(), 0);
    m_delegate.reset();
    m_app.end();
    if (!m_mounted.isEmpty())
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), std::exchange(m_mounted, QString())});
    m_alert.unsavedAsked.clear();
    m_alert.pendingUnsaved = {};
}

WorkflowRun *TestAppDelegate::startCopy()
{
    WorkflowRun *run =
        m_app.env->workflows().start(QUrl::fromLocalFile(m_card->root()), QStringLiteral("CARTE"), QStringLiteral("A"),
                                     QStringLiteral("A001"), true, QStringLiteral("Sony"));
    return run;
}

void TestAppDelegate::quitWithNothingRunningSavesAtOnce()
{
    // A finished run the archive timer has not written yet, and a change
    // still waiting for its delayed save.
    *m_release = true;
    WorkflowRun *run = startCopy();
    QVERIFY(run);
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 30000);
    QVERIFY(!run->archived);
    m_app.env->store().newProject(QStringLiteral("Court métrage"));
    QVERIFY(m_app.env->store().savePending());

    m_delegate->requestQuit();

    QVERIFY(m_alert.asked.isEmpty());
    QCOMPARE(m_terminated, 1);
    // Already on disk, without waiting for any timer.
    const std::optional<Library> disk = libraryOnDisk();
    QVERIFY(disk);
    QVERIFY(std::any_of(disk->projects.cbegin(), disk->projects.cend(),
                        [](const Project &p) { return p.name == QStringLiteral("Court métrage"); }));
    const std::optional<TaskRecord> task = taskOnDisk(run->id);
    QVERIFY(task);
    QCOMPARE(task->jobs.first().state, QStringLiteral("complete"));
}

void TestAppDelegate::gradeEditedJustBeforeQuitIsSaved_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("closing the window") << true;
    QTest::newRow("end signal") << false;
}

// A grade changed less than the commit delay before quitting reaches the
// library file.
void TestAppDelegate::gradeEditedJustBeforeQuitIsSaved()
{
    QFETCH(bool, closeWindow);
    QMainWindow window;
    m_delegate->setMainWindow(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    CardOffload card;
    card.roll = QStringLiteral("A001");
    card.destinationPaths = {m_disks->path(QStringLiteral("RAID"))};
    Clip clip;
    clip.relativePath = QStringLiteral("A001C001.mov");
    card.clips.append(clip);
    m_app.env->store().addCard(card, m_app.env->store().newDay(QDateTime::currentDateTime()));
    m_app.env->store().saveNow();
    // The clip on the player; its file need not play for its grade to be edited.
    m_app.env->player().load(card, clip, std::nullopt);
    GradeSession &grade = m_app.env->grade();
    grade.setCommitDelayMs(3600 * 1000); // never reached by this test
    CDL cdl;
    cdl.slope = {1.1, 1.0, 0.9};
    grade.setCdl(cdl);
    grade.preview();
    QVERIFY(grade.commitPending());

    if (closeWindow) {
        QVERIFY(!window.close());
        QTRY_COMPARE(m_terminated, 1);
    } else {
        m_delegate->terminateNow();
        QCOMPARE(m_terminated, 1);
    }
    QVERIFY(!grade.commitPending());
    const std::optional<Library> disk = libraryOnDisk();
    QVERIFY(disk);
    std::optional<CDL> saved;
    for (const Project &p : disk->projects)
        for (const ShootDay &d : p.days)
            for (const CardOffload &c : d.cards)
                for (const Clip &k : c.clips)
                    if (k.id == clip.id)
                        saved = k.cdl;
    QCOMPARE(saved, std::optional<CDL>(cdl));
    m_delegate->setMainWindow(nullptr);
}

void TestAppDelegate::quitWhileCopyingAsks_data()
{
    QTest::addColumn<bool>("quitAnyway");
    QTest::newRow("Continuer les copies") << false;
    QTest::newRow("Quitter quand même") << true;
}

void TestAppDelegate::quitWhileCopyingAsks()
{
    QFETCH(bool, quitAnyway);
    WorkflowRun *run = startCopy();
    QVERIFY(run);
    QTRY_COMPARE(m_engines->load(), 1);
    QCOMPARE(m_app.env->workflows().runningCount(), 1);

    m_delegate->requestQuit();
    m_delegate->requestQuit(); // asked twice while the question is open: one question
    QCOMPARE(m_alert.asked, QList<int>{1});
    QCOMPARE(QuitAlert::message(1), QStringLiteral("1 déchargement(s) en cours"));
    QCOMPARE(m_terminated, 0);

    m_alert.reply(quitAnyway);

    if (!quitAnyway) {
        QCOMPARE(m_terminated, 0);
        QVERIFY(!m_delegate->isQuitting());
        QVERIFY(run->isActive());
        QVERIFY(m_app.env->store().project().tasks.isEmpty()); // nothing recorded
        // The copies go on, and the question comes again next time.
        m_delegate->requestQuit();
        QCOMPARE(m_alert.asked.size(), 2);
        m_alert.reply(false);
        return;
    }
    QCOMPARE(m_terminated, 1);
    QVERIFY(m_delegate->isQuitting());
    // The run still copying is on disk with its jobs as they stand; the
    // delegate neither cancels nor waits for it.
    const std::optional<TaskRecord> task = taskOnDisk(run->id);
    QVERIFY(task);
    QCOMPARE(task->jobs.first().kind, QStringLiteral("backup"));
    QCOMPARE(task->jobs.first().state, QStringLiteral("running"));
    QVERIFY(run->isActive());
    QVERIFY(!run->archived);
}

void TestAppDelegate::endSignalSavesWithoutAsking()
{
    WorkflowRun *run = startCopy();
    QVERIFY(run);
    QTRY_COMPARE(m_engines->load(), 1);

    m_delegate->terminateNow();
    m_delegate->terminateNow(); // a repeated signal ends nothing twice

    QVERIFY(m_alert.asked.isEmpty());
    QCOMPARE(m_terminated, 1);
    QVERIFY(taskOnDisk(run->id));
}

void TestAppDelegate::closingTheMainWindowFollowsTheQuitRule()
{
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Ravesk"));
    m_delegate->setMainWindow(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // With a copy running, the question comes; "Continuer" keeps the window.
    WorkflowRun *run = startCopy();
    QVERIFY(run);
    QVERIFY(!window.close());
    QTRY_COMPARE(m_alert.asked.size(), 1);
    m_alert.reply(false);
    QVERIFY(window.isVisible());
    QCOMPARE(m_terminated, 0);

    // Once the copy has ended, closing quits at once.
    *m_release = true;
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 30000);
    QVERIFY(!window.close());
    QTRY_COMPARE(m_terminated, 1);
    QCOMPARE(m_alert.asked.size(), 1);
    QVERIFY(taskOnDisk(run->id));
    // Quitting now, the window closes with the application.
    QVERIFY(window.close());
}

void TestAppDelegate::secondLaunchBringsTheWindowForward()
{
    QMainWindow window;
    m_delegate->setMainWindow(&window);
    window.showMinimized();
    m_delegate->bringForward();
    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());

    window.hide();
    m_delegate->bringForward();
    QVERIFY(window.isVisible());
}

// The launch (and a second one) brings the main window forward; a sheet
// open over it, as the production settings of a first start, comes along in
// front of it, or the window would cover the question it asks.
void TestAppDelegate::bringingForwardKeepsTheOpenSheetInFront()
{
    QMainWindow window;
    window.resize(800, 600);
    m_delegate->setMainWindow(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QDialog sheet(&window, Qt::Sheet);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.open();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    m_delegate->bringForward();
    QTRY_COMPARE(QApplication::activeWindow(), &sheet);
    sheet.reject();
}

// A card armed while the application starts opens the offload sheet, held
// on its checks or its question: the splash, which stays at least 8 s,
// never lies over it. Armed before the launch ends or during the splash.
void TestAppDelegate::splashGivesWayToTheOffloadSheet_data()
{
    QTest::addColumn<bool>("armedBeforeLaunchEnds");
    QTest::newRow("during the splash") << false;
    QTest::newRow("before the launch ends") << true;
}

void TestAppDelegate::splashGivesWayToTheOffloadSheet()
{
    QFETCH(bool, armedBeforeLaunchEnds);
    SplashController splash;
    splash.setFadeMs(0);
    QSignalSpy closed(&splash, &SplashController::closed);
    m_delegate->setSplash(&splash);
    Navigation &nav = m_app.env->nav();
    if (armedBeforeLaunchEnds)
        nav.setOffloadShown(true);
    m_delegate->didFinishLaunching();
    if (!armedBeforeLaunchEnds) {
        QVERIFY(splash.window());
        QTest::qWait(50);
        QVERIFY(splash.window()); // its 8 s are not over
        nav.setOffloadShown(true);
    }
    QVERIFY(!splash.window());
    QTRY_COMPARE(closed.count(), 1);
    nav.setOffloadShown(false);
    m_delegate->setSplash(nullptr);
}

void TestAppDelegate::quitAlertButtons()
{
    // The real alert: "Continuer les copies" is the default, and Escape
    // never quits.
    MessageBoxQuitAlert alert;
    QList<bool> answers;
    alert.ask(2, [&](bool quit) { answers.append(quit); });
    QMessageBox *box = alert.box();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("2 déchargement(s) en cours"));
    QCOMPARE(box->informativeText(), QuitAlert::informativeText());
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->buttons().size(), 2);
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Continuer les copies"));
    QTest::keyClick(box, Qt::Key_Escape);
    QTRY_COMPARE(answers, QList<bool>{false});
    QTRY_VERIFY(!alert.box());

    alert.ask(1, [&](bool quit) { answers.append(quit); });
    QTRY_VERIFY(alert.box() && alert.box()->isVisible());
    QAbstractButton *quitButton = nullptr;
    for (QAbstractButton *b : alert.box()->buttons())
        if (b->text() == QStringLiteral("Quitter quand même"))
            quitButton = b;
    QVERIFY(quitButton);
    quitButton->click();
    QTRY_COMPARE(answers, (QList<bool>{false, true}));

    // Closed without an answer: the copies go on.
    alert.ask(1, [&](bool quit) { answers.append(quit); });
    QTRY_VERIFY(alert.box());
    alert.box()->close();
    QTRY_COMPARE(answers, (QList<bool>{false, true, false}));
}


// Quit while the library cannot be saved (its folder full): the question
// comes, "Réessayer" asks again while it still fails, "Enregistrer
// ailleurs…" writes the library where the user says and ends.
void TestAppDelegate::quitWhileSavesFailAsks()
{
    if (!onAFullSupportFolder())
        QSKIP("needs root to fill a memory file system over the support folder");
    LibraryStore &store = m_app.env->store();
    store.newProject(QStringLiteral("Modification à garder"));
    QVERIFY(!store.saveNow());

    m_delegate->requestQuit();
    QCOMPARE(m_alert.unsavedAsked.size(), 1);
    QCOMPARE(m_alert.unsavedAsked.first(), *store.saveFailure());
    QCOMPARE(m_terminated, 0);
    m_alert.replyUnsaved(QuitAlert::Unsaved::retry);
    QCOMPARE(m_alert.unsavedAsked.size(), 2);
    QCOMPARE(m_terminated, 0);
    // Dismissed: the application goes on, with what it shows.
    m_alert.replyUnsaved(QuitAlert::Unsaved::stay);
    QCOMPARE(m_terminated, 0);
    QCOMPARE(store.project().name, QStringLiteral("Modification à garder"));

    m_delegate->requestQuit();
    QCOMPARE(m_alert.unsavedAsked.size(), 3);
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(QStringLiteral("bibliotheque.json"));
    m_app.station->picker.saveAnswers.append(chosen);
    m_alert.replyUnsaved(QuitAlert::Unsaved::saveElsewhere);
    QCOMPARE(m_terminated, 1);
    QFile written(chosen);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const std::optional<Library> there = Library::fromFileData(written.readAll());
    QVERIFY(there);
    QVERIFY(std::any_of(there->projects.cbegin(), there->projects.cend(),
                        [](const Project &p) { return p.name == QStringLiteral("Modification à garder"); }));
}

// The end signal while the library cannot be saved: nobody is asked, the
// library goes to the user's cache folder, and the next start takes it
// back once the support folder has room again.
void TestAppDelegate::endSignalWhileSavesFailWritesTheLibraryElsewhere()
{
    if (!onAFullSupportFolder())
        QSKIP("needs root to fill a memory file system over the support folder");
    LibraryStore &store = m_app.env->store();
    store.newProject(QStringLiteral("Carte à garder"));
    QVERIFY(!store.saveNow());

    m_delegate->terminateNow();
    QCOMPARE(m_terminated, 1);
    QVERIFY(m_alert.unsavedAsked.isEmpty());
    const QString rescue = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                           + QStringLiteral("/Ravesk/bibliotheque-de-secours.json");
    QVERIFY(QFile::exists(rescue));

    // The next start, with room again.
    m_delegate.reset();
    m_app.env.reset();
    QVERIFY(QFile::remove(m_filler));
    m_app.build(&m_confirmation);
    LibraryStore &next = m_app.env->store();
    QCOMPARE(next.project().name, QStringLiteral("Carte à garder"));
    QStringList lines;
    for (const LogEntry &entry : m_app.env->log().entries())
        lines.append(entry.text);
    QVERIFY2(lines.join(u'\n').contains(rescue), qPrintable(lines.join(u'\n')));
    QVERIFY(next.saveNow());
    QVERIFY(!QFile::exists(rescue));
    const std::optional<Library> disk = libraryOnDisk();
    QVERIFY(disk);
    QCOMPARE(disk->projects.last().name, QStringLiteral("Carte à garder"));
}

RAVESK_TEST_GUI_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
