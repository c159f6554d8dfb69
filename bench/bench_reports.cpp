// bench-module: reports
//
// Time to write the reports of one shoot day of many clips with thumbnails:
// the PDF (rendering and file), the HTML page with its inlined thumbnails,
// the CSV table, and one whole export of all three on the calling thread,
// which is what a synchronous report job blocks the main thread for. Then
// the same export on a worker, with the longest stall of the main thread's
// event loop while it runs. Reference tools on the same files in the same
// run: `pdftotext` reading the PDF back and `base64` over the thumbnails the
// HTML page embeds.
//
//   bench_reports [--clips N] [--runs R] [--skip-reference]
//     --clips           clips of the day (default 500), ten cards
//     --runs            runs of each measure, the median is shown (default 3)
//     --skip-reference  measure Ravesk only

#include "model/AppPaths.h"
#include "platform/Preferences.h"
#include "reports/PDFReport.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportExporter.h"
#include "reports/ReportFonts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace ravesk;

namespace {

// Takes its list by value, so sorting it leaves the caller's order alone. An even count gives the
// upper of the two middle values, not their mean: for 4, 1, 3, 2 the sorted element at index 2 is
// 3. An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Runs the work one after the other on the calling thread and reduces the wall-clock times, in
// milliseconds, to their median, so that one slow run, such as a first one with cold caches, does
// not set the figure. Whatever the work assigns to captured variables stays from the last run;
// main relies on this to collect page counts, data and paths.
double timeMs(int runs, const std::function<void()> &work)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times << timer.nsecsElapsed() / 1e6;
    }
    return median(times);
}

// Blocks until the program ends, with no time limit. True only for a normal exit with code 0; a
// program that cannot be started, crashes or returns another code gives false.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    p.readAllStandardOutput();
    return true;
}

// A thumbnail as the media layer writes them: 480 × 270, JPEG quality 80,
// with enough texture to weigh what a real picture weighs.
QString writeThumbnail(const QUuid &id, int index)
{
    QImage image(480, 270, QImage::Format_RGB32);
    // Seeding from the index makes the picture repeatable from one launch to the next, while
    // neighbouring clips still differ. The added 1 gives index 0 the seed 1.
    QRandomGenerator random(quint32(index) + 1);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 480, 270);
    gradient.setColorAt(0, QColor::fromHsv((index * 37) % 360, 140, 220));
    gradient.setColorAt(1, QColor::fromHsv((index * 53) % 360, 200, 60));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 400; ++i)
        painter.fillRect(QRect(random.bounded(480), random.bounded(270), 1 + random.bounded(12), 1 + random.bounded(12)),
                         QColor::fromRgb(random.generate()));
    // The painter must let go of the image before it is saved.
    painter.end();
    // Only the file name is returned. The clip keeps that name, and main joins it to
    // AppPaths::thumbnails() again when it gathers the files for the reference.
    const QString name = id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
    image.save(QDir(AppPaths::thumbnails()).filePath(name), "JPEG", 80);
    return name;
}

// Builds the project in memory and, through writeThumbnail, writes one JPEG per clip to disk. The
// environment must therefore already point at the temporary home when this is called. With 0 clips
// it still gives ten cards, all empty.
Project dayOf(int clips)
{
    Project project;
    project.name = QStringLiteral("Banc d'essai");
    project.production = QStringLiteral("Production");
    project.ditName = QStringLiteral("DIT");
    DestinationConfig a, b;
    a.path = QStringLiteral("/media/a");
    b.path = QStringLiteral("/media/b");
    project.destinations = {a, b};
    Look look;
    look.name = QStringLiteral("Jour");
    project.looks = {look};
    ShootDay day;
    day.number = 7;
    const int cards = 10;
    for (int c = 0; c < cards; ++c) {
        CardOffload card;
        // The cameras cycle through A, B and C while the roll number keeps rising: the cards are
        // A001, B002, C003, A004 and so on up to A010.
        card.camera = QString(QChar('A' + c % 3));
        card.roll = QStringLiteral("%1%2").arg(card.camera).arg(c + 1, 3, 10, QLatin1Char('0'));
        card.volumeName = card.roll;
        card.status = CardStatus::verified;
        card.destinationPaths = {QStringLiteral("/media/a/") + card.roll, QStringLiteral("/media/b/") + card.roll};
        // Cards start 30 minutes apart and each takes 15, so their times never overlap.
        card.started = day.date.addSecs(c * 1800);
        card.finished = day.date.addSecs(c * 1800 + 900);
        // The remainder goes to the first cards, one clip each, so the counts add up to the
        // requested total: 503 clips give 51 on the first three cards and 50 on the other seven.
        const int count = clips / cards + (c < clips % cards ? 1 : 0);
        for (int i = 0; i < count; ++i) {
            // Numbers the clips across cards, the third clip of the second card being 1002. The
            // number stays unique while a card holds at most 1000 clips; the picture, size and
            // checksum text all derive from it.
            const int index = c * 1000 + i;
            Clip clip;
            clip.fileName = QStringLiteral("%1C%2_250314_R1AB.mov").arg(card.roll).arg(i + 1, 3, 10, QLatin1Char('0'));
            clip.size = 2'000'000'000LL + index;
            // The product wraps modulo 2^64 and is padded to 16 hexadecimal digits, so every
            // checksum has the same width in the tables. The multiplier is odd, so different
            // indexes give different values: index 1 gives 9e3779b97f4a7c15.
            clip.hash = QStringLiteral("%1").arg(quint64(index) * 0x9e3779b97f4a7c15ULL, 16, 16, QLatin1Char('0'));
            clip.duration = 30 + i;
            clip.codec = QStringLiteral("ProRes 422 HQ");
            clip.width = 3840;
            clip.height = 2160;
            clip.fps = 25;
            clip.timecode = QStringLiteral("10:00:00:00");
            clip.scene = QString::number(c + 1);
            clip.take = QString::number(i + 1);
            clip.comment = i % 4 == 0 ? QStringLiteral("Bonne prise") : QString();
            clip.lookID = look.id;
            clip.verifiedCopies = 2;
            clip.thumbnail = writeThumbnail(clip.id, index);
            card.totalBytes += clip.size;
            card.clips.append(clip);
        }
        // Filled in before the card is appended, since the day receives a copy.
        card.fileCount = card.clips.size();
        day.cards.append(card);
    }
    project.days = {day};
    return project;
}

} // namespace

// The order of setup matters: the home and platform variables are set before the application
// object is built, because Qt picks its platform plugin there. The temporary home is declared
// first, so it is destroyed, and its files removed, after everything else.
int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    int clips = 500, runs = 3;
    bool reference = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--clips") && i + 1 < args.size())
            clips = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size())
            runs = qMax(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--skip-reference"))
            reference = false;
    }

    Preferences::shared().setValue(QStringLiteral("reportsFolder"), QString(home.path() + QStringLiteral("/Rapports")));
    // Done once, ahead of the first timed layout, so that loading the fonts is not counted in it.
    ReportFonts::load();
    const Project project = dayOf(clips);
    const ShootDay day = project.days.first();
    std::printf("Day of %d clips in %lld cards, thumbnails 480x270 JPEG, median of %d runs\n", clips,
                qlonglong(day.cards.size()), runs);

    ReportOptions options; // landscape, thumbnails, checksums, user fields, looks
    PDFReport report;
    report.project = project;
    report.days = {day};
    report.options = options;

    QByteArray pdf;
    int pages = 0;
    const double layoutMs = timeMs(runs, [&] { pages = int(report.layout().pages.size()); });
    const double pdfMs = timeMs(runs, [&] { pdf = report.data(); });
    const QString folder = ReportBuilder::folder(project);
    ReportBuilder::makeFolder(folder);
    const QString pdfPath = QDir(folder).filePath(ReportBuilder::baseName(day) + QStringLiteral(".pdf"));
    // Writes the bytes kept from the last rendering, so this figure holds no rendering time. The
    // pdftotext reference reads this path later.
    const double pdfWriteMs = timeMs(runs, [&] { ReportBuilder::writeFile(pdfPath, pdf); });
    QString htmlPath, csvPath;
    qsizetype htmlChars = 0;
    // The text alone is timed apart from the next measure, which also writes the file.
    const double htmlTextMs = timeMs(runs, [&] { htmlChars = ReportBuilder::html(project, day).size(); });
    const double htmlMs = timeMs(runs, [&] { htmlPath = ReportBuilder::writeHTML(project, day); });
    const double csvMs = timeMs(runs, [&] { csvPath = ReportBuilder::writeCSV(project, day); });
    options.format = ReportFormat::all;
    const double exportMs = timeMs(runs, [&] { ReportExporter::exportReports(options, project, day); });

    // The same export on a worker: how long the main thread is held, from
    // the start to the longest gap between two turns of its event loop.
    QList<double> startMs, stallMs, workerMs;
    for (int r = 0; r < runs; ++r) {
        QEventLoop loop;
        QElapsedTimer total, gap;
        double longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // A blocked event loop delivers its ticks late, so the gap grows: ticks at 1, 2 and 9
            // ms give gaps of 1, 1 and 7, and 7 is kept. About 1 ms is the floor, being the
            // timer's interval.
            longest = qMax(longest, gap.nsecsElapsed() / 1e6);
            gap.restart();
        });
        total.start();
        QElapsedTimer start;
        start.start();
        QFutureWatcher<void> watcher;
        // Connected before the future is set, so the end of even a very short export is not
        // missed.
        QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
        // The lambda captures by reference. That holds because loop.exec() does not return until
        // the export has finished, while the options, project and day are still alive.
        watcher.setFuture(QtConcurrent::run([&] { ReportExporter::exportReports(options, project, day); }));
        startMs << start.nsecsElapsed() / 1e6;
        gap.start();
        ticker.start();
        loop.exec();
        // Counted from before the worker was launched, so it includes the start time.
        workerMs << total.nsecsElapsed() / 1e6;
        stallMs << longest;
    }

    std::printf("  layout (blocks, pagination)    %8.1f ms   %d pages\n", layoutMs, pages);
    std::printf("  PDF rendering                  %8.1f ms   %.1f Mo\n", pdfMs, pdf.size() / 1e6);
    std::printf("  PDF file write                 %8.1f ms\n", pdfWriteMs);
    std::printf("  HTML page text                 %8.1f ms   %lld characters\n", htmlTextMs, qlonglong(htmlChars));
    std::printf("  HTML page and write            %8.1f ms   %.1f Mo (written and flushed to the disk)\n", htmlMs,
                QFileInfo(htmlPath).size() / 1e6);
    std::printf("  CSV table and write            %8.1f ms   %.2f Mo\n", csvMs, QFileInfo(csvPath).size() / 1e6);
    std::printf("  whole export, calling thread   %8.1f ms   (main thread blocked this long by a synchronous job)\n",
                exportMs);
    std::printf("  whole export on a worker       %8.1f ms   start %.2f ms, longest main-loop stall %.1f ms\n",
                median(workerMs), median(startMs), median(stallMs));

    if (reference) {
        QStringList thumbs;
        for (const CardOffload &card : day.cards) {
            // Every clip from dayOf has a thumbnail name, so it is dereferenced without a check.
            for (const Clip &clip : card.clips)
                thumbs << QDir(AppPaths::thumbnails()).filePath(*clip.thumbnail);
        }
        // The thumbnails are joined into one file beforehand, outside the timing, so base64 is
        // started once rather than once per picture.
        const QString joined = home.filePath(QStringLiteral("thumbs.bin"));
        QFile out(joined);
        out.open(QIODevice::WriteOnly);
        for (const QString &t : thumbs) {
            QFile in(t);
            in.open(QIODevice::ReadOnly);
            out.write(in.readAll());
        }
        // Closing flushes what is still buffered before another process reads the file.
        out.close();
        const double textMs = timeMs(runs, [&] {
            if (!run(QStringLiteral("pdftotext"), {pdfPath, home.filePath(QStringLiteral("out.txt"))}))
                std::printf("  (pdftotext failed)\n");
        });
        const double base64Ms = timeMs(runs, [&] {
            // The shell is there for the redirection to a file; -w0 keeps the output on one line,
            // without wrapping.
            if (!run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("base64 -w0 '%1' > '%2'").arg(joined, home.filePath(QStringLiteral("b64.txt")))}))
                std::printf("  (base64 failed)\n");
        });
        std::printf("reference tools, same files:\n");
        std::printf("  pdftotext of the PDF           %8.1f ms\n", textMs);
        std::printf("  base64 of the %4lld thumbnails  %8.1f ms   (%.1f Mo)\n", qlonglong(thumbs.size()), base64Ms,
                    QFileInfo(joined).size() / 1e6);
    }
    return 0;
}
