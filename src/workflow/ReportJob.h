#pragma once

#include "workflow/ReportWriterService.h"
#include "workflow/WorkflowCenter.h"

#include <memory>

namespace ravesk {

class LibraryStore;

// The report job of a run: the report of the current production's current
// shoot day (or of the whole production, as its options say) written through
// the report writers, the written files recorded in the job. Its options are
// the job's own report options when it has some, else the run's. Writes
// nothing into the library, adds no journal line and shows no toast.
//
// Writing the reports of a full day takes seconds (the PDF with every
// thumbnail), so the writing runs on a thread of the job's own, one report at
// a time, from copies of the production and the day taken when the job
// starts; the job's state and the follow-up pass move on the main thread
// once the files are written, exactly as if they had been written there.
namespace ReportJob {

// The options a report job of the workflow writes with: `options` (the job's
// or the run's) shaped as the production's day report was last written by
// hand, for a day report (its title and notes only for the day it was
// written of, `day`); unchanged otherwise.
ReportOptions automaticOptions(const ReportOptions &options, const Project &project, const std::optional<QUuid> &day);

} // namespace ReportJob

// Hands the report job to the workflow center, in place of the "not
// available" ending it gives report jobs without a runner. Each report job
// is set running, ends cancelled "non lancé : aucun jour" when the production
// has no shoot day, else complete with the written files (names in the
// detail, full paths as its destinations) or failed with the writer's
// message. When a card leaves the library, the day that held it has its
// report written again (when the production writes one after each card),
// and the journal says so. The writing thread is a child of `center`;
// `store` and `writer` are used for as long as the center lives.
void installReportJob(WorkflowCenter &center, LibraryStore *store, std::shared_ptr<ReportWriterService> writer);

} // namespace ravesk
