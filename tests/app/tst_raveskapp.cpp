#include "GuiTestMain.h"

#include "app/AppDelegate.h"
#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "app/RaveskApp.h"
#include "app/RootView.h"
#include "app/SingleInstance.h"
#include "CardTree.h"
#include "QueuedSteps.h"
#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "workflow/WorkflowCenter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

using namespace ravesk;

// The program as it starts, with the real services of this system.
class TestRaveskApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void launchShowsTheWindowAndProbesTheDecoders();
    void secondLaunchBringsTheRunningWindowForward();
    void endSignalSavesAndEnds();
    void closingTheWindowQuitsWhenNothingRuns();
    void everySheetFlagOpensAndClosesItsSheet();
    void quittingDuringACopyWaitsForTheEngine();
};

void TestRaveskApp::initTestCase()
{
    RaveskApp::prepareApplication();
    QVERIFY(!QApplication::quitOnLastWindowClosed());
}

void TestRaveskApp::init()
{
    QDir(AppPaths::support()).removeRecursively();
}

void TestRaveskApp::launchShowsTheWindowAndProbesTheDecoders()
{
    RaveskApp app;
    QVERIFY(app.start());
    QVERIFY(app.mainWindow()->isVisible());
    QCOMPARE(app.mainWindow()->windowTitle(), QStringLiteral("Ravesk"));
    QCOMPARE(&app.env(), &AppEnvironment::shared());
    QVERIFY(QFileInfo::exists(AppPaths::support() + QStringLiteral("/ravesk.lock")));
    // The probe's two lines, one after the other. Volumes of the machine
    // (other programs mount and unmount at any time) may add lines of their
    // own around them.
    const auto probeLines = [&app] {
        QStringList lines;
        for (const LogEntry &e : app.env().log().entries())
            if (e.text.startsWith(QStringLiteral("Blackmagic RAW")) || e.text.startsWith(QStringLiteral("RED")))
                lines.append(e.text.section(QLatin1Char(' '), 0, 0));
        return lines;
    };
    QTRY_COMPARE(probeLines(), QStringList({QStringLiteral("Blackmagic"), QStringLiteral("RED")}));
    QVERIFY(!QApplication::windowIcon().isNull());
}

void TestRaveskApp::secondLaunchBringsTheRunningWindowForward()
{
    RaveskApp app;
    QVERIFY(app.start());
    // Once the launch is over: it brings the window forward itself, from
    // the event loop, in a step queued before start() returned, so before
    // anything queued now.
    QVERIFY(test::queuedStepsDone(&app));
    app.mainWindow()->showMinimized();
    QTRY_VERIFY(app.mainWindow()->isMinimized());

    // Another launch of the same user, which waits for the answer before
    // it ends; the running one answers from its event loop.
    SingleInstance second(AppPaths::support());
    QVERIFY(!second.acquire());
    QFuture<bool> answered = QtConcurrent::run([&second] { return second.activateRunning(5000); });
    QTRY_VERIFY(answered.isFinished());
    QVERIFY(answered.result());
    QTRY_VERIFY(!app.mainWindow()->isMinimized());
    QVERIFY(app.mainWindow()->isVisible());
}

void TestRaveskApp::endSignalSavesAndEnds()
{
    RaveskApp app;
    QVERIFY(app.start());
    int ended = 0;
    app.delegate().setTerminate([&] { ++ended; });
    app.env().store().newProject(QStringLiteral("Série"));

    QCOMPARE(::raise(SIGTERM), 0);
    QTRY_COMPARE(ended, 1);
    QFile file(AppPaths::support() + QStringLiteral("/bibliotheque.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<Library> disk = Library::fromFileData(file.readAll());
    QVERIFY(disk);
    QVERIFY(std::any_of(disk->projects.cbegin(), disk->projects.cend(),
                        [](const Project &p) { return p.name == QStringLiteral("Série"); }));
}

void TestRaveskApp::closingTheWindowQuitsWhenNothingRuns()
{
    RaveskApp app;
    QVERIFY(app.start());
    int ended = 0;
    app.delegate().setTerminate([&] { ++ended; });
    QVERIFY(QTest::qWaitForWindowExposed(app.mainWindow()));
    app.mainWindow()->close();
    QTRY_COMPARE(ended, 1);
}

void TestRaveskApp::everySheetFlagOpensAndClosesItsSheet()
{
    RaveskApp app;
    QVERIFY(app.start());
    auto *window = qobject_cast<MainWindow *>(app.mainWindow());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    Navigation &nav = app.env().nav();
    // A first start: day 1, and the production sheet for a production
    // without destination.
    QVERIFY(app.env().store().currentDay());
    QTRY_VERIFY(window->root()->openSheet());
    QVERIFY(nav.projectShown());
    window->root()->openSheet()->reject();
    QTRY_VERIFY(!nav.projectShown());

    const QList<std::pair<void (Navigation::*)(bool), bool (Navigation::*)() const>> flags{
        {&Navigation::setOffloadShown, &Navigation::offloadShown},
        {&Navigation::setReportShown, &Navigation::reportShown},
        {&Navigation::setScheduleShown, &Navigation::scheduleShown},
        {&Navigation::setProjectShown, &Navigation::projectShown},
        {&Navigation::setExportShown, &Navigation::exportShown},
        {&Navigation::setVerifyShown, &Navigation::verifyShown},
        {&Navigation::setJournalShown, &Navigation::journalShown},
        {&Navigation::setQuickEntryShown, &Navigation::quickEntryShown},
    };
    for (const auto &[set, get] : flags) {
        (nav.*set)(true);
        QTRY_VERIFY(window->root()->openSheet());
        QVERIFY(window->root()->openSheet()->isVisible());
        window->root()->openSheet()->reject();
        QTRY_VERIFY(!(nav.*get)());
        QVERIFY(!window->root()->openSheet());
    }
    nav.setDeleteRequest(app.env().store().project().id);
    QTRY_VERIFY(window->root()->openSheet());
    window->root()->openSheet()->reject();
    QTRY_VERIFY(!nav.deleteRequest());
}

// The end signal arrives while a card is being copied: the quit path saves
// the library, stops the engine at its next check and waits for its thread;
// nothing half-written is left on the destination.
void TestRaveskApp::quittingDuringACopyWaitsForTheEngine()
{
    test::CardTree card;
    for (int i = 0; i < 12; ++i)
        card.addFile(QStringLiteral("CARD/CLIP/C%1.mov").arg(i), qint64(3) << 20, quint32(i + 1));
    test::CardTree disk;
    disk.addDir(QStringLiteral("RAID"));

    RaveskApp app;
    QVERIFY(app.start());
    int ended = 0;
    app.delegate().setTerminate([&] { ++ended; });
    LibraryStore &store = app.env().store();
    Project p = store.project();
    DestinationConfig raid;
    raid.label = QStringLiteral("RAID");
    raid.path = disk.path(QStringLiteral("RAID"));
    p.destinations = {raid};
    p.workflow.extractMetadata = false;
    store.setProject(p);

    // The real engine, held at its first report once some of the card is
    // copied until the quit has asked it to stop, so that the quit comes
    // in the middle of the card.
    struct Seen
    {
        std::atomic<int> running{0};
        std::atomic<bool> stoppedEarly{false};
        std::atomic<bool> held{false};
    };
    auto seen = std::make_shared<Seen>();
    WorkflowCenter &center = app.env().workflows();
    center.setEngineRunner([seen](OffloadEngine &engine, const OffloadRequest &request,
                                  const WorkflowCenter::ProgressFn &progress) {
        ++seen->running;
        OffloadOutcome out = engine.run(request, [&](const OffloadProgress &report) {
            progress(report);
            if (report.phase != OffloadPhase::copying || report.sourceBytesDone == 0)
                return;
            seen->held = true;
            QElapsedTimer held;
            held.start();
            while (!engine.cancelledFlag() && held.elapsed() < 60000)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        seen->stoppedEarly = out.cancelled;
        --seen->running;
        return out;
    });
    WorkflowRun *run = center.start(QUrl::fromLocalFile(card.path(QStringLiteral("CARD"))), QStringLiteral("CARD"),
                                    QStringLiteral("A"), QStringLiteral("A001"), true, std::nullopt);
    QVERIFY(run);
    const QUuid cardID = run->cardID;
    QTRY_VERIFY_WITH_TIMEOUT(seen->held.load(), 30000);
    QTRY_VERIFY(run->backup()->snapshot().has_value());
    QCOMPARE(seen->running.load(), 1);

    QCOMPARE(::raise(SIGTERM), 0);
    QTRY_COMPARE(ended, 1);
    app.stop();

    QCOMPARE(seen->running.load(), 0);
    QVERIFY(seen->stoppedEarly.load());
    QStringList leftovers;
    for (QDirIterator it(disk.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral(".vnpart")))
            leftovers.append(path);
    }
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(QLatin1Char(' '))));

    // Saved as it stood when the quit came: the next start finds the card
    // interrupted.
    LibraryStore next;
    const std::optional<CardOffload> saved = next.card(cardID);
    QVERIFY(saved);
    QCOMPARE(saved->status, CardStatus::interrupted);
}

RAVESK_TEST_GUI_MAIN(TestRaveskApp)
#include "tst_raveskapp.moc"
