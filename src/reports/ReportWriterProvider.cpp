#include "reports/ReportWriterProvider.h"

#include "reports/ReportError.h"
#include "reports/ReportExporter.h"

namespace ravesk {

QStringList ReportWriterProvider::exportReports(const ReportOptions &options, const Project &project,
                                                const ShootDay &day)
{
    try {
        return ReportExporter::exportReports(options, project, day);
    } catch (const ReportError &error) {
        throw Failure(error.what());
    }
}

} // namespace ravesk
