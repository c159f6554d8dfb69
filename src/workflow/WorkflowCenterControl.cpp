// Follow-up jobs in order after the backup, and job control: suspend,
// resume, cancel, relaunch, and the clean-up of finished runs.

#include "workflow/WorkflowCenter.h"

#include "model/AppLog.h"
#include "model/LibraryStore.h"
#include "platform/Clock.h"
#include "platform/DiskReading.h"
#include "platform/MemoryAdvice.h"
#include "workflow/AttemptDestinations.h"
#include "workflow/CardReview.h"
#include "workflow/Confirmation.h"
#include "workflow/PathRules.h"

#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>
#include <QPointer>

#include <algorithm>

namespace ravesk {

// One follow-up pass: the run's jobs as they stood when it began, walked in
// order; each job it starts ends before the next one is looked at.
struct WorkflowCenter::Pass
{
    QPointer<WorkflowRun> run;
    QList<QPointer<JobRecord>> jobs;
    int next = 0;
    bool backupAllows = true;
    std::function<void()> done;
};

namespace {

// How long a card looked for at its own path may take to answer.
constexpr int cardReadTimeoutMs = 5000;

bool isEngineJob(const JobRecord *job)
{
    return job->kind() == JobKind::backup || job->kind() == JobKind::sourceVerify;
}

} // namespace

void WorkflowCenter::setEngineFlags(WorkflowRun *run, std::optional<bool> cancelled, std::optional<bool> suspended)
{
    // The engine takes its own lock for each flag; a cancellation also lifts
    // a suspension, so a paused engine stops instead of staying paused.
    const std::shared_ptr<OffloadEngine> engine = run->engine;
    if (!engine)
        return;
    if (cancelled && *cancelled)
        engine->cancel();
    if (suspended)
        engine->setSuspended(*suspended);
}

void WorkflowCenter::runFollowUps(WorkflowRun *run, std::function<void()> done)
{
    auto pass = std::make_shared<Pass>();
    pass->run = run;
    pass->done = std::move(done);
    if (run) {
        const JobRecord *backup = run->backup();
        pass->backupAllows = !backup || backup->state() == JobState::complete;
        for (JobRecord *job : run->jobs())
            pass->jobs.append(job);
    }
    stepPass(pass);
}

void WorkflowCenter::stepPass(const std::shared_ptr<Pass> &pass)
{
    while (pass->run && pass->next < pass->jobs.size()) {
        JobRecord *job = pass->jobs.at(pass->next++);
        // A job another pass has started is passed over: it may show the
        // waiting state while it waits at the gate.
        if (!job || job->state() != JobState::waiting || isEngineJob(job) || m_jobsInFlight.contains(job->id()))
            continue;
        const JobKind kind = job->kind();
        if ((kind == JobKind::metadata || kind == JobKind::transcode) && !pass->backupAllows) {
            job->setState(JobState::cancelled);
            job->setDetail(QStringLiteral("non lancé : sauvegarde incomplète"));
            continue;
        }
        const QUuid id = job->id();
        m_jobsInFlight.insert(id);
        QPointer<WorkflowCenter> self(this);
        runFollowUp(pass->run, job, [self, pass, id] {
            if (!self)
                return;
            self->m_jobsInFlight.remove(id);
            // Continue from the event loop so that a job ending at once does
            // not deepen the stack.
            QTimer::singleShot(0, self, [self, pass] {
                if (self)
                    self->stepPass(pass);
            });
        });
        return;
    }
    // The card's passing memory (its copy's, its readings', its thumbnails',
    // the encoding of the save that holds them) lies free in the workers'
    // arenas once that save has landed: given back then, the station's
    // memory over a day grows with its library only.
    m_store->onceSaved(this, [] { QThreadPool::globalInstance()->start([] { MemoryAdvice::giveFreePagesBack(); }); });
    if (pass->done) {
        auto done = std::move(pass->done);
        pass->done = nullptr;
        done();
    }
}

void WorkflowCenter::runFollowUp(WorkflowRun *run, JobRecord *job, std::function<void()> done)
{
    const FollowUpRunner runner = m_followUps.value(job->kind());
    if (runner) {
        runner(run, job, std::move(done));
        return;
    }
    // The job of this kind is not part of this build: it ends at once so that
    // the run still finishes and nothing waits for it.
    skip(job, QStringLiteral("non disponible dans cette version"));
    done();
}

void WorkflowCenter::skip(JobRecord *job, const QString &reason)
{
    if (!job)
        return;
    job->setState(JobState::cancelled);
    job->setDetail(QStringLiteral("non lancé : ") + reason);
}

void WorkflowCenter::suspend(WorkflowRun *run, JobRecord *job)
{
    if (!run || !job)
        return;
    if (isEngineJob(job))
        setEngineFlags(run, std::nullopt, true);
    else
        job->suspendRequested = true;
    log(int(LogEntry::Level::info), run->title + QStringLiteral(" · ") + job->title()
                                        + QStringLiteral(" : suspension demandée (après le fichier en cours)."));
}

void WorkflowCenter::resume(WorkflowRun *run, JobRecord *job)
{
    if (!run || !job)
        return;
    if (isEngineJob(job))
        setEngineFlags(run, std::nullopt, false);
    else
        job->suspendRequested = false;
}

void WorkflowCenter::abort(WorkflowRun *run, JobRecord *job)
{
    if (!run || !job)
        return;
    if (isEngineJob(job)) {
        if (JobRecord *backup = run->backup())
            backup->cancelRequested = true; // a backup still at the gate gives up
        setEngineFlags(run, true, false);
        cancelBackup(run);
    } else {
        job->cancelRequested = true;
    }
    log(int(LogEntry::Level::warn), run->title + QStringLiteral(" · ") + job->title()
                                        + QStringLiteral(" : annulation demandée."));
}

void WorkflowCenter::requeue(WorkflowRun *run, JobRecord *job)
{
    if (!run || !job || isActive(job->state()))
        return;
    // A run rebuilt from the history has no request, engine or card to go
    // back to: relaunching one of its jobs would copy with made-up settings.
    if (run->archived)
        return;
    if (!isEngineJob(job)) {
        job->cancelRequested = false;
        job->suspendRequested = false;
        job->setErrors({});
        job->setProgress(0);
        job->setState(JobState::waiting);
        QPointer<WorkflowRun> runGuard(run);
        QTimer::singleShot(0, this, [this, runGuard] {
            if (runGuard)
                runFollowUps(runGuard);
        });
        return;
    }

    relaunchCopy(run, QStringLiteral("relance"));
}

bool WorkflowCenter::relaunchCopy(WorkflowRun *run, const QString &what, const QList<int> &without)
{
    // What the card knows now, not what the run's last attempt said: a
    // re-verification or an extra copy may have proven or taken copies
    // since. The engine trusts a secured record only once it has read its
    // copies again, and knows from every record which copies at the files'
    // paths are its own.
    // An ended run keeps no list of its own (forgetFileLists).
    QList<OffloadedFile> skipList;
    if (const std::optional<CardOffload> card = m_store->card(run->cardID))
        skipList = card->files;
    // The destinations as the production has them now: a folder switched off
    // since (a dead or full disk) is left out of this attempt, and what it
    // holds keeps its proofs.
    QList<int> leftOut;
    QStringList offNames;
    for (const auto &[index, name] : switchedOff(run)) {
        leftOut.append(index);
        offNames.append(name);
    }
    // Those the operator chose to go on without (a disk gone, unticked).
    const Project production = CardReview::productionOf(*m_store, run->cardID);
    for (int index : without)
        if (index >= 0 && index < run->request.destinations.size() && !leftOut.contains(index)) {
            leftOut.append(index);
            offNames.append(destName(QUrl::fromLocalFile(run->request.destinations.at(index)), production)
                            + QStringLiteral(" (écartée)"));
        }
    std::sort(leftOut.begin(), leftOut.end());
    if (!run->request.destinations.isEmpty() && leftOut.size() >= run->request.destinations.size()) {
        log(int(LogEntry::Level::error),
            run->title + QStringLiteral(" : relance impossible, aucune de ses destinations n'est active dans la "
                                        "production (")
                + offNames.join(QStringLiteral(", ")) + QStringLiteral(")."),
            QStringLiteral("Relance impossible"));
        return false;
    }
    run->leftOut = leftOut;
    run->request.skip = skipList;
    // The card's own folders, its record whole: the engine reads the card
    // in hand against it first (another card is refused as the station
    // refuses it), and takes what lies at the card's paths there for the
    // card's, but for the files other cards' records hold in those folders.
    run->request.takesUpCard = true;
    run->request.othersFiles = othersFilesIn(run->request.destinations, run->cardID);
    run->request.leftBefore =
        skipList.isEmpty() ? leftBeforeIn(run->request.destinations, run->cardID) : QList<CardReading::Left>{};
    run->engine = std::make_shared<OffloadEngine>();
    run->setOutcome(std::nullopt);
    m_store->updateCard(run->cardID, [](CardOffload &card) { card.status = CardStatus::running; });
    JobRecord *backup = run->backup();
    // Under way from now on, waiting for its disks: the run is active while
    // its card reads "running", never ended with the state of the attempt
    // before.
    if (backup)
        backup->setState(JobState::waiting);
    // The follow-ups the copy left undone have their turn; so do the reports
    // written from the verdict this relaunch replaces: the day's report on
    // disk follows the card's last verdict, not the one of the failure.
    // Each starts over: a report's full bar would count in the run's share
    // while nothing of it is written yet. The card's re-read keeps its own,
    // the share of the card already read again.
    for (JobRecord *other : run->jobs())
        if (other != backup
            && (other->state() == JobState::failed || other->state() == JobState::cancelled
                || other->kind() == JobKind::report)) {
            other->setState(JobState::waiting);
            if (other->kind() != JobKind::sourceVerify)
                other->setProgress(0);
        }
    // What it kept and what it copied again is said once the engine has
    // read the card again (relaunchLine).
    run->relaunched = WorkflowRun::Relaunch{
        what, offNames.isEmpty() ? QString() : QStringLiteral(" ; laissée(s) de côté : ") + offNames.join(QStringLiteral(", "))};
    log(int(LogEntry::Level::info),
        run->title + QStringLiteral(" : ") + what + QStringLiteral(" de la copie") + run->relaunched->leftOut + u'.');
    launchBackup(run);
    return true;
}

void WorkflowCenter::eachOtherIn(const QStringList &folders, const QUuid &cardID,
                                 const std::function<void(const CardOffload &, const QList<int> &)> &each) const
{
    QSet<QString> mine;
    for (const QString &f : folders)
        mine.insert(PathRules::standardized(f));
    for (const CardOffload &other : m_store->allCards()) {
        if (other.id == cardID)
            continue;
        QList<int> shared;
        for (int k = 0; k < other.destinationPaths.size(); ++k)
            if (mine.contains(PathRules::standardized(other.destinationPaths.at(k))))
                shared.append(k);
        if (!shared.isEmpty())
            each(other, shared);
    }
}

QSet<QString> WorkflowCenter::othersFilesIn(const QStringList &folders, const QUuid &cardID) const
{
    QSet<QString> out;
    eachOtherIn(folders, cardID, [&](const CardOffload &other, const QList<int> &shared) {
        for (const OffloadedFile &f : other.files)
            for (int k : shared)
                out.insert(f.pathOn(k));
    });
    return out;
}

QList<CardReading::Left> WorkflowCenter::leftBeforeIn(const QStringList &folders, const QUuid &cardID) const
{
    QList<CardReading::Left> out;
    const std::optional<CardOffload> card = m_store->card(cardID);
    if (!card)
        return out;
    // A folder holds one card: another record of the card's name there is
    // the card offloaded before (a second record of its roll), whose
    // checksums were read from the card's bytes.
    eachOtherIn(folders, cardID, [&](const CardOffload &other, const QList<int> &) {
        if (other.volumeName != card->volumeName)
            return;
        for (const OffloadedFile &f : other.files)
            if (!f.hash.isEmpty())
                out.append({CardReading::pathOnCard(f), f.size, hashFormatOf(other.algorithm), f.hash});
    });
    return out;
}

namespace {

// "A", "A et B", "A, B et C".
QString namesText(const QStringList &names)
{
    if (names.size() < 2)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" et ") + names.last();
}

} // namespace

void WorkflowCenter::relaunchWithout(WorkflowRun *run, const QList<int> &without)
{
    if (!canRelaunch(run))
        return;
    relaunchCopy(run, QStringLiteral("relance"), without);
}

QStringList WorkflowCenter::unreachableNames(const WorkflowRun *run) const
{
    QStringList out;
    if (!run)
        return out;
    const Project production = CardReview::productionOf(*m_store, run->cardID);
    for (int index : run->unreachable)
        if (index >= 0 && index < run->request.destinations.size())
            out.append(destName(QUrl::fromLocalFile(run->request.destinations.at(index)), production));
    return out;
}

QStringList WorkflowCenter::reachableNames(const WorkflowRun *run) const
{
    QStringList out;
    if (!run)
        return out;
    const Project production = CardReview::productionOf(*m_store, run->cardID);
    QList<int> off = run->unreachable;
    for (const auto &[index, name] : switchedOff(run))
        off.append(index);
    for (int index = 0; index < run->request.destinations.size(); ++index)
        if (!off.contains(index))
            out.append(destName(QUrl::fromLocalFile(run->request.destinations.at(index)), production));
    return out;
}

QString WorkflowCenter::withoutLabel(const QString &verb, const QStringList &names)
{
    return verb + QStringLiteral(" sans ") + namesText(names);
}

QString WorkflowCenter::withoutLine(const QStringList &leftOut, const QStringList &others, int requiredCopies)
{
    const bool one = leftOut.size() == 1;
    QString text = namesText(leftOut) + (one ? QStringLiteral(" ne répond pas") : QStringLiteral(" ne répondent pas"))
                   + QStringLiteral(" : « ") + withoutLabel(QStringLiteral("Relancer"), leftOut)
                   + QStringLiteral(" » poursuit la copie sans ") + (one ? QStringLiteral("ce disque") : QStringLiteral("ces disques"));
    if (others.isEmpty())
        return text + QStringLiteral(", mais il n'en reste aucun autre.");
    text += QStringLiteral(", sur ") + namesText(others) + QStringLiteral(". ");
    if (others.size() < requiredCopies)
        return text + QStringLiteral("La carte demande ") + QString::number(requiredCopies)
               + QStringLiteral(" copies : avec ") + QString::number(others.size())
               + QStringLiteral(" disque(s), elle restera à revoir.");
    return text + QStringLiteral("La carte n'est prête à formater qu'avec ses ") + QString::number(requiredCopies)
           + QStringLiteral(" copies vérifiées sur ") + (others.size() == 1 ? QStringLiteral("ce disque.") : QStringLiteral("ces disques."));
}

bool WorkflowCenter::canRelaunch(const WorkflowRun *run) const
{
    if (!run || run->archived || run->isActive() || !run->backup())
        return false;
    const std::optional<CardOffload> card = m_store->card(run->cardID);
    return card && card->status != CardStatus::running
           && !card->readyToFormat(CardReview::requiredCopiesFor(*m_store, run->cardID));
}

bool WorkflowCenter::canTakeUp(const QUuid &cardID) const
{
    const std::optional<CardOffload> card = m_store->card(cardID);
    if (!card || card->destinationPaths.isEmpty() || card->status == CardStatus::running
        || card->readyToFormat(CardReview::requiredCopiesFor(*m_store, cardID)))
        return false;
    // A card copying now, or a card whose copy another job holds, waits.
    for (const WorkflowRun *run : m_runs)
        if (run->cardID == cardID && run->isActive())
            return false;
    return true;
}

void WorkflowCenter::takeUpWhereItWas(const QUuid &cardID)
{
    const std::optional<CardOffload> card = m_store->card(cardID);
    if (!card || !canTakeUp(cardID))
        return;
    std::optional<SourceItem> found = m_findSource ? m_findSource(*card) : std::nullopt;
    if (found || card->sourcePath.isEmpty()) {
        takeUp(cardID, found);
        return;
    }
    // The card at its own path, while it is there: asked of its disk, which
    // may not answer (a card that fails, a share gone).
    const QString folder = card->sourcePath;
    const QString name = card->volumeName;
    DiskReading::run<bool>(
        this, m_disks ? m_disks->laneOf(folder) : DiskReading::laneOf(folder),
        [folder] { return QFileInfo(folder).isDir(); },
        [this, cardID, folder, name](bool there) {
            std::optional<SourceItem> source;
            if (there) {
                SourceItem item;
                item.url = QUrl::fromLocalFile(folder);
                item.name = name;
                source = item;
            }
            takeUp(cardID, source);
        },
        cardReadTimeoutMs, [] { return false; });
}

WorkflowRun *WorkflowCenter::takeUp(const QUuid &cardID, const std::optional<SourceItem> &given,
                                    const QList<QUuid> &without)
{
    if (!canTakeUp(cardID))
        return nullptr;
    const CardOffload card = *m_store->card(cardID);
    std::optional<SourceItem> source = given;
    if (!source && m_findSource)
        source = m_findSource(card);
    if (!source) {
        log(int(LogEntry::Level::warn),
            card.roll + QStringLiteral(" : insérez la carte « ") + card.volumeName
                + QStringLiteral(" » pour reprendre sa copie."),
            QStringLiteral("Carte absente"));
        return nullptr;
    }

    // This session's run of the card, else the one rebuilt from its history
    // (the newest), else a new one: one row for one card.
    WorkflowRun *run = nullptr;
    for (WorkflowRun *r : std::as_const(m_runs))
        if (r->cardID == cardID && r->backup() && !r->archived) {
            run = r;
            break;
        }
    if (!run)
        for (WorkflowRun *r : std::as_const(m_runs))
            if (r->cardID == cardID && r->backup()) {
                run = r;
                break;
            }

    // Copied as the card was begun: its folders, its checksum; the rest from
    // its production as it is now.
    const Project production = CardReview::productionOf(*m_store, cardID);
    const bool fresh = !run || run->archived;
    if (fresh) {
        OffloadRequest request = requestFor(production, source->url, card.camera, card.roll);
        request.algorithm = card.algorithm;
        for (const QString &folder : card.destinationPaths) {
            request.destinations.append(folder);
            QString root;
            for (const DestinationConfig &d : production.destinations)
                if (!d.path.isEmpty() && PathRules::isSameOrInside(folder, d.path))
                    root = PathRules::standardized(d.path);
            request.destinationRoots.append(root);
        }
        const bool adopted = run != nullptr;
        if (!run) {
            run = new WorkflowRun;
            run->created = clock().now();
        }
        run->archived = false;
        run->projectID = production.id;
        run->cardID = cardID;
        run->title = card.roll;
        run->sourceName = source->name.isEmpty() ? card.volumeName : source->name;
        run->destinations.clear();
        for (const QString &folder : card.destinationPaths)
            run->destinations.append(QUrl::fromLocalFile(folder));
        run->requiredCopies = production.requiredCopies;
        run->options = production.workflow;
        run->request = request;
        run->setEjected(false);
        if (!adopted) {
            QStringList names;
            for (const QUrl &folder : std::as_const(run->destinations))
                names.append(destName(folder, production));
            addOffloadJobs(run, production, names);
            addRun(run, true);
        }
    }
    run->source = source->url;
    run->isVolumeRoot = source->isVolumeRoot;
    run->request.sourceRoot = source->url.toLocalFile();
    m_store->updateCard(cardID, [&](CardOffload &c) { c.sourcePath = source->url.toLocalFile(); });
    // The card's folders on the destinations left out by the operator.
    QList<int> leftOut;
    for (int k = 0; k < run->request.destinations.size(); ++k) {
        const QString folder = run->request.destinations.at(k);
        for (const DestinationConfig &d : production.destinations)
            if (without.contains(d.id) && !d.path.isEmpty() && PathRules::isSameOrInside(folder, d.path))
                leftOut.append(k);
    }
    if (!relaunchCopy(run, QStringLiteral("reprise"), leftOut))
        return nullptr;
    Q_EMIT runStateChanged(run);
    return run;
}

QList<int> WorkflowCenter::attemptFolders(const WorkflowRun *run)
{
    return AttemptDestinations::kept(int(run->request.destinations.size()), run->leftOut);
}

QString WorkflowCenter::relaunchLine(const QString &title, const WorkflowRun::Relaunch &how,
                                     const OffloadOutcome &outcome)
{
    // Only the files found on the card as they were secured count as kept;
    // one changed on the card since was copied again.
    return title + QStringLiteral(" : ") + how.what + QStringLiteral(" après ")
           + QString::number(outcome.skippedFiles) + QStringLiteral(" fichier(s) déjà sécurisé(s)")
           + (outcome.copiedAgainChanged > 0
                  ? QStringLiteral(" ; ") + QString::number(outcome.copiedAgainChanged)
                        + QStringLiteral(" copié(s) à nouveau, modifié(s) sur la carte depuis")
                  : QString())
           + how.leftOut + u'.';
}

QList<std::pair<int, QString>> WorkflowCenter::switchedOff(const WorkflowRun *run) const
{
    const Project production = CardReview::productionOf(*m_store, run->cardID);
    QList<std::pair<int, QString>> out;
    for (int k = 0; k < run->request.destinations.size(); ++k) {
        const QString folder = run->request.destinations.at(k);
        const QString root = run->request.destinationRoots.value(k);
        // The production's destination the folder was made in: by the root
        // the copy began with, else the one holding the folder.
        const DestinationConfig *holder = nullptr;
        for (const DestinationConfig &d : production.destinations)
            if (!d.path.isEmpty() && !root.isEmpty() && PathRules::standardized(d.path) == root)
                holder = &d;
        if (!holder)
            for (const DestinationConfig &d : production.destinations)
                if (!d.path.isEmpty() && PathRules::isSameOrInside(folder, d.path))
                    holder = &d;
        // A folder the production no longer knows stays: nothing says its
        // disk is unwanted.
        if (holder && !holder->enabled)
            out.append({k, destName(QUrl::fromLocalFile(folder), production) + QStringLiteral(" (désactivée)")});
    }
    return out;
}

void WorkflowCenter::suspendAll()
{
    for (WorkflowRun *run : std::as_const(m_runs)) {
        if (!run->isActive())
            continue;
        for (JobRecord *job : run->jobs())
            if (job->state() == JobState::running)
                suspend(run, job);
    }
}

void WorkflowCenter::resumeAll()
{
    for (WorkflowRun *run : std::as_const(m_runs))
        for (JobRecord *job : run->jobs())
            if (job->state() == JobState::suspended)
                resume(run, job);
}

void WorkflowCenter::markAllRead()
{
    bool changed = false;
    for (WorkflowRun *run : std::as_const(m_runs)) {
        changed = changed || run->unread();
        run->setUnread(false);
    }
    if (changed)
        Q_EMIT unreadCountChanged();
}

int WorkflowCenter::unreadCount() const
{
    int n = 0;
    for (const WorkflowRun *run : m_runs)
        if (run->unread())
            ++n;
    return n;
}

QList<WorkflowRun *> WorkflowCenter::visibleRuns() const
{
    const QUuid current = m_store->project().id;
    QList<WorkflowRun *> out;
    for (WorkflowRun *run : m_runs)
        if (run->projectID == current || run->isActive())
            out.append(run);
    return out;
}

void WorkflowCenter::confirmRemove(const QString &title, const std::function<bool(const WorkflowRun *)> &predicate)
{
    const QUuid current = m_store->project().id;
    QSet<QUuid> ids;
    for (const WorkflowRun *run : std::as_const(m_runs))
        if (!run->isActive() && run->projectID == current && predicate(run))
            ids.insert(run->id);
    if (ids.isEmpty()) {
        log(int(LogEntry::Level::info), QStringLiteral("Rien à nettoyer."), QStringLiteral("Tâches"));
        return;
    }
    if (!m_confirmation)
        return; // nobody to ask: nothing is removed without a yes
    Confirmation::Question q;
    q.title = title;
    q.text = QString::number(ids.size())
             + QStringLiteral(" tâche(s) retirée(s) de la liste et de la production. Les cartes, les fichiers, "
                              "les MHL et les rapports ne sont pas touchés.");
    q.acceptLabel = QStringLiteral("Retirer");
    q.cancelLabel = QStringLiteral("Annuler");
    QPointer<WorkflowCenter> self(this);
    m_confirmation->ask(q, [self, ids](bool accepted) {
        if (!self || !accepted)
            return;
        for (int i = int(self->m_runs.size()) - 1; i >= 0; --i) {
            WorkflowRun *run = self->m_runs.at(i);
            if (ids.contains(run->id)) {
                self->m_runs.removeAt(i);
                Q_EMIT self->runRemoved(run);
                run->deleteLater();
            }
        }
        Project p = self->m_store->project();
        p.tasks.removeIf([&ids](const TaskRecord &r) { return ids.contains(r.id); });
        self->m_store->setProject(p);
        self->log(int(LogEntry::Level::info),
                  QString::number(ids.size()) + QStringLiteral(" tâche(s) retirée(s) de l'historique."));
    });
}

void WorkflowCenter::confirmClearHistory()
{
    confirmRemove(QStringLiteral("Effacer tout l'historique des tâches de « ") + m_store->project().name
                      + QStringLiteral(" » ?"),
                  [](const WorkflowRun *) { return true; });
}

} // namespace ravesk
