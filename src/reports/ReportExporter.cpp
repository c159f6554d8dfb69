/*
 * Turns the export options into a list of planned files, then either lists their paths or writes
 * them. Both entry points use the same plan, so the paths announced follow the same rules as those
 * written. Each planned file carries a function that makes its bytes, called only when its turn to
 * be written comes. After the last write, the first file can be opened on the desktop.
 */
#include "reports/ReportExporter.h"

#include "platform/Clock.h"
#include "platform/FileOpener.h"
#include "reports/PDFReport.h"
#include "reports/ReportBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <algorithm>
#include <functional>

namespace ravesk::ReportExporter {

namespace {

// One file of an export: where it goes and how its bytes are made.
struct Planned
{
    QString path;
    // Deferred so that listing paths renders nothing. Each function holds its own copies of the
    // project and days, since it runs after plan() has returned.
    std::function<QByteArray()> bytes;
};

// The files the options ask for, PDF first, then the HTML files, then the
// CSV files, days in date order (equal dates keep the library's order).
QList<Planned> plan(const ReportOptions &options, const Project &project, const ShootDay &day)
{
    const QString folder = ReportBuilder::folder(project);
    QList<ShootDay> days;
    QString pdfName;
    if (options.scope == ReportScope::project) {
        // A copy, so sorting leaves the project's own order alone.
        days = project.days;
        std::stable_sort(days.begin(), days.end(),
                         [](const ShootDay &a, const ShootDay &b) { return a.date < b.date; });
        // The name takes the current date, so a plan made after midnight names another file than
        // one made before.
        pdfName = ReportBuilder::productionBaseName(clock().now());
    } else {
        days = {day};
        pdfName = ReportBuilder::baseName(day);
    }

    QList<Planned> files;
    // A project of 3 days in every format gives 1 PDF, 3 HTML and 3 CSV files, 7 in all.
    const bool all = options.format == ReportFormat::all;
    if (options.format == ReportFormat::pdf || all) {
        files.append({QDir(folder).filePath(pdfName + QStringLiteral(".pdf")), [options, project, days] {
                          PDFReport report;
                          report.project = project;
                          report.days = days;
                          report.options = options;
                          return report.data();
                      }});
    }
    if (options.format == ReportFormat::html || all) {
        for (const ShootDay &d : days)
            files.append({ReportBuilder::dayFilePath(project, d, QStringLiteral(".html")),
                          [project, d] { return ReportBuilder::htmlBytes(project, d); }});
    }
    if (options.format == ReportFormat::csv || all) {
        for (const ShootDay &d : days)
            files.append({ReportBuilder::dayFilePath(project, d, QStringLiteral(".csv")),
                          [project, d] { return ReportBuilder::csvBytes(project, d); }});
    }
    return files;
}

} // namespace

QStringList paths(const ReportOptions &options, const Project &project, const ShootDay &day)
{
    QStringList out;
    for (const Planned &file : plan(options, project, day))
        out << file.path;
    return out;
}

QStringList exportReports(const ReportOptions &options, const Project &project, const ShootDay &day)
{
    ReportBuilder::makeFolder(ReportBuilder::folder(project));
    QStringList written;
    // Files are made and written one at a time. A ReportError ends the loop and leaves the
    // function: if the fifth file fails, the first four stay on disk, but no list is returned and
    // nothing is opened.
    for (const Planned &file : plan(options, project, day)) {
        ReportBuilder::writeFile(file.path, file.bytes());
        written << file.path;
    }
    // The first file is the PDF whenever the format includes one. A project without days asked for
    // HTML or CSV alone writes nothing, hence the empty test.
    if (options.openAfter && !written.isEmpty()) {
        // The desktop is asked from the main thread, also when the reports
        // were written on a worker.
        const QString first = written.first();
        QCoreApplication *app = QCoreApplication::instance();
        // From a worker the call is queued on the application's thread: it runs once that event
        // loop gets to it, possibly after this function has returned, so the path is captured by
        // value.
        if (!app || QThread::currentThread() == app->thread())
            fileOpener().open(first);
        else
            QMetaObject::invokeMethod(app, [first] { fileOpener().open(first); }, Qt::QueuedConnection);
    }
    return written;
}

} // namespace ravesk::ReportExporter
