/*
 * Hands exports to ReportExporter and turns a ReportError into the service's Failure, keeping only
 * its message.
 */
#include "reports/ReportWriterProvider.h"

#include "reports/ReportError.h"
#include "reports/ReportExporter.h"
#include "reports/ReportFonts.h"

namespace ravesk {

ReportWriterProvider::ReportWriterProvider()
{
    ReportFonts::load();
}

QStringList ReportWriterProvider::exportReports(const ReportOptions &options, const Project &project,
                                                const ShootDay &day)
{
    try {
        return ReportExporter::exportReports(options, project, day);
    } catch (const ReportError &error) {
        // Only ReportError is translated here; an exception of another type reaches the caller
        // unchanged.
        throw Failure(error.what());
    }
}

} // namespace ravesk
