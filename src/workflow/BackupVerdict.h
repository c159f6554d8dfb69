#pragma once

#include "engine/OffloadOutcome.h"
#include "model/CardOffload.h"
#include "model/Enums.h"
#include "model/LogEntry.h"
#include "platform/SoundPlayer.h"

#include <QList>
#include <QString>

#include <optional>

namespace ravesk {

// What the end of a backup means, decided from the engine's outcome and a
// few facts about the run alone: no thread, no store, no journal. The
// workflow center applies it.
struct BackupVerdict
{
    // What the verdict needs of the run and the station.
    struct Facts
    {
        QString title;          // the run's, first word of every journal line
        int requiredCopies = 1; // the production's rule
        // The card as the backup leaves it: its target folders, the disks
        // read under each that received a verified copy, and its clips. The
        // verdict adds the outcome's files (with their proofs) and errors
        // and its own status, and counts the copies from there
        // (CardOffload::settle, readyToFormat).
        CardOffload card;
        // What the journal calls each target folder, in the card's order.
        QStringList destinationNames;
        bool hasSourceJob = false;
        bool playSounds = false;  // the station's setting, with a player present
        bool ejectWanted = false; // a volume root, ejection asked, not queued again
        // Why the library's newest save failed, while it still does: the
        // verdict cannot be kept, so it is never told as "vérifiées".
        std::optional<QString> libraryUnsaved;
        // How long the card's copy took over all its attempts; none: this
        // outcome's own time.
        std::optional<double> seconds;
        // The attempt was refused before its first file (no room, a disk
        // gone) and copied nothing: the outcome's files are the card's as
        // earlier attempts left them, and the job failed whatever they say.
        bool copiedNothing = false;
    };

    struct Job
    {
        JobState state = JobState::waiting;
        QString detail;        // left as it was when empty
        bool finished = false; // the job ends with the outcome's time
        bool full = false;     // its progress goes to 1
    };

    struct Line
    {
        LogEntry::Level level = LogEntry::Level::info;
        QString text;
        std::optional<QString> toast;
    };

    Job backup;
    std::optional<Job> source; // when the run has a source verification
    CardStatus cardStatus = CardStatus::failed;
    // Copies that count: the fewest distinct disks holding a proven copy
    // of one of the card's files (CardOffload::copies).
    int copies = 0;
    // What the card says of itself once the verdict is applied: the copy's
    // errors, then what the rule finds (copies sharing a disk, copies taken)
    // while it is short of it (CardReview::lines). Never stored: the card
    // keeps its copy's errors and its proofs.
    QStringList lines;
    bool safeToFormat = false;
    QList<Line> journal;
    // Said once the card's record is on disk, when the library could not be
    // saved as the copy ended (the line a saved library would have given).
    std::optional<Line> onceSaved;
    std::optional<Sound> sound;
    bool eject = false;
    // A cancelled backup leaves the follow-up jobs cancelled; else they run.
    bool followUps = false;
};

BackupVerdict backupVerdict(const OffloadOutcome &outcome, const BackupVerdict::Facts &facts);

} // namespace ravesk
