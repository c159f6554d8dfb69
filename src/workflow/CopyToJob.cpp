#include "workflow/CopyToJob.h"

#include "model/AppLog.h"
#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/Poste.h"
#include "engine/OffloadEngine.h"
#include "platform/Clock.h"
#include "platform/DiskReading.h"
#include "workflow/CardReview.h"
#include "workflow/JobRecord.h"
#include "workflow/PathRules.h"
#include "workflow/WorkflowRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <mutex>

namespace ravesk::CopyToJob {

namespace {

// How long the disks under a card's copies may take to answer once an extra
// copy is done.
constexpr int diskReadTimeoutMs = 5000;

// The engine's reports wait here for the main thread, which takes the newest
// one; a slow main thread skips reports instead of queueing them.
struct ProgressBox
{
    std::mutex mutex;
    std::optional<OffloadProgress> latest;
    bool posted = false;
};

QHash<QString, const OffloadedFile *> byPath(const QList<OffloadedFile> &files)
{
    QHash<QString, const OffloadedFile *> index;
    for (const OffloadedFile &f : files)
        if (!index.contains(f.relativePath))
            index.insert(f.relativePath, &f);
    return index;
}

void apply(JobRecord *job, const OffloadProgress &p)
{
    const JobRecord::Batch batch(job);
    job->setTotal(p.totalFiles);
    job->setDone(p.doneFiles);
    qint64 work = p.sourceBytesDone;
    for (qint64 v : p.verifiedBytes)
        work += v;
    job->sample(work);
    const double total = double(p.totalBytes);
    const double verified = total < 1 || p.verifiedBytes.isEmpty() ? 0 : double(p.verifiedBytes.first()) / total;
    const double read = total < 1 ? 0 : double(p.sourceBytesDone) / total;
    job->setProgress(std::min(1.0, (verified + read) / 2));
    job->setDetail(Fmt::speed(p.bytesPerSecond));
}

OffloadRequest requestFor(const CardOffload &card, const Project &production, const QString &source,
                          const QString &folder, const QString &chosen)
{
    OffloadRequest r;
    r.sourceRoot = source;
    r.destinations = {folder};
    // The folder chosen is never made, only the card's folders below it: a
    // disk that is gone must not be replaced by a folder on the system disk.
    r.destinationRoots = {chosen};
    r.algorithm = card.algorithm;
    r.verifyMode = VerifyMode::readBack;
    r.verifySource = false;
    r.writeMHL = true;
    r.conflict = ConflictPolicy::keepBoth;
    r.roll = card.roll;
    r.camera = card.camera;
    r.ignore = Poste::ignorePatterns();
    r.ignore.append(QStringLiteral("ascmhl"));
    r.bufferSize = stationBufferBytes();
    r.creator.author = production.ditName;
    r.creator.email = production.ditEmail;
    r.creator.phone = production.ditPhone;
    r.creator.location = production.location;
    r.creator.role = QStringLiteral("DIT");
    r.creator.comment = production.name + QStringLiteral(" — ") + card.roll + QStringLiteral(" — copie supplémentaire");
    return r;
}

void log(const FollowUpContext &context, LogEntry::Level level, const QString &text, const QString &toast)
{
    if (context.log)
        context.log->add(level, text, toast);
}

// What the card's copies lie on once the new copy is proven: the new folder
// and the first copy (read through and matched by this copy) on the disks
// read now; every other copy keeps its record, brought to this reading when
// the disk under its folder now is positively the drive it was recorded on.
void placeCopies(CardOffload &card, int added, const QList<DiskIdentity> &now)
{
    card.setDiskOf(added, now.value(0));
    card.setDiskOf(0, now.value(1));
    for (int i = 1; i < added; ++i) {
        const DiskIdentity &read = now.value(i + 1);
        if (sameDrives(card.diskOf(i), read))
            card.setDiskOf(i, read);
    }
}

// The copy `added` lies with another: why, for the journal and the job.
std::optional<DiskComparison> sharedWith(const CardOffload &card, int added)
{
    for (int i = 0; i < added; ++i) {
        const DiskComparison c = compareDisks(card.diskOf(added), card.diskOf(i));
        if (!c.apart())
            return c;
    }
    return std::nullopt;
}

void finishJob(const FollowUpContext &context, const QPointer<JobRecord> &job, const QUuid &cardID,
               const QString &chosenName, const QString &folder, const OffloadOutcome &outcome,
               const QList<DiskIdentity> &now)
{
    if (!job)
        return;
    job->setFinished(outcome.finished);
    job->setErrors(outcome.errors);
    if (outcome.cancelled) {
        job->setState(JobState::cancelled);
        return;
    }
    const std::optional<CardOffload> card = context.store ? context.store->card(cardID) : std::nullopt;
    // An engine that refused to start read nothing: no file is to blame.
    const QStringList drift = card && !outcome.files.isEmpty() ? checksumDrift(*card, outcome) : QStringList();
    int failed = int(drift.size());
    for (const OffloadedFile &f : outcome.files)
        if (f.status == FileStatus::mismatch || f.status == FileStatus::failed)
            ++failed;
    const bool success = card && outcome.errors.isEmpty() && !outcome.files.isEmpty() && outcome.allVerified()
                         && drift.isEmpty();
    if (success) {
        const int required = CardReview::requiredCopiesFor(*context.store, cardID);
        bool gained = false;
        int most = 0;
        std::optional<DiskComparison> shared;
        context.store->updateCard(cardID, [&](CardOffload &c) {
            QList<int> before;
            for (const OffloadedFile &f : std::as_const(c.files))
                before.append(c.copiesOf(f));
            const int added = int(c.destinationPaths.size());
            placeCopies(c, added, now);
            recordCopy(c, folder, outcome);
            shared = sharedWith(c, added);
            for (qsizetype i = 0; i < c.files.size(); ++i) {
                const int now = c.copiesOf(c.files.at(i));
                gained = gained || now > before.value(i);
                most = std::max(most, now);
            }
            CardReview::clearReverifyLinesIfReady(c, required);
        });
        const JobRecord::Batch batch(job);
        job->setState(JobState::complete);
        job->setProgress(1.0);
        const QString files = QString::number(outcome.files.size()) + QStringLiteral(" fichiers · ");
        if (gained) {
            job->setDetail(files + QStringLiteral("copie ") + QString::number(most) + QStringLiteral(" ajoutée"));
            log(context, LogEntry::Level::ok,
                card->roll + QStringLiteral(" : copie supplémentaire vérifiée sur ") + chosenName + QStringLiteral("."),
                QStringLiteral("Copie ajoutée"));
        } else if (shared && shared->relation == DiskComparison::Relation::undecided) {
            // Copies count by disk told apart: one the station cannot tell
            // from a disk that already holds the card may be lost with it.
            job->setDetail(files + QStringLiteral("copie faite, mais ") + shared->why + QStringLiteral(" : ")
                           + QString::number(most) + QStringLiteral(" copie(s), pas une de plus"));
            log(context, LogEntry::Level::warn,
                card->roll + QStringLiteral(" : copie supplémentaire vérifiée, mais ")
                    + undecidedDiskLine(chosenName, shared->why) + QLatin1Char('.'),
                QStringLiteral("Disque non distinct"));
        } else {
            // Copies count by disk: one more folder on a disk that already
            // holds the card is lost with it.
            job->setDetail(files + QStringLiteral("copie faite sur un disque qui en porte déjà une : ")
                           + QString::number(most) + QStringLiteral(" copie(s), pas une de plus"));
            log(context, LogEntry::Level::warn,
                card->roll + QStringLiteral(" : copie supplémentaire vérifiée sur ") + chosenName
                    + QStringLiteral(", mais ce disque porte déjà une copie de la carte : elle ne compte pas en plus."),
                QStringLiteral("Même disque"));
        }
        return;
    }
    const QString detail = QString::number(failed) + QStringLiteral(" fichier(s) en échec : copie non ajoutée");
    {
        const JobRecord::Batch batch(job);
        job->setErrors(outcome.errors + drift);
        job->setState(JobState::failed);
        job->setDetail(detail);
    }
    const QString roll = card ? card->roll : QString();
    log(context, LogEntry::Level::error, roll + QStringLiteral(" · copie supplémentaire : ") + detail,
        QStringLiteral("Copie"));
}

void startCopy(const FollowUpContext &context, const QPointer<JobRecord> &job, const CardOffload &card,
               const QString &source, const QString &folder, const QString &chosen,
               const QSet<TaskResource> &needs, std::function<void()> done)
{
    {
        const JobRecord::Batch batch(job);
        job->setState(JobState::running);
        job->setStarted(clock().now());
        job->setDestinations({folder});
    }
    const Project production = context.store->project();
    const OffloadRequest request = requestFor(card, production, source, folder, chosen);
    const QString chosenName = QFileInfo(chosen).fileName();
    auto engine = std::make_shared<OffloadEngine>();
    auto box = std::make_shared<ProgressBox>();

    // The job controls only raise the job's flag; this engine is the job's
    // own, so the flag is carried to it from here.
    auto passCancel = [job, engine] {
        if (job && job->cancelRequested)
            engine->cancel();
    };
    auto *watch = new QTimer(job);
    watch->setInterval(std::max(10, context.pollMs));
    QObject::connect(watch, &QTimer::timeout, watch, passCancel);
    watch->start();
    passCancel();

    auto deliver = std::make_shared<std::function<void()>>();
    *deliver = [box, job] {
        std::optional<OffloadProgress> newest;
        {
            std::lock_guard<std::mutex> lock(box->mutex);
            newest.swap(box->latest);
            box->posted = false;
        }
        if (newest && job && job->state() == JobState::running)
            apply(job, *newest);
    };
    OffloadEngine::ProgressFunction progress = [box, deliver](const OffloadProgress &p) {
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(box->mutex);
            box->latest = p;
            if (!box->posted)
                post = box->posted = true;
        }
        if (post)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [deliver] { (*deliver)(); },
                                      Qt::QueuedConnection);
    };

    const QUuid cardID = card.id;
    // The disks under the new folder, the first copy and the others, read
    // together off the main thread once the copy is done; one that does not
    // answer leaves its copy's record as it was.
    const QStringList placed = QStringList{folder} + card.destinationPaths;
    auto finish = [context, job, deliver, needs, cardID, chosenName, folder, watch, placed,
                   done = std::move(done)](const OffloadOutcome &outcome) {
        (*deliver)(); // the last report came before the outcome
        if (job)
            watch->deleteLater();
        // The disks are given back once they are read.
        const auto conclude = [context, job, cardID, chosenName, folder, outcome, needs,
                               done](const QList<DiskIdentity> &now) {
            if (ResourceGate *gate = context.gate)
                gate->release(needs);
            finishJob(context, job, cardID, chosenName, folder, outcome, now);
            if (done)
                done();
        };
        if (outcome.cancelled || !context.disks || !context.receiver) {
            conclude({});
            return;
        }
        DiskReading::identify(context.disks, placed, context.receiver, conclude, diskReadTimeoutMs);
    };
    context.work->run(
        context.receiver, [engine, request, progress] { return engine->run(request, progress); },
        [finish](const WorkResult<OffloadOutcome> &result) {
            if (result.value) {
                finish(*result.value);
                return;
            }
            OffloadOutcome failed;
            failed.started = failed.finished = clock().now();
            failed.errors.append(QStringLiteral("La copie s’est arrêtée : ") + result.error + QStringLiteral("."));
            finish(failed);
        },
        [engine] { engine->cancel(); });
}

} // namespace

void waitForDisks(const FollowUpContext &context, const QPointer<JobRecord> &jobGuard, const CardOffload &taken,
                  const QString &source, const QString &folder, const QString &chosen, std::function<void()> done);

QString copyFolder(const QString &firstCopy, const QString &chosen, const Project &production)
{
    const QString source = PathRules::standardized(firstCopy);
    std::optional<QString> below;
    for (const DestinationConfig &d : production.destinations) {
        const std::optional<QString> rel = OffloadEngine::relative(source, PathRules::standardized(d.path));
        if (rel && !rel->isEmpty()) {
            below = rel;
            break;
        }
    }
    const QString relative = below ? *below : QFileInfo(source).fileName();
    return QDir::cleanPath(PathRules::standardized(chosen) + QLatin1Char('/') + relative);
}

QStringList checksumDrift(const CardOffload &card, const OffloadOutcome &outcome)
{
    const QHash<QString, const OffloadedFile *> copied = byPath(outcome.files);
    QStringList lines;
    for (const OffloadedFile &f : card.files) {
        if (f.hash.isEmpty() || !isSecured(f.status))
            continue;
        const OffloadedFile *o = copied.value(f.pathOn(0));
        // A file of the card that the first copy no longer holds would leave
        // the new copy short of it.
        if (!o) {
            lines.append(f.pathOn(0) + QStringLiteral(" : absent de la première copie"));
            continue;
        }
        if (o->hash.isEmpty() || o->hash.compare(f.hash, Qt::CaseInsensitive) == 0)
            continue;
        lines.append(f.pathOn(0) + QStringLiteral(" : la première copie ne correspond plus à la somme enregistrée (")
                     + f.hash + QStringLiteral(" enregistrée, ") + o->hash + QStringLiteral(" lue)"));
    }
    return lines;
}

void recordCopy(CardOffload &card, const QString &folder, const OffloadOutcome &outcome)
{
    const int k0 = int(card.destinationPaths.size());
    card.destinationPaths.append(folder);
    card.mhlFiles.append(outcome.mhlFiles);
    const QHash<QString, const OffloadedFile *> copied = byPath(outcome.files);
    for (OffloadedFile &f : card.files) {
        // The copy was read from where the file lies on the first copy, and
        // lies at the same place below the new folder unless a conflict name
        // was needed there too.
        const OffloadedFile *o = copied.value(f.pathOn(0));
        if (!o || !o->verifiedDestinations.contains(0))
            continue;
        f.verifiedDestinations.append(k0);
        f.setPathOn(k0, o->pathOn(0));
    }
    card.recountClips();
}

void run(const FollowUpContext &context, WorkflowRun *run, JobRecord *job, std::function<void()> done)
{
    const std::optional<CardOffload> card = run && context.store ? context.store->card(run->cardID) : std::nullopt;
    auto skip = [&](const QString &reason) {
        if (context.skip)
            context.skip(job, reason);
        if (done)
            done();
    };
    if (!card || card->destinationPaths.isEmpty() || !job->copyTarget || !context.gate) {
        skip(QStringLiteral("carte ou destination introuvable"));
        return;
    }
    const QString source = PathRules::standardized(card->destinationPaths.first());
    const QString chosen = PathRules::standardized(job->copyTarget->toLocalFile());
    const QString folder = copyFolder(source, chosen, context.store->project());
    const QPointer<JobRecord> jobGuard(job);
    const CardOffload taken = *card;
    // Compared as real folders (off the main thread: reading a folder may
    // hang on a disk that does not answer): a link or another spelling of a
    // copy is that copy.
    const QStringList copies = card->destinationPaths;
    DiskReading::run<bool>(
        context.receiver,
        [folder, copies] {
            const QString real = PathRules::realFolder(folder);
            return std::any_of(copies.cbegin(), copies.cend(),
                               [&real](const QString &d) { return PathRules::realFolder(d) == real; });
        },
        [context, jobGuard, taken, source, folder, chosen, done = std::move(done)](bool already) mutable {
            if (!jobGuard) {
                if (done)
                    done();
                return;
            }
            if (already) {
                if (context.skip)
                    context.skip(jobGuard, QStringLiteral("cette destination est déjà une copie de la carte"));
                if (done)
                    done();
                return;
            }
            waitForDisks(context, jobGuard, taken, source, folder, chosen, std::move(done));
        });
}

void waitForDisks(const FollowUpContext &context, const QPointer<JobRecord> &jobGuard, const CardOffload &taken,
                  const QString &source, const QString &folder, const QString &chosen, std::function<void()> done)
{
    if (!context.gate) {
        if (done)
            done();
        return;
    }
    context.gate->acquireDisks(context.disks, {source, folder}, jobGuard,
                               [context, jobGuard, taken, source, folder, chosen, done = std::move(done)](
                                   bool granted, const QSet<TaskResource> &needs, const QList<DiskIdentity> &) mutable {
        if (granted && !jobGuard) {
            if (ResourceGate *gate = context.gate)
                gate->release(needs);
        }
        if (!granted || !jobGuard) {
            if (jobGuard) {
                jobGuard->setState(JobState::cancelled);
                jobGuard->setFinished(clock().now());
            }
            if (done)
                done();
            return;
        }
        startCopy(context, jobGuard, taken, source, folder, chosen, needs, std::move(done));
    });
}

} // namespace ravesk::CopyToJob
