#pragma once

#include "workflow/FollowUpContext.h"

#include <functional>

namespace ravesk {

class JobRecord;
class WorkflowRun;

// Re-reads every copy of an offloaded card against the ASC MHL history its
// destination folder holds, one destination after the other, each holding
// only its own disk at the gate. The verdict lives in the job, the journal
// and, when something is wrong, a toast; a copy of a card file found
// different or gone no longer counts in the library, and the card is to be
// reviewed until a later check proves it again (CardReview). A copy on which
// fewer files prove identical than the card secured is wrong too, so a
// history that lists too little never passes for a check.
namespace ReverifyJob {

// Runs on the main thread between its waits; calls `done` once the job is
// complete, failed or cancelled. Never throws.
void run(const FollowUpContext &context, WorkflowRun *run, JobRecord *job, std::function<void()> done);

} // namespace ReverifyJob
} // namespace ravesk
