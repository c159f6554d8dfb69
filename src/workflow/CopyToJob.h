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
// chose: a copy the card proves whole (or the card itself, when it is there)
// is copied, with the card's folder layout, by an engine of the job's own,
// read back and sealed; on success the folder is added to the card as one
// more destination. Every copied file must also carry the checksum the card
// recorded when it was offloaded, so a file that decayed on a copy is never
// passed on as a further good copy; and what the job read of its source
// counts as a proof of that copy, for or against it.
namespace CopyToJob {

// Runs on the main thread between its waits; calls `done` once the job is
// complete, failed or cancelled. Never throws.
void run(const FollowUpContext &context, WorkflowRun *run, JobRecord *job, std::function<void()> done);

// The folder the copy goes to: `chosen` followed by the card's folder below
// the production destination that holds the card's first copy, or by the
// first copy's own folder name when no destination holds it.
QString copyFolder(const QString &firstCopy, const QString &chosen, const Project &production);

// How the chosen folder is named in the job's title and lines: the label of
// the production's destination it is, or "<label>/<folder>" for a folder
// inside one; the folder's own name outside every destination.
QString chosenName(const QString &chosen, const Project &production);

// Adds the copy folder to the card as destination k0 (the card's count before
// it): its manifests, and for each card file the proof of its copy there
// (what was read back, held against the checksum the card recorded), with
// where it lies when not at its path. `source` is the destination the copy
// read from, or -1 for the card itself.
void recordCopy(CardOffload &card, const QString &folder, const OffloadOutcome &outcome, int source);

// Where an extra copy of the card may be read from, in the order to try
// them: each destination that proves every file the card secured, then the
// card itself (-1) when its files kept their names on the copies. The first
// one whose disk is there is read.
QList<int> sourcesOf(const CardOffload &card);

} // namespace CopyToJob
} // namespace ravesk
