#include "reports/ReportExporter.h"

#include "platform/Clock.h"
#include "platform/FileOpener.h"
#include "reports/PDFReport.h"
#include "reports/ReportBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <algorithm>

namespace ravesk::ReportExporter {

QStringList exportReports(const ReportOptions &options, const Project &project, const ShootDay &day)
{
    const QString folder = ReportBuilder::folder(project);
    ReportBuilder::makeFolder(folder);

    QList<ShootDay> days;
    QString pdfName;
    if (options.scope == ReportScope::project) {
        days = project.days;
        std::stable_sort(days.begin(), days.end(),
                         [](const ShootDay &a, const ShootDay &b) { return a.date < b.date; });
        pdfName = ReportBuilder::productionBaseName(clock().now());
    } else {
        days = {day};
        pdfName = ReportBuilder::baseName(day);
    }

    QStringList written;
    const bool all = options.format == ReportFormat::all;
    if (options.format == ReportFormat::pdf || all) {
        PDFReport report;
        report.project = project;
        report.days = days;
        report.options = options;
        const QString path = QDir(folder).filePath(pdfName + QStringLiteral(".pdf"));
        ReportBuilder::writeFile(path, report.data());
        written << path;
    }
    if (options.format == ReportFormat::html || all) {
        for (const ShootDay &d : days)
            written << ReportBuilder::writeHTML(project, d);
    }
    if (options.format == ReportFormat::csv || all) {
        for (const ShootDay &d : days)
            written << ReportBuilder::writeCSV(project, d);
    }
    if (options.openAfter && !written.isEmpty()) {
        // The desktop is asked from the main thread, also when the reports
        // were written on a worker.
        const QString first = written.first();
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            fileOpener().open(first);
        else
            QMetaObject::invokeMethod(app, [first] { fileOpener().open(first); }, Qt::QueuedConnection);
    }
    return written;
}

} // namespace ravesk::ReportExporter
