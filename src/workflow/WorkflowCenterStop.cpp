// What a copy stopped by the end of the application leaves: the card saved
// with the files it had already secured, and the hidden temporary files of
// a copy cut short, removed when its card is cleaned or copied again; a
// sealing cut short also leaves its destinations' manifest histories half
// written, put back in order when the card is cleaned.

#include "workflow/WorkflowCenter.h"

#include "engine/ASCMHL.h"
#include "engine/OffloadEngine.h"
#include "model/ClipBuilder.h"
#include "model/LibraryStore.h"
#include "platform/Clock.h"
#include "platform/FileOps.h"
#include "workflow/AttemptDestinations.h"
#include "workflow/CardReview.h"
#include "workflow/ClipMerge.h"
#include "workflow/TaskResource.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <QPointer>

namespace ravesk {

namespace {

constexpr int namedTemporaries = 10;

// What the cleaning of one interrupted card did on its disks.
struct CardCleaning
{
    QStringList removed;                                 // the copies' temporary files
    QList<QPair<QString, ASCMHL::Repair>> histories;     // destination folder, what was done there
    std::optional<QDateTime> lastWritten;                // the newest change below the folders, read first
    QStringList away;                                    // folders not there (their disk away): still to clean
};

// The last moment anything below `folders` was written (a file, a temporary
// growing, an entry added to a folder): a copy killed without a word was
// still running then. Links are not followed.
std::optional<QDateTime> lastWrittenIn(const QStringList &folders)
{
    std::optional<QDateTime> newest;
    const auto consider = [&newest](const QFileInfo &info) {
        const QDateTime when = info.lastModified().toUTC();
        if (when.isValid() && (!newest || when > *newest))
            newest = when;
    };
    for (const QString &folder : folders) {
        const QFileInfo root(folder);
        if (!root.isDir() || root.isSymLink())
            continue;
        consider(root);
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (!info.isSymLink())
                consider(info);
        }
    }
    return newest;
}

// The journal's line for a destination whose history was put back in order
// or could not be; empty when there was nothing to do.
QString historyLine(const QString &title, const QString &folder, const ASCMHL::Repair &repair)
{
    if (!repair.changed() && repair.problem.isEmpty())
        return {};
    QStringList done;
    if (!repair.temporariesRemoved.isEmpty())
        done.append(QString::number(repair.temporariesRemoved.size())
                    + QStringLiteral(" fichier(s) temporaire(s) retiré(s) : ")
                    + repair.temporariesRemoved.join(QStringLiteral(", ")));
    if (!repair.generationsChained.isEmpty())
        done.append(QStringLiteral("génération(s) complète(s) ajoutée(s) à la chaîne : ")
                    + repair.generationsChained.join(QStringLiteral(", ")));
    if (!repair.generationsRemoved.isEmpty())
        done.append(QStringLiteral("génération(s) incomplète(s) retirée(s) : ")
                    + repair.generationsRemoved.join(QStringLiteral(", ")));
    if (repair.folderRemoved)
        done.append(QStringLiteral("dossier ascmhl resté vide retiré"));
    if (!repair.problem.isEmpty())
        done.append(repair.problem);
    return title + QStringLiteral(" : historique ASC MHL de ") + folder
           + QStringLiteral(" remis en ordre après une copie interrompue : ") + done.join(QStringLiteral(" ; "))
           + QLatin1Char('.');
}

} // namespace

void WorkflowCenter::interruptForQuit()
{
    const QDateTime now = clock().now();
    for (WorkflowRun *run : std::as_const(m_runs)) {
        const JobRecord *backup = run->backup();
        if (!backup || !isActive(backup->state()) || run->archived)
            continue;
        // What the engine had proved so far, numbered as the card numbers
        // its folders, then what earlier attempts had recorded of the files
        // it had not reached yet; those it had found changed on the card
        // keep no proof.
        OffloadOutcome soFar;
        QStringList changed;
        if (run->engine) {
            soFar.files = run->engine->securedSoFar();
            changed = run->engine->changedSoFar();
        }
        AttemptDestinations::toCard(soFar, attemptFolders(run), run->leftOut, run->request.skip);
        const std::optional<CardOffload> before = m_store->card(run->cardID);
        const QList<OffloadedFile> files =
            withEarlier(soFar.files, before ? before->files : QList<OffloadedFile>(), changed, now);
        const auto secured = std::count_if(files.cbegin(), files.cend(),
                                           [](const OffloadedFile &f) { return isSecured(f.status); });
        // A card taken up again has its files listed in its record before
        // any copy starts: the total is known even when the quit comes
        // before the engine's first progress has reached this thread. A
        // first copy knows it only from that progress.
        const std::optional<OffloadProgress> &seen = backup->snapshot();
        const bool listed = before && !before->files.isEmpty();
        const int total = std::max(seen ? seen->totalFiles : 0, listed ? int(files.size()) : 0);

        const QList<Clip> built = ClipBuilder::clips(files);
        m_store->updateCard(run->cardID, [&](CardOffload &card) {
            card.finished = now;
            if (seen && seen->totalBytes > 0)
                card.totalBytes = seen->totalBytes;
            card.fileCount = int(files.size());
            card.files = files;
            readCopyDisks(run, card);
            // The copy stopped short: clips it did not reach keep their place.
            card.clips = ClipMerge::merge(card.clips, built, false);
            card.recountClips();
            if (!card.errors.contains(LibraryStore::interruptedText()))
                card.errors.append(LibraryStore::interruptedText());
            card.status = CardStatus::interrupted;
        });
        QString text = run->title + QStringLiteral(" : interrompu par la fermeture de Ravesk ; ")
                       + QString::number(secured) + QStringLiteral(" fichier(s)");
        if (total > 0)
            text += QStringLiteral(" sur ") + QString::number(total);
        text += QStringLiteral(" déjà sécurisé(s) restent valides, le reste est à relancer.");
        log(int(LogEntry::Level::warn), text);
    }
}

QStringList WorkflowCenter::removeTemporaries(const QStringList &folders)
{
    QStringList removed;
    QSet<QString> seen;
    for (const QString &folder : folders) {
        if (folder.isEmpty() || seen.contains(folder))
            continue;
        seen.insert(folder);
        removed += OffloadEngine::removeTemporaries(folder);
    }
    return removed;
}

void WorkflowCenter::reportRemovedTemporaries(const QString &title, const QStringList &removed)
{
    if (removed.isEmpty())
        return;
    QStringList named = removed.mid(0, namedTemporaries);
    QString text = title + QStringLiteral(" : ") + QString::number(removed.size())
                   + QStringLiteral(" fichier(s) temporaire(s) d'une copie interrompue retiré(s) : ")
                   + named.join(QStringLiteral(", "));
    if (removed.size() > named.size())
        text += QStringLiteral(", …");
    text += QLatin1Char('.');
    log(int(LogEntry::Level::info), text);
}

void WorkflowCenter::recordInterruptedCards()
{
    // The application ended without a word during these cards' copies: the
    // run that showed them is gone with it, and nothing of the history
    // says so. Each is told once in the journal, and gets a row in its
    // production's history (the one it already has when an earlier attempt
    // of its copy left one), from which it can be taken up.
    QList<WorkflowRun *> restored;
    for (const QUuid &id : m_store->interruptedAtLoad()) {
        const std::optional<CardOffload> card = m_store->card(id);
        if (!card)
            continue;
        const Project production = CardReview::productionOf(*m_store, id);
        const QString title = card->roll.isEmpty() ? card->volumeName : card->roll;
        const auto secured = std::count_if(card->files.cbegin(), card->files.cend(),
                                           [](const OffloadedFile &f) { return isSecured(f.status); });
        QString text = title + QStringLiteral(" : copie interrompue, Ravesk s'est arrêté sans se fermer. ");
        if (secured == 0)
            text += QStringLiteral("Aucun fichier n'y était encore enregistré comme sécurisé");
        else
            text += QString::number(secured) + QStringLiteral(" fichier(s)")
                    + (card->fileCount > secured ? QStringLiteral(" sur ") + QString::number(card->fileCount)
                                                 : QString())
                    + QStringLiteral(" déjà sécurisé(s) restent valides");
        text += QStringLiteral(" ; « Reprendre » (Tâches ou bibliothèque) poursuit sa copie.");
        log(int(LogEntry::Level::warn), text);

        // A relaunch killed: the row its attempt saved as it began.
        bool hasRow = false;
        for (const TaskRecord &t : production.tasks) {
            if (t.cardID != id)
                continue;
            hasRow = true;
            if (std::any_of(t.jobs.cbegin(), t.jobs.cend(), [](const JobSnapshot &j) { return j.attemptStarted; }))
                m_killedRecords.insert(t.id);
        }
        if (hasRow)
            continue;
        TaskRecord r;
        r.id = QUuid::createUuid();
        r.cardID = id;
        r.title = title;
        r.sourceName = card->volumeName;
        r.sourcePath = card->sourcePath;
        r.isVolumeRoot = false;
        r.destinations = card->destinationPaths;
        r.requiredCopies = production.requiredCopies;
        r.created = card->started.value_or(clock().now());
        JobSnapshot backup;
        backup.kind = rawValue(JobKind::backup);
        backup.title = QStringLiteral("Sauvegarde (copie + vérif.)");
        for (const QString &folder : card->destinationPaths)
            backup.destinations.append(destName(QUrl::fromLocalFile(folder), production));
        // Restored as a job cut short by the end of the application.
        backup.state = rawValue(JobState::running);
        backup.started = card->started;
        backup.done = int(secured);
        backup.total = card->fileCount;
        backup.progress = card->fileCount > 0 ? double(secured) / card->fileCount : 0;
        r.jobs.append(backup);
        write(r, production.id);
        m_killedRecords.insert(r.id);
        if (!m_restoredProjects.contains(production.id))
            continue; // its history is rebuilt when it becomes current
        restored.append(restore(r, production.id));
    }
    listRestored(restored);
}

void WorkflowCenter::saveAttemptStart(WorkflowRun *run)
{
    // A first attempt is dated by the card's start; a later one's start is
    // saved in the run's row of the history as it begins, beside the
    // earlier attempts' time: killed without a word, the row is all the
    // next launch has to count it from.
    const QList<Project> &projects = m_store->library().projects;
    const auto production = std::find_if(projects.cbegin(), projects.cend(),
                                         [run](const Project &p) { return p.id == run->projectID; });
    if (production == projects.cend()
        || std::none_of(production->tasks.cbegin(), production->tasks.cend(),
                        [run](const TaskRecord &t) { return t.id == run->id; }))
        return;
    TaskRecord r = record(run);
    for (JobSnapshot &job : r.jobs)
        if (job.kind == rawValue(JobKind::backup)) {
            job.seconds = run->earlierSeconds > 0 ? std::optional<double>(run->earlierSeconds) : std::nullopt;
            job.attemptStarted = clock().now();
        }
    write(r, run->projectID);
}

void WorkflowCenter::countKilledAttempt(const QUuid &cardID, const std::optional<QDateTime> &lastWritten)
{
    // The copy killed ran from its attempt's start to at least the last
    // write found on its disks: that much joins the card's time, so that
    // "Reprendre" adds its own to it rather than the card's whole volume
    // being put over the resume's seconds. A first attempt starts with the
    // card; a later one where its row says. A write dated before that start
    // or after this launch proves nothing: it counts no time.
    if (!m_store->interruptedAtLoad().contains(cardID) || !lastWritten || *lastWritten > clock().now())
        return;
    const std::optional<CardOffload> card = m_store->card(cardID);
    if (!card)
        return;
    const Project production = CardReview::productionOf(*m_store, cardID);
    for (TaskRecord task : production.tasks) {
        if (task.cardID != cardID || !m_killedRecords.contains(task.id))
            continue;
        std::optional<double> counted;
        for (JobSnapshot &job : task.jobs) {
            if (job.kind != rawValue(JobKind::backup))
                continue;
            const std::optional<QDateTime> from = job.attemptStarted ? job.attemptStarted
                                                  : job.seconds       ? std::nullopt
                                                                      : card->started;
            job.attemptStarted.reset();
            if (!from || *lastWritten <= *from)
                continue;
            job.seconds = job.seconds.value_or(0) + from->msecsTo(*lastWritten) / 1000.0;
            counted = job.seconds;
        }
        write(task, production.id);
        if (!counted)
            continue;
        for (WorkflowRun *run : std::as_const(m_runs)) {
            JobRecord *backup = run->backup();
            if (run->id == task.id && run->archived && backup)
                backup->setMeasuredSeconds(counted);
        }
    }
}

void WorkflowCenter::cleanInterruptedCards()
{
    recordInterruptedCards();

    // The application ended while jobs wrote to these folders without a word
    // (killed, or the machine stopped): their temporary files are still on
    // the disks, and a sealing cut short left its histories half written.
    // Each card says which folders its jobs were writing to, whatever its
    // status; a card of an earlier version left running names its copies.
    QList<QPair<QUuid, QStringList>> cut;
    for (const Project &p : m_store->library().projects)
        for (const ShootDay &d : p.days)
            for (const CardOffload &c : d.cards) {
                QStringList folders = c.writingTo;
                if (folders.isEmpty() && m_store->interruptedAtLoad().contains(c.id))
                    folders = c.destinationPaths;
                folders.removeAll(QString());
                folders.removeDuplicates();
                if (!folders.isEmpty())
                    cut.append({c.id, folders});
            }
    for (const auto &[id, folders] : std::as_const(cut)) {
        const std::optional<CardOffload> card = m_store->card(id);
        if (!card)
            continue;
        const QString title = card->roll.isEmpty() ? card->volumeName : card->roll;
        // Only while no copy writes on those disks: a disk already taken is
        // left for the card's next copy, which cleans it first.
        m_gate.acquireDisks(m_disks, folders, nullptr, [this, id, title, folders](bool granted, const QSet<TaskResource> &needs,
                                                                                const QList<DiskIdentity> &) {
            if (!granted)
                return;
            m_work.run(
                this,
                [folders] {
                    CardCleaning done;
                    done.lastWritten = lastWrittenIn(folders);
                    done.removed = removeTemporaries(folders);
                    for (const QString &folder : folders) {
                        // A folder whose disk is away holds what it held:
                        // it stays the card's to clean once the disk is back.
                        if (!FileOps::isDirectory(folder)) {
                            done.away.append(folder);
                            continue;
                        }
                        done.histories.append({folder, ASCMHL::repairHistory(folder)});
                    }
                    return done;
                },
                [this, id, title, folders, needs](const WorkResult<CardCleaning> &result) {
                    m_gate.release(needs);
                    if (!result.value)
                        return;
                    // Cleaned: nothing of those jobs is left to mend there.
                    const QStringList away = result.value->away;
                    m_store->updateCard(id, [&folders, &away](CardOffload &card) {
                        for (const QString &folder : folders)
                            if (!away.contains(folder))
                                card.writingTo.removeAll(folder);
                    });
                    reportRemovedTemporaries(title, result.value->removed);
                    countKilledAttempt(id, result.value->lastWritten);
                    for (const auto &[folder, repair] : std::as_const(result.value->histories)) {
                        const QString line = historyLine(title, folder, repair);
                        if (!line.isEmpty())
                            log(int(repair.problem.isEmpty() ? LogEntry::Level::info : LogEntry::Level::warn),
                                line);
                    }
                });
        });
    }
}

} // namespace ravesk
