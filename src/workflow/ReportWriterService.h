#pragma once

#include "model/Project.h"
#include "model/ReportOptions.h"
#include "model/ShootDay.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace ravesk {

// What the workflow needs of the report writers, which sit above it: the
// reports of a day or of a whole production written into the station's
// reports folder. The application hands in the reports layer's
// implementation.
class ReportWriterService
{
public:
    // A report that could not be written; what() is the French message to
    // show as the job's error line.
    class Failure : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
        QString message() const { return QString::fromUtf8(what()); }
    };

    virtual ~ReportWriterService() = default;

    // Writes the reports `options` ask for (format, scope, content) of `day`,
    // or of every day of `project` for the production scope, and returns the
    // full paths of the written files: the PDF first, then the HTML files,
    // then the CSV files, days in date order. Opens the first file when the
    // options say so. Synchronous on the calling thread; throws Failure with
    // a French message when the folder or a file cannot be written (files
    // written before the failure stay on disk).
    virtual QStringList exportReports(const ReportOptions &options, const Project &project,
                                      const ShootDay &day) = 0;
};

// Answers with set paths, or fails with a set message, and remembers every
// request, for tests of the report job.
class FakeReportWriter final : public ReportWriterService
{
public:
    struct Request
    {
        ReportOptions options;
        Project project;
        ShootDay day;
    };

    QStringList exportReports(const ReportOptions &options, const Project &project,
                              const ShootDay &day) override
    {
        requests.append({options, project, day});
        if (failure)
            throw Failure(failure->toStdString());
        return paths;
    }

    QStringList paths;
    std::optional<QString> failure;
    QList<Request> requests;
};

} // namespace ravesk
