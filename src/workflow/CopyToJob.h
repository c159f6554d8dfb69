#pragma once

#include "engine/OffloadOutcome.h"
#include "model/CardOffload.h"
#include "model/Project.h"
#include "workflow/FollowUpContext.h"

#include <QString>

#include <functional>

namespace ravesk {

class JobRecord;
class WorkflowRun;

// Makes one more verified copy of an offloaded card in a folder the user
// chose: the card's first copy is copied, with the card's folder layout, by
// an engine of the job's own, read back and sealed; on success the folder is
// added to the card as one more destination. Every copied file must also
// carry the checksum the card recorded when it was offloaded, so a file that
// decayed on the first copy is never passed on as a further good copy.
namespace CopyToJob {

// Runs on the main thread between its waits; calls `done` once the job is
// complete, failed or cancelled. Never throws.
void run(const FollowUpContext &context, WorkflowRun *run, JobRecord *job, std::function<void()> done);

// The folder the copy goes to: `chosen` followed by the card's folder below
// the production destination that holds the card's first copy, or by the
// first copy's own folder name when no destination holds it.
QString copyFolder(const QString &firstCopy, const QString &chosen, const Project &production);

// The secured card files that `outcome` (read from the first copy) lacks, or
// whose copy there does not carry the checksum the card recorded, as French
// lines naming them.
QStringList checksumDrift(const CardOffload &card, const OffloadOutcome &outcome);

// Adds the copy folder to the card as destination k0 (the card's count before
// it): its manifests, the index on each card file whose copy verified there
// (with where it lies when not at its path), and the clips' copy counts,
// counted by distinct disk.
void recordCopy(CardOffload &card, const QString &folder, const OffloadOutcome &outcome);

} // namespace CopyToJob
} // namespace ravesk
