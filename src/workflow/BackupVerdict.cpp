#include "workflow/BackupVerdict.h"

#include "model/Fmt.h"

#include <algorithm>
#include <limits>

namespace ravesk {

namespace {

// The target folders holding verified copies of `files`.
QList<int> holders(const QList<OffloadedFile> &files)
{
    QList<int> out;
    for (const OffloadedFile &f : files)
        if (isSecured(f.status))
            for (int i : f.verifiedDestinations)
                if (i >= 0 && !out.contains(i))
                    out.append(i);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

BackupVerdict backupVerdict(const OffloadOutcome &outcome, const BackupVerdict::Facts &facts)
{
    using L = LogEntry::Level;
    BackupVerdict v;
    const qint64 fileCount = outcome.files.size();
    const double seconds = outcome.started.msecsTo(outcome.finished) / 1000.0;
    int unsecured = 0;
    for (const OffloadedFile &f : outcome.files)
        if (!isSecured(f.status))
            ++unsecured;
    const bool allSecured = unsecured == 0;
    const bool backupComplete = fileCount > 0 && allSecured;

    if (facts.hasSourceJob)
        v.source.emplace();
    if (outcome.cancelled) {
        v.backup.state = JobState::cancelled;
        if (v.source)
            v.source->state = JobState::cancelled;
    } else {
        if (backupComplete) {
            v.backup = {JobState::complete, QString::number(fileCount) + QStringLiteral(" fichiers"), false, true};
        } else {
            v.backup = {JobState::failed, QString::number(unsecured) + QStringLiteral(" en échec"), false, false};
        }
        if (v.source) {
            // The source read again matches for every file that is safe.
            bool sourceSame = true;
            for (const OffloadedFile &f : outcome.files)
                if (isSecured(f.status) && f.sourceVerified != std::optional<bool>(true))
                    sourceSame = false;
            v.source->state =
                !backupComplete ? JobState::cancelled : (sourceSame ? JobState::complete : JobState::failed);
            v.source->detail =
                sourceSame ? QStringLiteral("source relue identique") : QStringLiteral("écarts sur la source");
            v.source->finished = true;
            v.source->full = sourceSame;
        }
    }

    // Copies count by physical disk, file by file: folders on one disk are
    // lost together. When that sharing is what leaves the card short of the
    // rule, the card is to be reviewed, with the reason, rather than merely
    // short.
    CardOffload card = facts.card;
    card.files = outcome.files;
    v.copies = outcome.files.isEmpty() ? 0 : std::numeric_limits<int>::max();
    const CardOffload::Copies copies(card);
    for (const OffloadedFile &f : outcome.files)
        v.copies = std::min(v.copies, copies.of(f));
    const bool copiedWell = !outcome.cancelled && outcome.errors.isEmpty() && backupComplete;
    if (copiedWell && v.copies < facts.requiredCopies)
        v.problems += copies.diskLines(holders(outcome.files), facts.destinationNames);
    const QStringList errors = outcome.errors + v.problems;

    if (outcome.cancelled)
        v.cardStatus = CardStatus::cancelled;
    else if (!errors.isEmpty())
        v.cardStatus = fileCount > 0 ? CardStatus::incomplete : CardStatus::failed;
    else if (fileCount == 0)
        v.cardStatus = CardStatus::failed;
    else
        v.cardStatus = allSecured ? CardStatus::verified : CardStatus::incomplete;

    // Safe to format: everything copied and proved, every file on enough
    // distinct disks; the one rule every reader of the card asks again.
    const bool onlyCopiesShort = copiedWell && v.problems.isEmpty();
    card.status = v.cardStatus;
    v.safeToFormat = onlyCopiesShort && card.readyToFormat(facts.requiredCopies);

    const QString &title = facts.title;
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
    } else if (v.safeToFormat) {
        v.journal.append({L::ok,
                          title + QStringLiteral(" : ") + QString::number(fileCount) + QStringLiteral(" fichiers, ")
                              + Fmt::byteCount(outcome.totalBytes) + QStringLiteral(" en ") + Fmt::elapsed(seconds)
                              + QStringLiteral(" — prête à formater (") + QString::number(v.copies)
                              + QStringLiteral(" copies vérifiées)."),
                          QStringLiteral("Prête à formater")});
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
