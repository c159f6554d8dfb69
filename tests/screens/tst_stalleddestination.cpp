// The whole application with a destination that does not answer from start
// to end (its FUSE daemon stopped): the window never waits for it, wherever
// the user goes. Needs root (a FUSE mount in a mount namespace of the test's
// own) and bindfs.

#include "GuiTestMain.h"
#include "OffloadFixture.h"
#include "StoppedDaemon.h"
#include "Tools.h"

#include "../../bench/Heartbeat.h"
#include "app/RaveskApp.h"
#include "model/Navigation.h"
#include "platform/DiskReading.h"
#include "platform/SystemDisks.h"
#include "screens/InstallScreens.h"
#include "screens/library/InspectorTabs.h"
#include "screens/settings/DestinationsModel.h"
#include "screens/settings/DestinationsPane.h"
#include "screens/settings/ProjectSheet.h"
#include "screens/settings/ProjectSheetModel.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTimer>

#include <dlfcn.h>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// How long the daemon stays stopped at most: a main thread that reads the
// stopped disk is held that long, and the test fails instead of hanging.
constexpr int stoppedMs = 20000;

} // namespace

class TestStalledDestination : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void wholeApplicationWithADestinationStopped();
};

void TestStalledDestination::initTestCase()
{
    RAVESK_OWN_MOUNTS("bindfs");
    RaveskApp::prepareApplication();
    installScreens();
}

void TestStalledDestination::wholeApplicationWithADestinationStopped()
{
    OffloadApp app;
    app.begin();
    const auto end = qScopeGuard([&app] {
        app.window.reset();
        app.end();
    });
    // Navette is a FUSE view of a folder of the same disk as RAID.
    const FuseView view(app.disks->addDir(QStringLiteral("Navette-backing")), app.disks->path(QStringLiteral("Navette")));
    QVERIFY2(view.why().isEmpty(), qPrintable(view.why()));
    const QString nav = view.path();
    const pid_t daemon = view.daemon();
    QVERIFY(QDir().mkpath(app.disks->path(QStringLiteral("RAID")) + QStringLiteral("/A001")));
    // A card offloaded earlier, its first copy on RAID, its second on Navette.
    app.disks->addFile(QStringLiteral("RAID/Z001/CLIP/C0001.MP4"), 3000, 1);
    app.disks->addFile(QStringLiteral("Navette-backing/Z001/CLIP/C0001.MP4"), 3000, 1);

    StoppedDaemon stopped(daemon, stoppedMs);
    QVERIFY(stopped.ok());

    // The guard loaded in front of the C library (tests/support/
    // main_thread_guard.c) counts the main thread's calls that reach the
    // destinations' folders, the one that answers included.
    using Hits = int (*)();
    using Last = const char *(*)();
    const auto guardHits = reinterpret_cast<Hits>(::dlsym(RTLD_DEFAULT, "ravesk_guard_hits"));
    const auto guardLast = reinterpret_cast<Last>(::dlsym(RTLD_DEFAULT, "ravesk_guard_last"));
    const QString raid = app.disks->path(QStringLiteral("RAID"));
    qputenv("RAVESK_GUARDED", QFile::encodeName(raid + QLatin1Char(':') + nav));
    const auto unguard = qScopeGuard([] { qunsetenv("RAVESK_GUARDED"); });

    Heartbeat beat;
    beat.apartFromLoad = true;
    beat.start();
    QElapsedTimer steps;
    steps.start();
    QStringList timeline;
    const auto step = [&](const char *what) {
        timeline.append(QStringLiteral("%1 ms: %2 (longest stall so far %3 ms)")
                            .arg(steps.elapsed())
                            .arg(QString::fromUtf8(what))
                            .arg(beat.worstGap, 0, 'f', 1));
    };

    // Start: the production's destinations, Navette stopped throughout.
    app.WholeApp::build(&app.confirmation, std::make_shared<SystemDisks>());
    filmProduction(app.env->store(), *app.disks, 30);
    app.setProduction([](Project &p) { p.namingTemplate = QStringLiteral("{bobine}"); });
    QVERIFY(app.show());
    QVERIFY(app.closeSheet());
    runLoop(300);
    step("démarrage");

    // A card: armed, its roll found on RAID alone, the sheet open.
    mountCard(*app.cards, app.station->backend, QStringLiteral("CARTE"));
    StationModel &station = app.env->station();
    QVERIFY(runLoop(10000, [&] { return station.armed() && !station.armed()->roll.isEmpty(); }));
    QCOMPARE(station.armed()->roll, QStringLiteral("A002"));
    QVERIFY(shownOffloadSheet(*app.window));
    runLoop(500);
    step("carte insérée, feuille de déchargement ouverte");

    // The production's settings: Navette's row says it does not answer.
    Navigation &nav_ = app.env->nav();
    nav_.setOffloadShown(false);
    runLoop(500);
    nav_.setProjectShown(true);
    ProjectSheet *settings = nullptr;
    QVERIFY(runLoop(5000, [&] {
        settings = qobject_cast<ProjectSheet *>(app.window->root()->openSheet());
        return settings && settings->isVisible();
    }));
    QTest::mouseClick(settings->paneButton(ProjectSheetModel::Pane::destinations), Qt::LeftButton);
    auto *pane = static_cast<DestinationsPane *>(settings->paneWidget(ProjectSheetModel::Pane::destinations));
    QVERIFY(runLoop(5000, [&] { return pane->isVisible(); }));
    QVERIFY(runLoop(DestinationsModel::readTimeoutMs + 3000, [&] {
        const std::optional<DestinationsModel::Probe> p = pane->model()->probe(nav);
        return p && !p->answered;
    }));
    QCOMPARE(DestinationsModel::roomText(pane->model()->probe(nav)), DiskReading::notAnswering());
    QVERIFY(pane->model()->probe(raid)->exists);
    step("réglages de la production");

    // The report wizard.
    nav_.setProjectShown(false);
    runLoop(500);
    nav_.setReportShown(true);
    runLoop(1500);
    step("assistant de rapport");
    nav_.setReportShown(false);
    runLoop(500);

    // The jobs screen.
    nav_.setMainView(MainView::jobs);
    runLoop(1000);
    step("écran des tâches");

    // The library on the card whose second copy lies on Navette: its clip
    // chosen, the inspector on its copies.
    CardOffload z;
    z.roll = QStringLiteral("Z001");
    z.camera = QStringLiteral("Z");
    z.volumeName = QStringLiteral("Z_SSD");
    z.status = CardStatus::verified;
    z.destinationPaths = {raid + QStringLiteral("/Z001"), nav + QStringLiteral("/Z001")};
    Clip clip;
    clip.fileName = QStringLiteral("C0001.MP4");
    clip.relativePath = QStringLiteral("CLIP/C0001.MP4");
    clip.files = {clip.relativePath};
    clip.duration = 1.0;
    clip.verifiedCopies = 2;
    z.clips = {clip};
    OffloadedFile file;
    file.relativePath = clip.relativePath;
    file.size = 3000;
    file.hash = QStringLiteral("0123456789abcdef");
    file.status = FileStatus::verified;
    for (int d = 0; d < 2; ++d)
        file.prove({d, ProofHow::readBack, ProofWhy::none, file.hash, std::nullopt});
    z.files = {file};
    LibraryStore &store = app.env->store();
    const std::optional<ShootDay> today = store.currentDay();
    store.addCard(z, today ? today->id : store.newDay(QDateTime::currentDateTime()));
    nav_.setMainView(MainView::library);
    nav_.setScope(LibraryScope::card(z.id));
    nav_.setSelectedClipIDs(IdSet{clip.id});
    nav_.setRightShown(true);
    nav_.setInspectorTab(InspectorTab::info);
    runLoop(1000);
    nav_.setInspectorTab(InspectorTab::files);
    FilesTab *files = nullptr;
    QVERIFY(runLoop(8000, [&] {
        for (FilesTab *t : app.window->findChildren<FilesTab *>())
            if (t->isVisible() && t->copies().size() == 2 && !t->checking())
                files = t;
        return files != nullptr;
    }));
    QCOMPARE(files->state(0), InspectorRules::CopyState::verified);
    QVERIFY(files->state(1) != InspectorRules::CopyState::verified);
    step("bibliothèque, inspecteur sur les copies");

    // The card ejected.
    QVERIFY(app.station->backend.removeVolume(app.cards->path(QStringLiteral("CARTE"))));
    QVERIFY(runLoop(5000, [&] { return !station.armed(); }));
    runLoop(500);
    step("carte éjectée");

    beat.stopCountingLast();
    qunsetenv("RAVESK_GUARDED");
    QVERIFY2(!stopped.released(), "the destination answered again before the end: the stall was not measured");
    for (const QString &line : std::as_const(timeline))
        qInfo("%s", qPrintable(line));
    qInfo("whole application with a destination stopped: longest stall %.1f ms over %d beats, %.1f ms not waiting "
          "for a CPU",
          beat.worstGap, beat.ticks, beat.worstHeld);
    const double held = beat.worstHeld >= 0 ? beat.worstHeld : beat.worstGap;
    // The window's own work (building the screens, drawing) stays; a read of
    // the stopped disk would hold it the whole time.
    QVERIFY2(held < 1000, qPrintable(QString::number(held) + QStringLiteral(" ms")));
    if (guardHits) {
        qInfo("main thread calls on the destinations' folders: %d", guardHits());
        QVERIFY2(guardHits() == 0, guardLast());
    } else {
        qWarning("the main thread guard is not loaded (LD_PRELOAD): its count is not checked");
    }

    // Quitting does not wait for it either.
    QElapsedTimer quitting;
    quitting.start();
    app.window.reset();
    app.WholeApp::end(); // the graph; the test's folders go once the disk answers again
    qInfo("quit with the destination stopped: %lld ms", quitting.elapsed());
    QVERIFY(quitting.elapsed() < 5000);
}

RAVESK_TEST_GUI_MAIN(TestStalledDestination)
#include "tst_stalleddestination.moc"
