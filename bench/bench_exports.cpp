// bench-module: reports
//
// Metadata exports of a production's worth of clips (10,000 by default, every
// common frame rate, two thirds graded): the text of each format built in
// memory, and the file written atomically. Goal: under one second per format.
// References measured in the same run on the same machine:
//   - Python's csv module writing the same rows as the Resolve CSV;
//   - xmllint reading the FCPXML document back (a parse of the same bytes);
//   - Python writing one small file per clip the same atomic way (temporary
//     file, fsync, rename) as the per-clip CDL export.
//
// The per-clip CDL export is bound by the disk: each file is flushed and its
// folder synced before the next one, as every atomic write is. Its text
// column is the building of every clip's document.
//
// Usage: bench_exports [clips] [rounds] [folder]
//   defaults: 10000 clips, 5 rounds, a temporary folder (give /dev/shm to
//   leave the disk out)

#include "../tests/reports/ExportFixtures.h"

#include "reports/MetadataExporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace ravesk;

namespace {

// Median milliseconds of `rounds` runs.
double medianMs(int rounds, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Runs a reference command that prints its own milliseconds on stdout; -1
// when it cannot run.
double referenceMs(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return -1;
    }
    bool ok = false;
    const double ms = process.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? ms : -1;
}

double timedProcessMs(const QString &program, const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

const char *pythonCsv = R"(
import csv, io, sys, time
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    rows = list(csv.reader(f))
best = None
for _ in range(int(sys.argv[2])):
    t = time.perf_counter()
    out = io.StringIO()
    csv.writer(out, quoting=csv.QUOTE_ALL, lineterminator='\n').writerows(rows)
    data = ('\ufeff' + out.getvalue()).encode('utf-8')
    ms = (time.perf_counter() - t) * 1000
    best = ms if best is None else min(best, ms)
print(best)
)";

const char *pythonFiles = R"(
import os, sys, time
folder, count = sys.argv[1], int(sys.argv[2])
data = open(sys.argv[3], 'rb').read()
t = time.perf_counter()
for i in range(count):
    path = os.path.join(folder, 'C%05d.cdl' % i)
    tmp = path + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)
fd = os.open(folder, os.O_RDONLY)
os.fsync(fd)
os.close(fd)
print((time.perf_counter() - t) * 1000)
)";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    Project project;
    project.name = QStringLiteral("Long métrage");
    project.customFieldNames = {QStringLiteral("Objectif"), QStringLiteral("Filtre")};
    const QList<ExportItem> items = test::variedItems(count, 2026);
    QTemporaryDir dir(argc > 3 ? QString::fromLocal8Bit(argv[3]) + QStringLiteral("/bench_exports-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/bench_exports-XXXXXX"));

    std::printf("%d clips, median of %d rounds (per-clip files: one round), in %s\n", count, rounds,
                qPrintable(dir.path()));
    std::printf("%-11s %10s %10s %12s %22s\n", "format", "text ms", "write ms", "size MiB", "reference ms");
    for (ExportFormat format : allExportFormats()) {
        qsizetype bytes = 0;
        const double textMs = medianMs(rounds, [&] {
            if (format == ExportFormat::cdlFiles) {
                for (const ExportItem &item : items)
                    bytes += MetadataExporter::cdlDocument(item).toUtf8().size();
            } else {
                bytes = MetadataExporter::text(format, items, project).toUtf8().size();
            }
        });
        QString target = dir.filePath(QStringLiteral("export.") + rawValue(format));
        if (format == ExportFormat::cdlFiles) {
            QDir().mkpath(target);
            bytes = 0;
        }
        const double writeMs = medianMs(format == ExportFormat::cdlFiles ? 1 : rounds, [&] {
            MetadataExporter::write(format, items, project, target);
        });
        if (format == ExportFormat::cdlFiles) {
            for (const QFileInfo &info : QDir(target).entryInfoList(QDir::Files))
                bytes += info.size();
        }

        QString reference = QStringLiteral("—");
        if (format == ExportFormat::resolveCSV) {
            const double ms = referenceMs(QStringLiteral("python3"),
                                          {QStringLiteral("-c"), QString::fromUtf8(pythonCsv), target,
                                           QString::number(rounds)});
            reference = QStringLiteral("%1 (python csv)").arg(ms, 0, 'f', 1);
        } else if (format == ExportFormat::fcpxml) {
            const double ms = timedProcessMs(QStringLiteral("xmllint"), {QStringLiteral("--noout"), target});
            reference = QStringLiteral("%1 (xmllint read)").arg(ms, 0, 'f', 1);
        } else if (format == ExportFormat::cdlFiles) {
            const QString theirs = dir.filePath(QStringLiteral("python-cdl"));
            QDir().mkpath(theirs);
            const QString sample = QDir(target).entryInfoList(QDir::Files).value(0).filePath();
            const double ms = referenceMs(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(pythonFiles),
                                                                      theirs, QString::number(count), sample});
            reference = QStringLiteral("%1 (python files)").arg(ms, 0, 'f', 1);
        }
        std::printf("%-11s %10.1f %10.1f %12.2f %22s\n", qPrintable(rawValue(format)), textMs, writeMs,
                    bytes / 1048576.0, qPrintable(reference));
    }
    std::printf("goal: under 1000 ms per format for 10,000 clips\n");
    return 0;
}
