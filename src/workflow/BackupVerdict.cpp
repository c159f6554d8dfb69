#include "workflow/BackupVerdict.h"

#include "model/Fmt.h"
#include "workflow/CardReview.h"

namespace ravesk {

BackupVerdict backupVerdict(const OffloadOutcome &outcome, const BackupVerdict::Facts &facts)
{
    using L = LogEntry::Level;
    BackupVerdict v;
    const qint64 fileCount = outcome.files.size();
    // The card's time: every attempt of its copy, as the jobs view and the
    // reports give it.
    const double seconds = facts.seconds.value_or(outcome.started.msecsTo(outcome.finished) / 1000.0);
    int unsecured = 0;
    for (const OffloadedFile &f : outcome.files)
        if (!isSecured(f.status))
            ++unsecured;
    const bool allSecured = unsecured == 0;
    const bool backupComplete = fileCount > 0 && allSecured && !facts.copiedNothing;

    if (facts.hasSourceJob)
        v.source.emplace();
    if (outcome.cancelled) {
        // Said as what happened: the live speed it showed is over.
        v.backup.state = JobState::cancelled;
        v.backup.detail = QStringLiteral("annulé après ") + QString::number(fileCount) + QStringLiteral(" fichier(s)");
        if (v.source) {
            v.source->state = JobState::cancelled;
            v.source->detail = QStringLiteral("non terminée : copie annulée");
        }
    } else {
        if (backupComplete) {
            v.backup = {JobState::complete, QString::number(fileCount) + QStringLiteral(" fichiers"), false, true};
        } else if (unsecured > 0) {
            v.backup = {JobState::failed, QString::number(unsecured) + QStringLiteral(" en échec"), false, false};
        } else {
            // Nothing copied at all (the card read nothing, no destination
            // could be made, an attempt refused before its first file): no
            // file failed, none was copied.
            v.backup = {JobState::failed, QStringLiteral("aucun fichier copié"), false, false};
        }
        if (v.source) {
            // The source read again matches for every file that is safe, and
            // gave no other bytes for any (such a file is safe nowhere).
            bool sourceSame = true;
            for (const OffloadedFile &f : outcome.files)
                if ((isSecured(f.status) && f.sourceVerified != std::optional<bool>(true))
                    || f.sourceVerified == std::optional<bool>(false))
                    sourceSame = false;
            v.source->state = !sourceSame      ? JobState::failed
                              : !backupComplete ? JobState::cancelled
                                                : JobState::complete;
            // Stopped with the copy: it says so, not that the card read back
            // the same (it did, but only for the files that were copied).
            v.source->detail = !backupComplete && sourceSame ? QStringLiteral("non terminée : copie incomplète")
                               : sourceSame                  ? QStringLiteral("source relue identique")
                                                             : QStringLiteral("écarts sur la source");
            v.source->finished = true;
            // A bar filled only where the whole card was read again.
            v.source->full = backupComplete && sourceSame;
        }
    }

    // Copies count by physical disk, file by file, from the proofs: folders
    // on one disk are lost together, and a copy the backup could not prove
    // counts nothing. The card's status is the rule's: to be reviewed when
    // something is wrong (an error, a file not secured, copies sharing a
    // disk), verified when only destinations are lacking.
    CardOffload card = facts.card;
    card.files = outcome.files;
    card.errors = outcome.errors;
    if (outcome.cancelled)
        card.status = CardStatus::cancelled;
    else if (fileCount == 0)
        card.status = CardStatus::failed;
    else
        card.status = CardStatus::verified;
    card.settle(facts.requiredCopies);
    v.cardStatus = card.status;
    v.copies = card.copies();
    v.lines = CardReview::lines(card, facts.requiredCopies, facts.destinationNames);

    // Safe to format: everything copied and proved, every file on enough
    // distinct disks; the one rule every reader of the card asks again.
    const bool copiedWell = !outcome.cancelled && outcome.errors.isEmpty() && backupComplete;
    v.safeToFormat = copiedWell && card.readyToFormat(facts.requiredCopies);
    const bool onlyCopiesShort = copiedWell && card.status == CardStatus::verified && !v.safeToFormat;
    const QStringList &errors = v.lines;

    const QString &title = facts.title;
    const BackupVerdict::Line ready{L::ok,
                     title + QStringLiteral(" : ") + QString::number(fileCount) + QStringLiteral(" fichiers, ")
                         + Fmt::byteCount(outcome.totalBytes) + QStringLiteral(" en ") + Fmt::elapsed(seconds)
                         + QStringLiteral(" — prête à formater (") + QString::number(v.copies)
                         + QStringLiteral(" copies vérifiées)."),
                     QStringLiteral("Prête à formater")};
    if (outcome.cancelled) {
        v.journal.append(
            {L::warn,
             title + QStringLiteral(" : annulé après ") + QString::number(fileCount) + QStringLiteral(" fichier(s)."),
             std::nullopt});
    } else if (v.safeToFormat && facts.libraryUnsaved) {
        // The copies are proven on the disks, but the library that would keep
        // this verdict cannot be written: say both, and nothing "vérifiées".
        v.journal.append({L::warn,
                          title + QStringLiteral(" : ") + QString::number(fileCount) + QStringLiteral(" fichiers, ")
                              + Fmt::byteCount(outcome.totalBytes) + QStringLiteral(" en ") + Fmt::elapsed(seconds)
                              + QStringLiteral(" — ") + QString::number(v.copies)
                              + QStringLiteral(" copies faites, mais la bibliothèque n'est pas enregistrée : ")
                              + *facts.libraryUnsaved,
                          QStringLiteral("Bibliothèque non enregistrée")});
        v.onceSaved = ready;
    } else if (v.safeToFormat) {
        v.journal.append(ready);
    } else if (onlyCopiesShort) {
        v.journal.append({L::warn,
                          title + QStringLiteral(" : vérifiée, mais ") + QString::number(v.copies)
                              + QStringLiteral(" copie(s) sur ") + QString::number(facts.requiredCopies)
                              + QStringLiteral(" requises."),
                          QStringLiteral("Copies insuffisantes")});
    } else {
        v.journal.append({L::error,
                          title + QStringLiteral(" : ") + QString::number(errors.size())
                              + QStringLiteral(" erreur(s). Ne pas formater."),
                          QStringLiteral("À revoir")});
        for (const QString &e : errors.mid(0, 20))
            v.journal.append({L::error, QStringLiteral("  ") + e, std::nullopt});
    }
    for (const QString &w : outcome.warnings.mid(0, 20))
        v.journal.append({L::warn, title + QStringLiteral(" : ") + w, std::nullopt});

    if (!outcome.cancelled && facts.playSounds)
        v.sound = v.safeToFormat ? Sound::Glass : Sound::Basso;
    v.eject = v.safeToFormat && facts.ejectWanted;
    v.followUps = !outcome.cancelled;
    return v;
}

} // namespace ravesk
