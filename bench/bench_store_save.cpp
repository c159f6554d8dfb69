// bench-module: model
//
// Saving a library of 100,000 clips: the time of one complete save (encode and
// atomic write, as done at quit) and how long one delayed save blocks the main
// thread, measured by a 1 ms heartbeat timer on the main thread. References,
// in the same run: `cp` of the written file; the same bytes written alone and
// flushed to the disk, as the save does (the floor of a durable save); and
// Python's json module writing the same library again from the file (indented
// as ours, and compact), when python3 is there.
//
// Usage: bench_store_save [clips]   (default 100000; about 1.9 kB of file a
// clip: 6800 clips make 13 MB, 26000 make 50 MB)

#include "Heartbeat.h"

#include "model/AppPaths.h"
#include "model/LibraryStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

using namespace ravesk;

namespace {

Library makeLibrary(int clipCount)
{
    Library lib;
    Project p;
    p.name = QStringLiteral("Banc d’essai");
    const int clipsPerCard = 500, cardsPerDay = 10;
    const QDateTime start(QDate(2025, 3, 3), QTime(8, 0), QTimeZone::utc());
    int made = 0;
    for (int d = 0; made < clipCount; ++d) {
        ShootDay day;
        day.number = d + 1;
        day.date = start.addDays(d);
        for (int c = 0; c < cardsPerDay && made < clipCount; ++c) {
            CardOffload card;
            card.camera = QString(QChar(u'A' + c % 4));
            card.roll = QStringLiteral("%1%2").arg(card.camera).arg(d * cardsPerDay + c, 3, 10, QLatin1Char('0'));
            card.volumeName = card.roll;
            card.sourcePath = QStringLiteral("/media/") + card.roll;
            card.destinationPaths = {QStringLiteral("/media/RAID1/Film/") + card.roll,
                                     QStringLiteral("/media/RAID2/Film/") + card.roll};
            card.status = CardStatus::verified;
            card.started = day.date;
            card.finished = day.date.addSecs(900);
            for (int k = 0; k < clipsPerCard && made < clipCount; ++k, ++made) {
                Clip clip;
                clip.fileName = QStringLiteral("%1C%2_250303_XY12.mov").arg(card.roll).arg(k, 3, 10, QLatin1Char('0'));
                clip.relativePath = QStringLiteral("CLIPS/") + clip.fileName;
                clip.size = 1'234'567'890LL + k;
                clip.hash = QStringLiteral("%1").arg(quint64(0x9e3779b97f4a7c15ULL * (made + 1)), 16, 16, QLatin1Char('0'));
                clip.duration = 62.48;
                clip.codec = QStringLiteral("Apple ProRes 4444");
                clip.width = 3840;
                clip.height = 2160;
                clip.fps = 23.976;
                clip.timecode = QStringLiteral("10:12:33:04");
                clip.recorded = card.started;
                clip.audioChannels = 4;
                clip.rating = k % 6;
                clip.comment = QStringLiteral("Prise correcte, léger flou en fin de plan");
                clip.scene = QStringLiteral("12");
                clip.take = QString::number(k % 9 + 1);
                clip.thumbnail = clip.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
                clip.metadataRead = true;
                clip.verifiedCopies = 2;
                clip.files = {clip.relativePath};
                clip.cameraMetadata = {{QStringLiteral("lens"), QStringLiteral("32mm")},
                                       {QStringLiteral("iso"), QStringLiteral("800")}};
                card.clips.append(clip);

                OffloadedFile file;
                file.relativePath = clip.relativePath;
                file.sourceRelativePath = clip.relativePath;
                file.size = clip.size;
                file.modified = card.started;
                file.hash = clip.hash;
                file.status = FileStatus::verified;
                // Proven as a save of today writes it, so that the round trip is
                // not a reading of an older file.
                for (int d : {0, 1})
                    file.prove({d, ProofHow::recorded, ProofWhy::none, file.hash, std::nullopt});
                file.sourceVerified = true;
                card.files.append(file);
            }
            card.fileCount = int(card.files.size());
            day.cards.append(card);
        }
        p.days.append(day);
    }
    lib.projects = {p};
    lib.currentProjectID = p.id;
    return lib;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    // Never the user's own library: a private data folder for the run.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    const int clips = argc > 1 ? std::atoi(argv[1]) : 100000;

    LibraryStore store;
    QElapsedTimer t;
    t.start();
    store.setLibrary(makeLibrary(clips));
    std::printf("library of %d clips built in %lld ms\n", clips, t.elapsed());

    // 1. One complete synchronous save (the quit-time path).
    std::vector<double> full, encode;
    for (int i = 0; i < 5; ++i) {
        t.restart();
        const QByteArray bytes = store.library().toFileData();
        encode.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        if (!store.saveNow()) {
            std::fprintf(stderr, "save failed\n");
            return 1;
        }
        full.push_back(t.nsecsElapsed() / 1e6);
    }
    const QString file = AppPaths::support() + QStringLiteral("/bibliotheque.json");
    const double mb = QFile(file).size() / 1e6;
    std::printf("file: %.1f MB\n", mb);
    std::printf("encode only:                 %8.1f ms (median of 5)\n", median(encode));
    std::printf("complete save (saveNow):     %8.1f ms (median of 5) — blocks the main thread\n", median(full));

    // 2. The delayed save: how long the main thread is held, seen from a 1 ms
    // heartbeat running on it.
    std::vector<double> blocked, total;
    for (int i = 0; i < 5; ++i) {
        Heartbeat heartbeat;
        Project p = store.project();
        p.location = QStringLiteral("Plateau %1").arg(i);
        store.setProject(p); // the change itself, made by the caller
        QEventLoop loop;
        QObject::connect(&store, &LibraryStore::lastSavedChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(LibraryStore::saveDelayMs - 50, [&] {
            heartbeat.start();
            t.restart();
        });
        loop.exec();
        total.push_back(t.nsecsElapsed() / 1e6);
        heartbeat.stop();
        blocked.push_back(heartbeat.worstGap);
    }
    std::printf("delayed save, main thread:   %8.1f ms longest stall (median of 5, worst %.1f; 1 ms heartbeat)\n",
                median(blocked), *std::max_element(blocked.begin(), blocked.end()));

    // The heartbeat's own noise on this machine, with no save running.
    {
        Heartbeat heartbeat;
        QEventLoop idle;
        heartbeat.start();
        QTimer::singleShot(3000, &idle, &QEventLoop::quit);
        idle.exec();
        std::printf("idle main thread, baseline:  %8.1f ms longest gap over 3 s\n", heartbeat.worstGap);
    }
    std::printf("delayed save, until written: %8.1f ms from 50 ms before the timer (median of 5)\n",
                median(total));

    // 3. The main thread's own work for one delayed save (its CPU time from just
    // before the timer fires until the result is back), without the heartbeat.
    std::vector<double> cpu;
    for (int i = 0; i < 5; ++i) {
        Project p = store.project();
        p.location = QStringLiteral("Décor %1").arg(i);
        store.setProject(p);
        QEventLoop loop;
        QObject::connect(&store, &LibraryStore::lastSavedChanged, &loop, &QEventLoop::quit);
        timespec before{};
        QTimer::singleShot(LibraryStore::saveDelayMs - 50, [&] { clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before); });
        loop.exec();
        timespec after{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        cpu.push_back((after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6);
    }
    std::printf("delayed save, main-thread CPU: %6.2f ms (median of 5)\n", median(cpu));

    // Reference: the same bytes copied by cp.
    std::vector<double> cp;
    for (int i = 0; i < 5; ++i) {
        t.restart();
        QProcess::execute(QStringLiteral("cp"), {file, file + QStringLiteral(".cp")});
        cp.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("reference cp of the file:    %8.1f ms (median of 5)\n", median(cp));

    // Reference: the same bytes written and flushed, then renamed into place.
    {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        const QString plain = file + QStringLiteral(".plain");
        std::vector<double> written;
        for (int i = 0; i < 5; ++i) {
            t.restart();
            QFile out(plain + QStringLiteral(".tmp"));
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
                return 1;
            }
            out.flush();
            ::fsync(out.handle());
            out.close();
            ::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(plain).constData());
            written.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("reference write + fsync of the same bytes: %8.1f ms (median of 5)\n", median(written));
    }

    // Reference: Python's json writing the same library (its own time, the
    // file's reading and decoding left out), flushed as ours.
    const QString script = QStringLiteral(
        "import json, os, sys, time\n"
        "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "for indent in (2, None):\n"
        "    best = []\n"
        "    for _ in range(3):\n"
        "        t = time.perf_counter()\n"
        "        with open(sys.argv[1] + '.py', 'w', encoding='utf-8') as f:\n"
        "            json.dump(d, f, indent=indent, ensure_ascii=False)\n"
        "            f.flush(); os.fsync(f.fileno())\n"
        "        best.append((time.perf_counter() - t) * 1000)\n"
        "    best.sort()\n"
        "    print('%.1f' % best[1])\n");
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, file});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        std::printf("reference python json.dump: not measured (python3 missing or failed)\n");
        return 0;
    }
    const QList<QByteArray> lines = python.readAllStandardOutput().trimmed().split('\n');
    if (lines.size() == 2) {
        std::printf("reference python json.dump, indented:  %8.1f ms (median of 3)\n", lines.at(0).toDouble());
        std::printf("reference python json.dump, compact:   %8.1f ms (median of 3)\n", lines.at(1).toDouble());
    }
    return 0;
}
