#pragma once

#include "workflow/ReportWriterService.h"

namespace ravesk {

// The report writers behind the workflow's interface: ReportExporter on the
// calling thread, its errors handed on as the service's failures. Build it on
// the main thread: it loads the report fonts there, after which exports may
// run on any thread.
class ReportWriterProvider final : public ReportWriterService
{
public:
    ReportWriterProvider();

    QStringList exportReports(const ReportOptions &options, const Project &project,
                              const ShootDay &day) override;
};

} // namespace ravesk
