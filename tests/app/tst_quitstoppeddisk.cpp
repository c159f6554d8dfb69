// The end of the application while a copy writes to a disk that stops
// answering (a FUSE view whose daemon is stopped, the kernel keeping nothing
// of what it said): whether the user quits ("Quitter quand même") or the
// session sends the end signal, the program ends within a few seconds with
// the library saved, the copy on that disk let go. Needs root and bindfs.

#include "GuiTestMain.h"

#include "CardTree.h"
#include "StoppedDaemon.h"
#include "Tools.h"

#include "app/AppDelegate.h"
#include "app/AppEnvironment.h"
#include "app/QuitAlert.h"
#include "app/RaveskApp.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "workflow/WorkflowCenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// How long the daemon stays stopped at most: an end that waits for the
// disk waits that long, and the test fails instead of hanging.
constexpr int stoppedMs = 20000;
// What the end may take, from the quit to the last object gone.
constexpr qint64 endBoundMs = 5000;

enum class Ending { quitAnyway, endSignal };

} // namespace
Q_DECLARE_METATYPE(Ending)

class TestQuitStoppedDisk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void endsWithoutWaitingForTheDisk_data();
    void endsWithoutWaitingForTheDisk();
};

void TestQuitStoppedDisk::initTestCase()
{
    RaveskApp::prepareApplication();
}

void TestQuitStoppedDisk::init()
{
    QDir(AppPaths::support()).removeRecursively();
}

void TestQuitStoppedDisk::endsWithoutWaitingForTheDisk_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::newRow("Quitter quand même") << Ending::quitAnyway;
    QTest::newRow("signal de fin") << Ending::endSignal;
}

void TestQuitStoppedDisk::endsWithoutWaitingForTheDisk()
{
    QFETCH(Ending, ending);
    test::CardTree card;
    for (int i = 0; i < 8; ++i)
        card.addFile(QStringLiteral("CARD/CLIP/C%1.mov").arg(i), qint64(4) << 20, quint32(i + 1));
    test::CardTree backing;
    backing.addDir(QStringLiteral("NAV"));
    FuseView nav(backing.path(QStringLiteral("NAV")));
    if (!nav.why().isEmpty())
        QSKIP(qPrintable(nav.why()));

    auto app = std::make_unique<RaveskApp>();
    QVERIFY(app->start());
    int ended = 0;
    app->delegate().setTerminate([&] { ++ended; });
    LibraryStore &store = app->env().store();
    Project p = store.project();
    DestinationConfig dest;
    dest.label = QStringLiteral("NAV");
    dest.path = nav.path();
    p.destinations = {dest};
    p.workflow.extractMetadata = false;
    store.setProject(p);

    // The real engine, held at its first report of bytes copied until the
    // daemon is stopped: its next write reaches a disk that does not answer.
    auto daemonStopped = std::make_shared<std::atomic<bool>>(false);
    auto copying = std::make_shared<std::atomic<bool>>(false);
    WorkflowCenter &center = app->env().workflows();
    center.setEngineRunner([daemonStopped, copying](OffloadEngine &engine, const OffloadRequest &request,
                                                    const WorkflowCenter::ProgressFn &progress) {
        return engine.run(request, [&](const OffloadProgress &report) {
            progress(report);
            if (report.phase != OffloadPhase::copying || report.sourceBytesDone == 0)
                return;
            *copying = true;
            while (!*daemonStopped)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    });
    WorkflowRun *run = center.start(QUrl::fromLocalFile(card.path(QStringLiteral("CARD"))), QStringLiteral("CARD"),
                                    QStringLiteral("A"), QStringLiteral("A001"), true, std::nullopt);
    QVERIFY(run);
    const QUuid cardID = run->cardID;
    QTRY_VERIFY_WITH_TIMEOUT(copying->load(), 30000);
    StoppedDaemon stopped(nav.daemon(), stoppedMs);
    QVERIFY(stopped.ok());
    *daemonStopped = true;

    QElapsedTimer took;
    took.start();
    if (ending == Ending::quitAnyway) {
        app->delegate().requestQuit();
        QMessageBox *alert = nullptr;
        QTRY_VERIFY((alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
        took.restart();
        QAbstractButton *quit = nullptr;
        for (QAbstractButton *b : alert->buttons())
            if (b->text() == QuitAlert::quitLabel())
                quit = b;
        QVERIFY(quit);
        quit->click();
    } else {
        QCOMPARE(::raise(SIGTERM), 0);
    }
    QTRY_COMPARE(ended, 1);
    app->stop();
    const qint64 stoppedAfter = took.elapsed();
    app.reset();
    const qint64 goneAfter = took.elapsed();
    const bool heldThroughout = !stopped.released();
    stopped.release();
    qInfo("stop() returned after %lld ms, the application gone after %lld ms", stoppedAfter, goneAfter);
    QVERIFY2(heldThroughout, "the end waited until the disk answered again");
    QVERIFY2(goneAfter < endBoundMs, qPrintable(QStringLiteral("the end took %1 ms").arg(goneAfter)));

    // Saved as it stood when the quit came: the next start finds the card
    // interrupted.
    LibraryStore next;
    const std::optional<CardOffload> saved = next.card(cardID);
    QVERIFY(saved);
    QCOMPARE(saved->status, CardStatus::interrupted);
}

RAVESK_TEST_GUI_MAIN(TestQuitStoppedDisk)
#include "tst_quitstoppeddisk.moc"
