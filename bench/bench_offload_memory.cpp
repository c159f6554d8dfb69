// bench-module: app
// bench-support: tests
//
// The station's memory over a day of offloads: the application's objects
// (store, journal, workflow center with its follow-up jobs, station, main
// window and its screens' models) as the program builds them, with the real
// copy engine offloading cards of many short H.264 clips one after another to
// two destinations on a memory file system, each clip's metadata and
// thumbnail read after the copy as the application does. After each card has
// ended (its follow-ups too) and the library is saved, prints the resident
// memory of the process and its growth, the bytes in use in the allocator,
// and the library file's size and growth.
// References: the application's figures found black box before, printed
// beside these; the memory the allocator holds free after each card, and the
// resident memory once all of it is given back at the end (malloc_trim),
// which tell memory kept from memory lost to fragmentation.
//
// The bound: from the fourth card on, resident memory must not grow by more
// than 2 MB a card beyond what the library itself takes a card in memory:
// what the process gives back when the store's library is replaced by an
// empty one at the end, divided by the cards (the library file decoded again
// in this process is printed beside it). A card's run, its jobs, its
// thumbnails and the screens keep a bounded amount whatever the size of the
// card: the clips live in the library only. Above the bound the benchmark
// says so and exits with status 1.
//
// Usage: bench_offload_memory [cards] [files] [--no-window] [--allocator-defaults]
//                             [--work DIR]
//   Defaults: 8 cards of 5000 clips, under a fresh folder in /dev/shm.
//   --allocator-defaults leaves the allocator as the system sets it, where the
//   application sets it at start (MemoryAdvice::giveFreedMemoryBack).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
// Everything made is removed.

#include "FakeStation.h"
#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "model/AppPaths.h"
#include "model/Library.h"
#include "model/LibraryStore.h"
#include "platform/FakeDisks.h"
#include "platform/MemoryAdvice.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <optional>

using namespace ravesk;

namespace {

// A figure of this process's /proc status ("VmRSS", "RssAnon"), in MB.
double statusMB(const QByteArray &key = QByteArrayLiteral("VmRSS"))
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(key + ':')))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}
double residentMB()
{
    return statusMB();
}

// The bytes in use in the allocator's arenas and its own mappings, in MB.
double inUseMB()
{
    const struct mallinfo2 m = ::mallinfo2();
    return double(m.uordblks + m.hblkhd) / 1e6;
}

// The bytes the allocator holds free in its arenas, in MB.
double heldFreeMB()
{
    return double(::mallinfo2().fordblks) / 1e6;
}

// What the library of `file` takes in memory once decoded: the bytes in use
// while it is held, less those before, in MB.
double libraryInMemoryMB(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    ::malloc_trim(0);
    const double before = inUseMB();
    QByteArray bytes = f.readAll();
    std::optional<Library> library = Library::fromFileData(bytes);
    bytes = QByteArray();
    const double held = inUseMB();
    library.reset();
    return held - before;
}

void setHome(const QString &home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
}

// A short clip made once with the ffmpeg tool: a card's files are copies of
// it, each one told apart by a 16-byte "free" box at its end, so that every
// file is a clip whose metadata and thumbnail are read after the copy, as a
// camera's would be.
QByteArray makeClipBytes(const QString &folder)
{
    const QString file = folder + QStringLiteral("/modele.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=640x360:r=25:d=0.4", "-c:v",
                  "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", file});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return {};
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

bool makeCard(const QString &root, const QByteArray &clip, int files, int seed)
{
    QDir().mkpath(root + QStringLiteral("/CLIPS"));
    QByteArray bytes = clip;
    const qsizetype tail = bytes.size();
    bytes.append(QByteArray::fromHex("00000010") + QByteArrayLiteral("free") + QByteArray(8, '\0'));
    for (int i = 0; i < files; ++i) {
        QFile out(root + QStringLiteral("/CLIPS/C%1.MP4").arg(i, 6, 10, QLatin1Char('0')));
        if (!out.open(QIODevice::WriteOnly))
            return false;
        const quint64 mark = (quint64(seed) << 32) | quint32(i);
        for (int b = 0; b < 8; ++b)
            bytes[tail + 8 + b] = char(mark >> (8 * b));
        if (out.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// Runs the event loop until `ready` holds, looking every 50 ms; false after
// `timeoutMs`.
bool waitFor(const std::function<bool()> &ready, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!ready()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool runEnded(const WorkflowRun *run)
{
    for (const JobRecord *job : run->jobs())
        if (isActive(job->state()) || job->state() == JobState::waiting)
            return false;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    bool allocatorDefaults = false;
    for (int i = 1; i < argc; ++i)
        allocatorDefaults = allocatorDefaults || QByteArray(argv[i]) == "--allocator-defaults";
    // As the application's own start does (RaveskApp::run).
    if (!allocatorDefaults)
        MemoryAdvice::giveFreedMemoryBack();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int cards = 8, files = 5000;
    bool window = true;
    QString workRoot = QStringLiteral("/dev/shm");
    for (int i = 1, positional = 0; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--no-window")
            window = false;
        else if (a == "--allocator-defaults")
            continue;
        else if (a == "--work" && i + 1 < argc)
            workRoot = QString::fromLocal8Bit(argv[++i]);
        else if (positional++ == 0)
            cards = std::atoi(argv[i]);
        else
            files = std::atoi(argv[i]);
    }
    if (cards < 1 || files < 1) {
        std::fprintf(stderr, "usage: bench_offload_memory [cards] [files] [--no-window] [--allocator-defaults] "
                             "[--work DIR]\n");
        return 2;
    }

    QTemporaryDir work(workRoot + QStringLiteral("/bench-offload-memory-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a work folder under %s\n", qPrintable(workRoot));
        return 1;
    }
    setHome(work.filePath(QStringLiteral("home")));
    QApplication app(argc, argv);

    const QString raid = work.filePath(QStringLiteral("RAID"));
    const QString navette = work.filePath(QStringLiteral("NAVETTE"));
    QDir().mkpath(raid);
    QDir().mkpath(navette);
    auto disks = std::make_shared<FakeDisks>(FakeDisks::Others::station);
    disks->addDrive(raid, QStringLiteral("RAID"));
    disks->addDrive(navette, QStringLiteral("NAVETTE"));

    test::FakeStation station;
    test::AcceptingConfirmation confirmation;
    AppEnvironment::Services services = station.services(&confirmation);
    services.disks = disks;
    AppEnvironment env(services);
    {
        Project p = env.store().project();
        p.name = QStringLiteral("Banc mémoire");
        p.requiredCopies = 2;
        p.autoStart = false;
        DestinationConfig a, b;
        a.label = QStringLiteral("RAID");
        a.path = raid;
        b.label = QStringLiteral("NAVETTE");
        b.path = navette;
        b.colorIndex = 1;
        p.destinations = {a, b};
        env.store().setProject(p);
    }
    std::unique_ptr<MainWindow> mainWindow;
    if (window) {
        mainWindow = std::make_unique<MainWindow>(env);
        mainWindow->show();
    }
    const QString libraryFile = AppPaths::support() + QStringLiteral("/bibliotheque.json");
    if (!waitFor([&] { return !env.store().savePending(); }, 60000)) {
        std::fprintf(stderr, "the library was never saved\n");
        return 1;
    }
    const QByteArray clip = makeClipBytes(work.path());
    if (clip.isEmpty()) {
        std::fprintf(stderr, "cannot make the model clip with the ffmpeg tool (libx264)\n");
        return 1;
    }
    std::printf("%d cards of %d clips of %.1f KiB (H.264 640x360, metadata and thumbnails read after the copy), two "
                "destinations on %s%s\n",
                cards, files, clip.size() / 1024.0, qPrintable(workRoot), window ? ", main window open" : ", no window");
    const double startRss = residentMB();
    std::printf("before any card: resident %6.1f MB, main heap %6.1f MB\n", startRss, inUseMB());
    std::printf("%-5s %10s %10s %10s %10s %12s %10s %8s\n", "card", "resident", "growth", "in use", "held free",
                "library", "growth", "offload");

    // Counted from the fourth card on: the first cards fill caches, pools
    // and the allocator's arenas.
    const int boundFrom = 4;
    double boundUsed = 0, boundRss = 0, boundLib = 0;
    const double boundMB = 2.0;
    double firstRss = 0, firstLib = 0, lastRss = 0, lastLib = 0, lastUsed = 0;
    // The library file as it was after the fourth card, decoded at the end
    // beside the last one (decoding meanwhile would change the figures).
    const QString libraryAtBound = work.filePath(QStringLiteral("bibliotheque-carte-%1.json").arg(boundFrom));
    for (int c = 0; c < cards; ++c) {
        const QString card = work.filePath(QStringLiteral("CARTE%1").arg(c));
        if (!makeCard(card, clip, files, c)) {
            std::fprintf(stderr, "cannot write the card under %s\n", qPrintable(card));
            return 1;
        }
        QElapsedTimer t;
        t.start();
        const QString roll = QStringLiteral("A%1").arg(c + 1, 3, 10, QLatin1Char('0'));
        WorkflowRun *run = env.workflows().start(QUrl::fromLocalFile(card), QStringLiteral("CARTE%1").arg(c),
                                                 QStringLiteral("A"), roll, false, std::nullopt);
        if (!run) {
            std::fprintf(stderr, "the offload of card %d did not start\n", c + 1);
            return 1;
        }
        const QPointer<WorkflowRun> guard(run);
        if (!waitFor([&] { return !guard || runEnded(guard); }, 30 * 60 * 1000)) {
            std::fprintf(stderr, "the offload of card %d did not end within 30 minutes\n", c + 1);
            return 1;
        }
        const double seconds = t.nsecsElapsed() / 1e9;
        const std::optional<CardOffload> saved = guard ? env.store().card(guard->cardID) : std::nullopt;
        if (!saved || saved->status != CardStatus::verified || saved->files.size() != files) {
            std::fprintf(stderr, "card %d did not end verified with its %d files\n", c + 1, files);
            return 1;
        }
        // The bench is about the application's work: every clip read, with
        // its thumbnail, or the figures say nothing of it.
        const qsizetype read = std::count_if(saved->clips.cbegin(), saved->clips.cend(), [](const Clip &k) {
            return k.metadataRead && k.thumbnail;
        });
        if (saved->clips.size() != files || read != files) {
            std::fprintf(stderr, "card %d: %lld of %d clips read with a thumbnail\n", c + 1, qlonglong(read), files);
            return 1;
        }
        QDir(card).removeRecursively();
        if (!waitFor([&] { return !env.store().savePending(); }, 60000)) {
            std::fprintf(stderr, "the library was not saved after card %d\n", c + 1);
            return 1;
        }
        // What the event loop and the shared workers still had to do for the
        // card (deferred deletes, the memory given back once its save landed).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThreadPool::globalInstance()->waitForDone(60000);
        const double rss = residentMB();
        const double used = inUseMB();
        const double lib = QFileInfo(libraryFile).size() / 1e6;
        std::printf("%-5d %7.1f MB %+7.1f MB %7.1f MB %7.1f MB %9.2f MB %+7.2f MB %6.1f s  (anonymous %.1f MB)\n", c + 1,
                    rss, rss - (c == 0 ? startRss : lastRss), used, heldFreeMB(), lib, lib - (c == 0 ? 0 : lastLib),
                    seconds, statusMB("RssAnon"));
        if (c + 1 == boundFrom) {
            boundUsed = used;
            boundRss = rss;
            boundLib = lib;
            QFile::copy(libraryFile, libraryAtBound);
        }
        lastUsed = used;
        std::fflush(stdout);
        if (c == 0) {
            firstRss = rss;
            firstLib = lib;
        }
        lastRss = rss;
        lastLib = lib;
    }
    // What the allocator still held free, given back now: the part of the
    // growth that was fragmentation rather than memory in use.
    {
        QElapsedTimer t;
        t.start();
        ::malloc_trim(0);
        std::printf("all free pages given back (%.1f ms): resident %.1f MB\n", t.nsecsElapsed() / 1e6, residentMB());
    }
    if (cards > 1) {
        const int n = cards - 1;
        std::printf("resident after 1 card: %.1f MB, after %d: %.1f MB — %+.1f MB a card\n", firstRss, cards, lastRss,
                    (lastRss - firstRss) / n);
        std::printf("library file: %+.2f MB a card\n", (lastLib - firstLib) / n);
        std::printf("reference, the application found black box before: resident 108.9 MB before the first card, "
                    "274.7 MB after 8 cards of 5000 clips (+23.7 MB a card), the library file growing 8.75 MB a "
                    "card\n");
    }
    int status = 0;
    if (cards > boundFrom) {
        const int n = cards - boundFrom;
        const double usedPerCard = (lastUsed - boundUsed) / n;
        const double decodedPerCard = (libraryInMemoryMB(libraryFile) - libraryInMemoryMB(libraryAtBound)) / n;
        // The library let go: what the store's copy took.
        ::malloc_trim(0);
        const double holding = inUseMB();
        env.store().newProject(QStringLiteral("Vide"));
        {
            Library empty = env.store().library();
            empty.projects.removeIf([](const Project &p) { return p.name != QStringLiteral("Vide"); });
            env.store().setLibrary(empty);
        }
        waitFor([] { return false; }, 1000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ::malloc_trim(0);
        const double libPerCard = (holding - inUseMB()) / cards;
        const double rssPerCard = (lastRss - boundRss) / n;
        const double beyond = rssPerCard - libPerCard;
        std::printf("after card %d: resident %+.2f MB a card, in use %+.2f MB a card; the library in memory %.2f MB a "
                    "card (given back when let go; decoded again from its file: %+.2f MB a card; its file %+.2f MB a "
                    "card)\n",
                    boundFrom, rssPerCard, usedPerCard, libPerCard, decodedPerCard, (lastLib - boundLib) / n);
        std::printf("beyond the library: resident %+.2f MB a card (bound %.0f MB), in use %+.2f MB a card\n", beyond,
                    boundMB, usedPerCard - libPerCard);
        if (beyond > boundMB) {
            std::printf("FAIL: each card keeps %.2f MB of resident memory beyond its library record\n", beyond);
            status = 1;
        }
    } else {
        std::printf("the bound is checked from card %d on: run more than %d cards\n", boundFrom, boundFrom);
    }
    mainWindow.reset();
    return status;
}
