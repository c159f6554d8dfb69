#pragma once

#include "workflow/ReportWriterService.h"

namespace ravesk {

// The report writers behind the workflow's interface: ReportExporter on the
// calling thread, its errors handed on as the service's failures.
class ReportWriterProvider final : public ReportWriterService
{
public:
    QStringList exportReports(const ReportOptions &options, const Project &project,
                              const ShootDay &day) override;
};

} // namespace ravesk
