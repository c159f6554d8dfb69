// bench-module: model
//
// Decodes and encodes a generated library of 100,000 clips and 300,000
// offloaded files (1,000 cards of 100 clips and 300 files), the size of a long
// feature shot on many cameras: file text to records and records to file text.
// References measured in the same run on the same text: Qt's QJsonDocument
// parser and writer (text only, no records) and Python's json module.
//
// Usage: bench_library_coding [cards]   (default 1000)

#include "model/JsonCoding.h"
#include "model/Library.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace ravesk;

namespace {

Library generate(int cardCount)
{
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'714'000'000, Qt::UTC);
    Library library;
    Project project;
    project.name = QStringLiteral("Long métrage");
    project.customFieldNames = {QStringLiteral("Objectif"), QStringLiteral("Filtre")};
    for (int d = 0; d < 2; ++d) {
        DestinationConfig dest;
        dest.label = QStringLiteral("RAID %1").arg(d + 1);
        dest.path = QStringLiteral("/media/raid%1").arg(d + 1);
        dest.colorIndex = d;
        project.destinations.append(dest);
    }
    const int cardsPerDay = 50;
    for (int c = 0; c < cardCount; ++c) {
        if (c % cardsPerDay == 0) {
            ShootDay day;
            day.number = int(project.days.size()) + 1;
            day.date = base.addDays(day.number);
            project.days.append(day);
        }
        CardOffload card;
        card.camera = QString(QChar(u'A' + c % 4));
        card.roll = QStringLiteral("%1%2").arg(card.camera).arg(c, 3, 10, QChar(u'0'));
        card.volumeName = card.roll;
        card.cameraKind = QStringLiteral("ARRI");
        card.sourcePath = QStringLiteral("/media/") + card.roll;
        card.destinationPaths = {QStringLiteral("/media/raid1/Film/") + card.roll,
                                 QStringLiteral("/media/raid2/Film/") + card.roll};
        card.started = base.addSecs(c * 600);
        card.finished = base.addSecs(c * 600 + 420);
        card.status = CardStatus::verified;
        for (int k = 0; k < 100; ++k) {
            const QString stem = QStringLiteral("%1_C%2").arg(card.roll).arg(k, 3, 10, QChar(u'0'));
            Clip clip;
            clip.fileName = stem + QStringLiteral(".mxf");
            clip.relativePath = QStringLiteral("Clip/") + clip.fileName;
            clip.size = 4'000'000'000LL + k;
            clip.hash = QStringLiteral("%1").arg(quint64(c) * 1000 + k, 16, 16, QChar(u'0'));
            clip.duration = 62.5;
            clip.codec = QStringLiteral("ARRIRAW");
            clip.width = 4448;
            clip.height = 3096;
            clip.fps = 25;
            clip.timecode = QStringLiteral("10:00:00:00");
            clip.recorded = base.addSecs(c * 600 + k);
            clip.audioChannels = 2;
            clip.rating = k % 6;
            clip.flag = k % 3 == 0 ? ClipFlag::circled : ClipFlag::none;
            clip.comment = QStringLiteral("Bonne prise, léger flou au début");
            clip.scene = QString::number(k / 10);
            clip.take = QString::number(k % 10);
            clip.thumbnail = clip.id.toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
            clip.metadataRead = true;
            clip.customFields.insert(QStringLiteral("Objectif"), QStringLiteral("32 mm"));
            clip.verifiedCopies = 2;
            clip.sourceVerified = true;
            clip.files = {clip.relativePath, QStringLiteral("Clip/") + stem + QStringLiteral(".xml"),
                          QStringLiteral("Clip/") + stem + QStringLiteral(".wav")};
            clip.cameraMetadata.insert(QStringLiteral("lens"), QStringLiteral("Signature Prime"));
            clip.cameraMetadata.insert(QStringLiteral("iso"), QStringLiteral("800"));
            if (k % 10 == 0)
                clip.cdl = CDL{};
            card.clips.append(clip);
            for (const QString &path : std::as_const(clip.files)) {
                OffloadedFile file;
                file.relativePath = path;
                file.size = 1'333'333'333LL;
                file.modified = base.addSecs(c * 600 + k);
                file.hash = clip.hash;
                file.status = FileStatus::verified;
                // Proven as a save of today writes it, so that the round trip is
                // not a reading of an older file.
                for (int d : {0, 1})
                    file.prove({d, ProofHow::recorded, ProofWhy::none, file.hash, std::nullopt});
                file.sourceVerified = true;
                card.files.append(file);
            }
        }
        card.fileCount = int(card.files.size());
        card.totalBytes = card.fileCount * 1'333'333'333LL;
        project.days.last().cards.append(card);
    }
    library.currentProjectID = project.id;
    library.projects.append(project);
    return library;
}

double seconds(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int cards = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;

    const Library library = generate(cards);
    std::printf("library: %d cards, %d clips, %d files\n", cards, cards * 100, cards * 300);

    // Three passes: the first pays for fresh memory (page faults dominate on
    // virtual machines), the later ones show the steady cost of the store's
    // repeated saves.
    QElapsedTimer timer;
    QByteArray data;
    std::optional<Library> decoded;
    for (int pass = 1; pass <= 3; ++pass) {
        data.clear();
        decoded.reset();
        timer.start();
        data = library.toFileData();
        const double encode = seconds(timer);

        timer.restart();
        const bool parsed = json::Document::parse(data, json::Threads::Auto, json::Check::WhenRead).has_value();
        const double textOnly = seconds(timer);

        timer.restart();
        decoded = Library::fromFileData(data);
        const double decode = seconds(timer);
        if (!parsed || !decoded) {
            std::fprintf(stderr, "decoding failed\n");
            return 1;
        }
        std::printf("pass %d: encode %.3f s, decode %.3f s (JSON text to document, as the library reads it, alone %.3f s), "
                    "%.1f MB\n",
                    pass, encode, decode, textOnly, data.size() / 1e6);
    }

    // The round trip must give the same text.
    if (decoded->toFileData() != data) {
        std::fprintf(stderr, "round trip changed the text\n");
        return 1;
    }

    // References: Qt's own JSON text parser and writer on the same file (no
    // records built), then Python's json module.
    timer.restart();
    const QJsonDocument document = QJsonDocument::fromJson(data);
    const double qtParse = seconds(timer);
    timer.restart();
    const QByteArray qtText = document.toJson(QJsonDocument::Indented);
    const double qtWrite = seconds(timer);
    std::printf("reference Qt QJsonDocument: parse %.3f s, write %.3f s\n", qtParse, qtWrite);

    // Reference: Python's json module on the same file, in this run.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bibliotheque.json"));
    QFile file(path);
    if (dir.isValid() && file.open(QIODevice::WriteOnly) && file.write(data) == data.size()) {
        file.close();
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (!python.isEmpty()) {
            QProcess process;
            process.start(python,
                          {QStringLiteral("-c"),
                           QStringLiteral("import json,sys,time\n"
                                          "t=time.perf_counter();d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                          "l=time.perf_counter()-t\n"
                                          "t=time.perf_counter();s=json.dumps(d,indent=4,ensure_ascii=False)\n"
                                          "w=time.perf_counter()-t\n"
                                          "print('reference python3 json: load %.3f s, dump %.3f s'%(l,w))"),
                           path});
            process.waitForFinished(-1);
            std::printf("%s", process.readAllStandardOutput().constData());
        }
    }
    return 0;
}
