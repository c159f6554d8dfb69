// A copy disk that stops answering (its FUSE daemon stopped, a network
// server gone) must hold only the jobs that need it: the main thread keeps
// running. Needs root (a FUSE mount in a mount namespace of the test's own)
// and bindfs.

#include "FollowUpFixture.h"
#include "MountScratch.h"
#include "StoppedDaemon.h"
#include "TestMain.h"
#include "Tools.h"

#include "../../bench/Heartbeat.h"
#include "platform/DiskReading.h"
#include "platform/MountTableVolumeBackend.h"
#include "platform/SystemDisks.h"
#include "workflow/StationModel.h"
#include "workflow/VolumeMonitor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// The longest the main thread may be held while a disk does not answer,
// leaving out the time it waited for a CPU: on a loaded machine the thread
// waits its turn whatever it does.
constexpr double longestStallMs = 100;
// How long the disk stays stopped under each job. A main thread that reads
// the stopped disk is held that long at least: the whole gap, the waits for
// a CPU with it, stays well under it.
constexpr int stoppedMs = 1500;

// The threads of this process now.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Their names, for a failure's message.
QString threadNames()
{
    QStringList names;
    for (const QString &t : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/self/task/") + t + QStringLiteral("/comm"));
        names.append(f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().trimmed()) : t);
    }
    return names.join(QStringLiteral(", "));
}

// The stall of the main thread the heartbeat saw, leaving out the waits for
// a CPU where the kernel counts them.
double held(const Heartbeat &beat)
{
    return beat.worstHeld >= 0 ? beat.worstHeld : beat.worstGap;
}

// The bench's destination folder `destination` and its card, each seen
// through a FUSE view whose daemon a test may stop; both unmounted when it
// goes. The card is read at card().
class StoppableViews
{
public:
    StoppableViews(FollowUpBench &b, const QString &destination)
        : m_destination(b.disks->addDir(destination + QStringLiteral("-backing")), b.disks->path(destination)),
          m_card(b.card->root(), m_reader.filePath(QStringLiteral("CARTE")))
    {
    }

    // Empty when both are mounted, else why not.
    QString why() const { return m_destination.why().isEmpty() ? m_card.why() : m_destination.why(); }
    QString card() const { return m_card.path(); }
    // The daemon of the card's view, or of the destination's.
    pid_t daemon(bool ofCard) const { return (ofCard ? m_card : m_destination).daemon(); }

private:
    QTemporaryDir m_reader;
    const FuseView m_destination;
    const FuseView m_card;
};

} // namespace

class TestStalledDisk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void reverifyAndExtraCopyWithADiskThatDoesNotAnswer();
    void aJobWaitsOnlyForItsOwnDisks_data();
    void aJobWaitsOnlyForItsOwnDisks();
    void takingUpACardThatDoesNotAnswer();
    void anExtraCopyWhoseCardStopsWhileItWaits();
    void cardInsertedWhileADestinationHangs();
    void mountTableChangesWhileAVolumeHangs();
    void aShareGoneHoldsOneThread();
    void cancellingACopyHeldByAStoppedDisk();
};

void TestStalledDisk::initTestCase()
{
    RAVESK_OWN_MOUNTS("bindfs");
}

void TestStalledDisk::reverifyAndExtraCopyWithADiskThatDoesNotAnswer()
{
    FollowUpBench b;
    // RAID2 is a FUSE view, read through the station's own disks.
    const FuseView view(b.disks->addDir(QStringLiteral("RAID2-backing")), b.disks->path(QStringLiteral("RAID2")));
    QVERIFY2(view.why().isEmpty(), qPrintable(view.why()));
    const QString nav = view.path();
    const pid_t daemon = view.daemon();
    b.center->setDisks(std::make_shared<SystemDisks>());
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());

    Heartbeat beat;
    beat.apartFromLoad = true;
    beat.start();

    // The copies are read again while RAID2 does not answer: the job waits
    // on it, the window does not.
    WorkflowRun *check = nullptr;
    {
        StoppedDaemon stopped(daemon, 30000);
        QVERIFY(stopped.ok());
        b.center->schedule(id, true, std::nullopt, {}, {});
        check = b.center->runs().first();
        runLoop(stoppedMs);
        QVERIFY(check->isActive());
    }
    QVERIFY(runLoop(30000, [check] { return !check->isActive(); }));
    QCOMPARE(check->firstJob(JobKind::reverify)->state(), JobState::complete);

    // An extra copy onto RAID2 while it does not answer.
    QVERIFY(QDir().mkpath(nav + QStringLiteral("/Autre")));
    WorkflowRun *copy = nullptr;
    {
        StoppedDaemon stopped(daemon, 30000);
        QVERIFY(stopped.ok());
        b.center->schedule(id, false, QUrl::fromLocalFile(nav + QStringLiteral("/Autre")), {}, {});
        copy = b.center->runs().first();
        runLoop(stoppedMs);
        QVERIFY(copy->isActive());
    }
    QVERIFY(runLoop(30000, [copy] { return !copy->isActive(); }));
    const JobRecord *job = copy->firstJob(JobKind::copyTo);
    QVERIFY2(job->state() == JobState::complete, qPrintable(job->detail() + job->errors().join('\n')));

    // And one to another disk while RAID2, a copy of the card, does not
    // answer: its disk is left as it was recorded. The card is out first:
    // its folder lies on the disk of EXTRA, where a copy would be refused
    // while it is in; the copy is read from the first copy.
    const QString cardRoot = b.card->root();
    QVERIFY(QDir().rename(cardRoot, cardRoot + QStringLiteral(".retiree")));
    const auto putBack = qScopeGuard([cardRoot] { QDir().rename(cardRoot + QStringLiteral(".retiree"), cardRoot); });
    {
        StoppedDaemon stopped(daemon, 60000);
        QVERIFY(stopped.ok());
        b.center->schedule(id, false, QUrl::fromLocalFile(b.disks->path(QStringLiteral("EXTRA"))), {}, {});
        WorkflowRun *other = b.center->runs().first();
        QVERIFY(runLoop(30000, [other] { return !other->isActive(); }));
        QCOMPARE(other->firstJob(JobKind::copyTo)->state(), JobState::complete);
    }

    beat.stopCountingLast();
    qInfo("longest stall of the main thread: %.1f ms over %d beats, %.1f ms of it not waiting for a CPU",
          beat.worstGap, beat.ticks, beat.worstHeld);
    // Where the kernel does not count the waits for a CPU, the whole gap.
    const double held = beat.worstHeld >= 0 ? beat.worstHeld : beat.worstGap;
    QVERIFY2(held < longestStallMs, qPrintable(QString::number(held) + QStringLiteral(" ms")));
    QVERIFY2(beat.worstGap < stoppedMs / 3.0, qPrintable(QString::number(beat.worstGap) + QStringLiteral(" ms")));
}

void TestStalledDisk::aJobWaitsOnlyForItsOwnDisks_data()
{
    QTest::addColumn<QString>("hung"); // "carte" or "RAID2"
    QTest::addColumn<QString>("job");  // what is done while it hangs
    // A001 has its copies on RAID1 and RAID2, B001 on RAID1 only (RAID2 is
    // switched off once A001 is offloaded); C001 is a new card.
    QTest::newRow("extra copy of A001 while its card hangs") << "carte" << "copie A001";
    QTest::newRow("re-verification of A001 while its card hangs") << "carte" << "relecture A001";
    QTest::newRow("extra copy of B001 while RAID2 hangs") << "RAID2" << "copie B001";
    QTest::newRow("re-verification of B001 while RAID2 hangs") << "RAID2" << "relecture B001";
    QTest::newRow("offload of C001 to RAID1 while RAID2 hangs") << "RAID2" << "déchargement C001";
    QTest::newRow("relaunch of A001 onto RAID1 while RAID2 hangs") << "RAID2" << "relance A001";
    // A001's first copy on RAID2 this time, the card out: the copy on RAID1,
    // which answers, is read.
    QTest::newRow("extra copy of A001, card out, while its first copy hangs") << "RAID2" << "copie A001 (RAID2 d'abord, carte retirée)";
}

// A disk that does not answer holds only the jobs that read or write it:
// one that needs none of it ends, the disk still stopped, and the window
// goes on meanwhile.
void TestStalledDisk::aJobWaitsOnlyForItsOwnDisks()
{
    QFETCH(QString, hung);
    QFETCH(QString, job);
    FollowUpBench b;
    // RAID2 and the card are FUSE views, read through the station's own disks.
    const StoppableViews views(b, QStringLiteral("RAID2"));
    QVERIFY2(views.why().isEmpty(), qPrintable(views.why()));
    const QString card = views.card();
    const pid_t daemon = views.daemon(hung == QStringLiteral("carte"));
    QVERIFY(daemon > 0);
    b.center->setDisks(std::make_shared<SystemDisks>());

    const auto offload = [&b, &card](const QString &roll) -> WorkflowRun * {
        WorkflowRun *run = b.center->start(QUrl::fromLocalFile(card), QStringLiteral("CARTE"), QStringLiteral("A"),
                                           roll, false, std::nullopt);
        return run && runLoop(30000, [run] { return !run->isActive(); }) ? run : nullptr;
    };
    const bool raid2First = job.contains(QStringLiteral("RAID2 d'abord"));
    if (raid2First) {
        Project p = b.store->project();
        std::swap(p.destinations[0], p.destinations[1]);
        b.store->setProject(p);
    }
    WorkflowRun *a = offload(QStringLiteral("A001"));
    QVERIFY(a);
    QCOMPARE(a->backup()->state(), JobState::complete);
    Project p = b.store->project();
    p.destinations[raid2First ? 0 : 1].enabled = false;
    b.store->setProject(p);
    WorkflowRun *bRun = offload(QStringLiteral("B001"));
    QVERIFY(bRun);
    QCOMPARE(bRun->backup()->state(), JobState::complete);
    QCOMPARE(b.store->card(bRun->cardID)->destinationPaths.size(), 1);

    if (job.contains(QStringLiteral("carte retirée")))
        QCOMPARE(runTool(QStringLiteral("umount"), {card}).exitCode, 0);

    Heartbeat beat;
    beat.apartFromLoad = true;
    StoppedDaemon stopped(daemon, 30000);
    QVERIFY(stopped.ok());
    beat.start();
    WorkflowRun *run = nullptr;
    const QUuid cardID = job.contains(QStringLiteral("A001")) ? a->cardID : bRun->cardID;
    if (job.startsWith(QStringLiteral("déchargement"))) {
        run = b.center->start(QUrl::fromLocalFile(card), QStringLiteral("CARTE"), QStringLiteral("A"),
                              QStringLiteral("C001"), false, std::nullopt);
    } else if (job.startsWith(QStringLiteral("relance"))) {
        // RAID2, switched off since, is left out.
        run = a;
        b.center->requeue(a, a->backup());
    } else {
        const bool copy = job.startsWith(QStringLiteral("copie"));
        b.center->schedule(cardID, !copy,
                           copy ? std::optional<QUrl>(QUrl::fromLocalFile(b.disks->path(QStringLiteral("EXTRA"))))
                                : std::nullopt,
                           {}, {});
        run = b.center->runs().first();
    }
    QVERIFY(run);
    const bool ended = runLoop(20000, [run] { return !run->isActive(); });
    const bool whileStopped = !stopped.released();
    beat.stopCountingLast();
    stopped.release();
    QVERIFY2(ended && whileStopped, "the job waited for a disk it neither reads nor writes");
    QVERIFY(!run->jobs().isEmpty());
    const JobRecord *done = run->jobs().first();
    QVERIFY2(done->state() == JobState::complete, qPrintable(done->detail() + done->errors().join('\n')));
    qInfo("longest stall of the main thread: %.1f ms over %d beats, %.1f ms of it not waiting for a CPU",
          beat.worstGap, beat.ticks, beat.worstHeld);
    QVERIFY2(held(beat) < longestStallMs, qPrintable(QString::number(held(beat)) + QStringLiteral(" ms")));
}

// "Reprendre" on a card whose own folder does not answer: the card is
// looked for off the main thread, found not there in bounded time, and
// taken up once it answers again.
void TestStalledDisk::takingUpACardThatDoesNotAnswer()
{
    FollowUpBench b;
    QTemporaryDir reader;
    const FuseView view(b.card->root(), reader.filePath(QStringLiteral("CARTE")));
    QVERIFY2(view.why().isEmpty(), qPrintable(view.why()));
    const QString card = view.path();
    const pid_t daemon = view.daemon();
    b.center->setDisks(std::make_shared<SystemDisks>());
    // Three copies required on two destinations: the card is never ready,
    // there is always a copy to take up.
    Project p = b.store->project();
    p.requiredCopies = 3;
    b.store->setProject(p);
    WorkflowRun *first = b.center->start(QUrl::fromLocalFile(card), QStringLiteral("CARTE"), QStringLiteral("A"),
                                         QStringLiteral("A001"), false, std::nullopt);
    QVERIFY(first && runLoop(30000, [first] { return !first->isActive(); }));
    const QUuid id = first->cardID;
    QVERIFY(b.center->canTakeUp(id));
    const qsizetype runsBefore = b.center->runs().size();

    Heartbeat beat;
    beat.apartFromLoad = true;
    {
        StoppedDaemon stopped(daemon, 20000);
        QVERIFY(stopped.ok());
        beat.start();
        b.center->takeUpWhereItWas(id);
        QVERIFY(runLoop(15000, [&b] { return b.lastToast() == QStringLiteral("Carte absente"); }));
        QVERIFY2(!stopped.released(), "the card was looked for until it answered");
        beat.stopCountingLast();
    }
    qInfo("card looked for while it hangs: longest stall %.1f ms over %d beats, %.1f ms not waiting for a CPU",
          beat.worstGap, beat.ticks, beat.worstHeld);
    QVERIFY2(held(beat) < longestStallMs, qPrintable(QString::number(held(beat)) + QStringLiteral(" ms")));
    QCOMPARE(b.center->runs().size(), runsBefore);

    // It answers again (once the read that hung has come back): taken up
    // from where it is.
    bool answers = false;
    QObject receiver;
    QVERIFY(runLoop(10000, [&] {
        DiskReading::runAt<bool>(
            &receiver, card, [] { return true; }, [&answers](bool a) { answers = answers || a; }, 1000,
            [] { return false; });
        return answers;
    }));
    b.center->takeUpWhereItWas(id);
    QVERIFY(runLoop(10000, [&b, id] {
        return std::any_of(b.center->runs().cbegin(), b.center->runs().cend(),
                           [id](const WorkflowRun *r) { return r->cardID == id && r->isActive(); });
    }));
    QVERIFY(runLoop(30000, [&b] { return b.center->runningCount() == 0; }));
}

// An extra copy of a card whose drive is in but whose files changed (the
// card is no source): the card answered when the copy was asked for, then
// stopped while the copy waited its turn for the disk it writes. The copy,
// made from a copy, does not wait for the card.
void TestStalledDisk::anExtraCopyWhoseCardStopsWhileItWaits()
{
    FollowUpBench b;
    const StoppableViews views(b, QStringLiteral("RAID1"));
    QVERIFY2(views.why().isEmpty(), qPrintable(views.why()));
    const QString card = views.card();
    const pid_t daemon = views.daemon(true);
    QVERIFY(daemon > 0);
    const auto disks = std::make_shared<SystemDisks>();
    b.center->setDisks(disks);
    WorkflowRun *a = b.center->start(QUrl::fromLocalFile(card), QStringLiteral("CARTE"), QStringLiteral("A"),
                                     QStringLiteral("A001"), false, std::nullopt);
    QVERIFY(a && runLoop(30000, [a] { return !a->isActive(); }));
    QCOMPARE(a->backup()->state(), JobState::complete);
    // One clip rewritten on the card: its drive is in, the card is no source.
    QFile clip(b.card->root() + QStringLiteral("/CLIPS/C003.mov"));
    QVERIFY(clip.open(QIODevice::Append));
    QVERIFY(clip.write("x", 1) == 1);
    clip.close();

    const QString extra = b.disks->path(QStringLiteral("EXTRA"));
    // The disk the copy writes is another job's for now.
    JobRecord other(JobKind::copyTo, QStringLiteral("autre"), {extra});
    std::optional<QSet<TaskResource>> held;
    b.center->gate().acquireDisks(disks, {extra}, &other,
                                  [&held](bool granted, const QSet<TaskResource> &h, const QList<DiskIdentity> &) {
                                      if (granted)
                                          held = h;
                                  });
    QVERIFY(runLoop(10000, [&held] { return held.has_value(); }));
    b.center->schedule(a->cardID, false, QUrl::fromLocalFile(extra), {}, {});
    WorkflowRun *run = b.center->runs().first();
    QVERIFY(run && run->cardID == a->cardID && !run->jobs().isEmpty());
    // The copy has looked at the card and the copies, and waits its turn.
    QVERIFY(runLoop(15000, [&b] { return b.center->gate().waitingCount() > 0; }));
    StoppedDaemon stopped(daemon, 30000);
    QVERIFY(stopped.ok());
    b.center->gate().release(*held);
    const bool ended = runLoop(20000, [run] { return !run->isActive(); });
    const bool whileStopped = !stopped.released();
    stopped.release();
    QVERIFY2(ended && whileStopped, "the extra copy waited for the card it does not read");
    const JobRecord *done = run->jobs().first();
    QVERIFY2(done->state() == JobState::complete, qPrintable(done->detail() + done->errors().join('\n')));
    QCOMPARE(b.store->card(a->cardID)->destinationPaths.size(), 3);
}

// A card inserted while a destination does not answer: the roll is looked
// for on the destinations off the main thread, the one that hangs has no
// say, and the window goes on.
void TestStalledDisk::cardInsertedWhileADestinationHangs()
{
    if (!hasTool(QStringLiteral("mkfs.ext4")))
        QSKIP("needs mkfs.ext4");
    FollowUpBench b;
    const FuseView view(b.disks->addDir(QStringLiteral("RAID2-backing")), b.disks->path(QStringLiteral("RAID2")));
    QVERIFY2(view.why().isEmpty(), qPrintable(view.why()));
    const QString nav = view.path();
    const pid_t daemon = view.daemon();
    b.center->setDisks(std::make_shared<SystemDisks>());
    // A001 is taken on RAID1: the card's roll is A002.
    QVERIFY(QDir().mkpath(b.disks->path(QStringLiteral("RAID1")) + QStringLiteral("/A001")));

    MountScratch scratch(QStringLiteral("ravesk-stall"));
    QVERIFY(scratch.isValid());
    QTemporaryDir images;
    const QString image = MountScratch::makeExt4Image(images.filePath(QStringLiteral("card.img")),
                                                      QStringLiteral("CARTE"), b.card->root());
    QVERIFY(!image.isEmpty());
    MountTableVolumeBackend::Options o;
    o.settleDelayMs = 50;
    o.useUdisks = false;
    MountTableVolumeBackend backend(o);
    VolumeMonitor monitor(&backend);
    StationModel station(b.store.get(), b.center.get(), &monitor, b.log.get());
    station.setDiskWaitMs(300);

    Heartbeat beat;
    beat.apartFromLoad = true;
    StoppedDaemon stopped(daemon, 3 * stoppedMs);
    QVERIFY(stopped.ok());
    // The test's own mount(8) waits on this thread: the heartbeat starts
    // once it is done, before the station has heard of the card.
    QVERIFY(MountScratch::mount({QStringLiteral("-o"), QStringLiteral("loop"), image, scratch.folder(QStringLiteral("CARTE"))}));
    beat.start();
    const bool armed = runLoop(2 * stoppedMs, [&station] { return station.armed() && !station.armed()->roll.isEmpty(); });
    beat.stopCountingLast();
    stopped.release();
    QVERIFY(armed);
    QCOMPARE(station.armed()->roll, QStringLiteral("A002"));
    qInfo("card armed while a destination hangs: longest stall %.1f ms over %d beats, %.1f ms not waiting for a CPU",
          beat.worstGap, beat.ticks, beat.worstHeld);
    QVERIFY2(held(beat) < longestStallMs, qPrintable(QString::number(held(beat)) + QStringLiteral(" ms")));
    station.removeArmed();
    scratch.unmountAll();
}

// The mount table changes while a FUSE volume users see does not answer:
// the new volume is announced, the window goes on, and the volume that
// hangs keeps its place without its capacity.
void TestStalledDisk::mountTableChangesWhileAVolumeHangs()
{
    MountScratch scratch(QStringLiteral("ravesk-stall"));
    QVERIFY(scratch.isValid());
    QTemporaryDir backing;
    const FuseView nav(backing.path(), scratch.folder(QStringLiteral("NAV")));
    QVERIFY2(nav.why().isEmpty(), qPrintable(nav.why()));
    const QString view = nav.path();
    const pid_t daemon = nav.daemon();
    MountTableVolumeBackend::Options o;
    o.settleDelayMs = 50;
    o.useUdisks = false;
    o.capacityWaitMs = 300;
    MountTableVolumeBackend backend(o);
    QStringList mounted;
    connect(&backend, &VolumeBackend::volumeMounted, this,
            [&mounted](const MountedVolume &v) { mounted.append(v.mountPoint); });
    // The view answered once: its capacity is known.
    QVERIFY(runLoop(5000, [&] {
        const QList<MountedVolume> all = backend.volumes();
        return std::any_of(all.cbegin(), all.cend(), [&](const MountedVolume &v) { return v.mountPoint == view && v.total > 0; });
    }));

    Heartbeat beat;
    beat.apartFromLoad = true;
    StoppedDaemon stopped(daemon, 3 * stoppedMs);
    QVERIFY(stopped.ok());
    // The test's own mount(8) and umount(8) wait on this thread: the
    // heartbeat runs while the backend reads the changes, not while they
    // are made.
    const QString disk = scratch.folder(QStringLiteral("DISQUE"));
    QVERIFY(MountScratch::mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                 QStringLiteral("size=8m"), QStringLiteral("tmpfs"), disk}));
    beat.start();
    const bool seen = runLoop(2 * stoppedMs, [&] { return mounted.contains(disk); });
    beat.stop();
    // A second change while the view still hangs: asked no more, answered at once.
    QVERIFY(runTool(QStringLiteral("umount"), {disk}).exitCode == 0);
    beat.start();
    runLoop(500);
    beat.stopCountingLast();
    stopped.release();
    QVERIFY(seen);
    qInfo("mount table changed while a volume hangs: longest stall %.1f ms over %d beats, %.1f ms not waiting for a CPU",
          beat.worstGap, beat.ticks, beat.worstHeld);
    QVERIFY2(held(beat) < longestStallMs, qPrintable(QString::number(held(beat)) + QStringLiteral(" ms")));
    const QList<MountedVolume> all = backend.volumes();
    QVERIFY(std::any_of(all.cbegin(), all.cend(), [&](const MountedVolume &v) { return v.mountPoint == view; }));
    scratch.unmountAll();
}

// A share that stays gone while it is asked again and again (a minute of
// asks, shortened) holds one thread, not one per ask; every ask is answered
// "ne répond pas" in time.
void TestStalledDisk::aShareGoneHoldsOneThread()
{
    QTemporaryDir folders;
    const QString backing = folders.filePath(QStringLiteral("serveur"));
    QVERIFY(QDir().mkpath(backing));
    const FuseView view(backing, folders.filePath(QStringLiteral("partage")));
    QVERIFY2(view.why().isEmpty(), qPrintable(view.why()));
    const QString share = view.path();
    const pid_t daemon = view.daemon();
    const auto disks = std::make_shared<SystemDisks>();
    // The share has a lane of its own as soon as it is mounted.
    QCOMPARE(DiskReading::laneOf(share + QStringLiteral("/A001")), share);
    QObject receiver;

    QTRY_COMPARE(DiskReading::threads(), 0); // the earlier tests' reads are over
    StoppedDaemon stopped(daemon, 30000);
    QVERIFY(stopped.ok());
    const int before = threadCount(); // the test's own thread that lets the daemon go included
    const QString namesBefore = threadNames();
    QString namesAtMost = namesBefore;
    int asked = 0, answered = 0, notAnswering = 0, most = before;
    QTimer ask;
    connect(&ask, &QTimer::timeout, &receiver, [&] {
        ++asked;
        DiskReading::identify(disks, {share + QStringLiteral("/A001")}, &receiver,
                              [&](const QList<DiskIdentity> &read) {
                                  ++answered;
                                  if (read.value(0).why == DiskReading::notAnswering())
                                      ++notAnswering;
                              }, 100);
        if (threadCount() > most) {
            most = threadCount();
            namesAtMost = threadNames();
        }
    });
    ask.start(20);
    runLoop(3000);
    ask.stop();
    runLoop(300);
    qInfo("%d asks while the share is gone: %d threads at most, %d before", asked, most, before);
    QVERIFY(asked > 50);
    QCOMPARE(answered, asked);
    QCOMPARE(notAnswering, asked);
    QVERIFY2(most <= before + 1, qPrintable(QString::number(most - before) + QStringLiteral(" more threads: ") + namesAtMost
                                            + QStringLiteral(" (before: ") + namesBefore + QLatin1Char(')')));

    // Back: the lane answers again.
    stopped.release();
    std::optional<QList<DiskIdentity>> read;
    QVERIFY(runLoop(5000, [&] {
        if (!read)
            DiskReading::identify(disks, {share}, &receiver, [&read](const QList<DiskIdentity> &r) {
                if (r.value(0).why != DiskReading::notAnswering())
                    read = r;
            }, 1000);
        return read.has_value();
    }));
}

// A copy to a disk that answers and to one that stopped answering,
// cancelled: it ends cancelled within seconds, the disk that answers is
// free at once for another job, and the stopped disk's late answer, once
// it comes, changes nothing of the card's record.
void TestStalledDisk::cancellingACopyHeldByAStoppedDisk()
{
    FollowUpBench b;
    // RAID2 and the card are FUSE views: the card is a disk of its own,
    // apart from RAID1's.
    const StoppableViews views(b, QStringLiteral("RAID2"));
    QVERIFY2(views.why().isEmpty(), qPrintable(views.why()));
    const QString raid2 = b.disks->path(QStringLiteral("RAID2"));
    const QString raid1 = b.disks->path(QStringLiteral("RAID1"));
    const auto disks = std::make_shared<SystemDisks>();
    b.center->setDisks(disks);
    // A001 has its copy on RAID1 alone.
    Project p = b.store->project();
    p.destinations[1].enabled = false;
    b.store->setProject(p);
    const QUuid a = b.offload(QStringLiteral("A001"));
    QVERIFY(!a.isNull());
    p = b.store->project();
    p.destinations[1].enabled = true;
    b.store->setProject(p);

    // B001, with a clip large enough to be under way on both disks when
    // RAID2 stops.
    b.card->addFile(QStringLiteral("CLIPS/A000.mov"), 256LL << 20, 77);
    WorkflowRun *run = b.center->start(QUrl::fromLocalFile(views.card()), QStringLiteral("CARTE"),
                                       QStringLiteral("A"), QStringLiteral("B001"), false, std::nullopt);
    QVERIFY(run);
    QVERIFY(runLoop(30000, [run] {
        const std::optional<OffloadProgress> &p = run->backup()->snapshot();
        return p && p->sourceBytesDone > 0;
    }));
    StoppedDaemon stopped(views.daemon(false), 60000);
    QVERIFY(stopped.ok());
    QElapsedTimer sinceCancel;
    sinceCancel.start();
    b.center->abort(run, run->backup());
    QVERIFY2(runLoop(15000, [run] { return run->backup()->state() == JobState::cancelled; }),
             qPrintable(run->backup()->detail()));
    const qint64 cancelledAfter = sinceCancel.elapsed();
    QVERIFY2(!stopped.released(), "the cancelled copy waited for the stopped disk");
    const CardOffload atCancel = *b.store->card(run->cardID);
    QCOMPARE(atCancel.status, CardStatus::cancelled);

    // A re-verification of A001, on RAID1 alone, starts and ends.
    b.center->schedule(a, true, std::nullopt, {}, {});
    WorkflowRun *check = b.center->runs().first();
    QVERIFY(check && check->cardID == a);
    QVERIFY2(runLoop(20000, [check] { return !check->isActive(); }) && !stopped.released(),
             "the healthy disk was held by the cancelled copy");
    QCOMPARE(check->firstJob(JobKind::reverify)->state(), JobState::complete);
    qInfo("cancelled %lld ms after the cancel; the re-verification of RAID1 ended %lld ms after it, RAID2 stopped",
          cancelledAfter, sinceCancel.elapsed());

    // RAID2 answers again: the copy let go ends on its own and gives its
    // disks back; the card's record is what the cancellation left.
    stopped.release();
    QVERIFY(runLoop(60000, [&b] { return b.center->work().pending() == 0; }));
    const QList<DiskIdentity> read = disks->identify({views.card(), raid1, raid2});
    QVERIFY(runLoop(10000, [&] {
        for (const DiskIdentity &d : read)
            for (const TaskResource &r : TaskResource::on(d))
                if (b.center->gate().holders(r) > 0)
                    return false;
        return true;
    }));
    const CardOffload after = *b.store->card(run->cardID);
    QCOMPARE(after.status, CardStatus::cancelled);
    QCOMPARE(after.files.size(), atCancel.files.size());
    for (int i = 0; i < after.files.size(); ++i) {
        QCOMPARE(after.files.at(i).relativePath, atCancel.files.at(i).relativePath);
        QCOMPARE(after.files.at(i).status, atCancel.files.at(i).status);
        QCOMPARE(after.files.at(i).verifiedDestinations, atCancel.files.at(i).verifiedDestinations);
    }
    QVERIFY(!after.readyToFormat(b.store->project().requiredCopies));
    QCOMPARE(run->backup()->state(), JobState::cancelled);
    // Nothing of the copy cut short is left half-written on either disk.
    for (const QString &disk : {raid1, raid2}) {
        QDirIterator it(disk, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            QVERIFY2(!f.endsWith(QStringLiteral(".vnpart")), qPrintable(f));
        }
    }
}

RAVESK_TEST_MAIN(TestStalledDisk)
#include "tst_stalleddisk.moc"
