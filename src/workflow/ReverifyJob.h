#pragma once

#include "workflow/FollowUpContext.h"

#include <functional>

namespace ravesk {

class JobRecord;
class WorkflowRun;

// Re-reads every copy of an offloaded card against the ASC MHL history its
// destination folder holds and against the checksums the card recorded, one
// destination after the other, each holding only its own disk at the gate.
// Each card file gets a proof for each copy (OffloadedFile::prove): the copy
// counts only where the bytes read there are the card's checksum. A copy
// that differs, is gone, cannot be read, whose history records another
// checksum, or whose disk is gone, no longer counts, and the card is to be
// reviewed while that leaves it short (CardReview). A card file the history
// does not vouch for is read on its own, so a history that lists too little,
// or none at all, never keeps a copy counted that nobody read.
namespace ReverifyJob {

// Runs on the main thread between its waits; calls `done` once the job is
// complete, failed or cancelled. Never throws.
void run(const FollowUpContext &context, WorkflowRun *run, JobRecord *job, std::function<void()> done);

} // namespace ReverifyJob
} // namespace ravesk
