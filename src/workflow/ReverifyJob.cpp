#include "workflow/ReverifyJob.h"

#include "model/AppLog.h"
#include "model/LibraryStore.h"
#include "engine/MHLVerifier.h"
#include "platform/Clock.h"
#include "platform/DiskReading.h"
#include "platform/SystemDisks.h"
#include "workflow/CardReview.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowRun.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <algorithm>


namespace ravesk::ReverifyJob {

namespace {

struct Pass
{
    FollowUpContext context;
    QPointer<JobRecord> job;
    QUuid cardID;
    QString roll;
    QStringList paths;
    int expected = 0; // files the card secured
    int next = 0;
    int identical = 0;
    QStringList lines;
    // What each destination's check found, by destination; none where the
    // check could not run.
    QList<std::optional<MHLCheckResult>> results;
    // The disk under each destination, read right after its check.
    QList<DiskIdentity> checkedOn;
    std::function<void()> done;

    void finish()
    {
        auto d = std::move(done);
        done = nullptr;
        if (d)
            d();
    }
};

struct Verdict
{
    std::optional<MHLCheckResult> result;
    QString error;
};

// A destination's check and the disk it read.
struct Checked
{
    MHLCheckResult result;
    DiskIdentity disk;
};

void step(const std::shared_ptr<Pass> &pass);

// What the damage found on destination `index` says of the card: the lines
// of that copy's findings when they concern a file of the card.
QStringList damageLines(const MHLCheckResult &r, int index, const CardOffload &card, QSet<QString> *damaged)
{
    QSet<QString> paths;
    for (const QStringList *list : {&r.mismatched, &r.unreadable, &r.missing})
        for (const QString &path : *list)
            paths.insert(path);
    bool concerned = false;
    for (const OffloadedFile &f : card.files)
        if (paths.contains(f.pathOn(index))) {
            damaged->insert(f.pathOn(index));
            concerned = true;
        }
    if (!concerned)
        return {};
    QStringList lines;
    if (!r.mismatched.isEmpty())
        lines.append(CardReview::reverifyLine(
            index, QString::number(r.mismatched.size()) + QStringLiteral(" fichier(s) différent(s)")));
    if (!r.unreadable.isEmpty())
        lines.append(CardReview::reverifyLine(
            index, QString::number(r.unreadable.size()) + QStringLiteral(" fichier(s) illisible(s)")));
    if (!r.missing.isEmpty())
        lines.append(CardReview::reverifyLine(
            index, QString::number(r.missing.size()) + QStringLiteral(" fichier(s) manquant(s)")));
    return lines;
}

// Writes what the copies' checks proved into the card. A file whose copy on
// a destination differs or is gone loses that verified copy, and the card
// keeps the finding among its errors; a copy this check read and found equal
// to the checksum the card recorded counts again. A destination that could
// not be checked changes nothing. Returns how many files lost a copy.
int recordFindings(CardOffload &card, const QList<std::optional<MHLCheckResult>> &results,
                   const QList<DiskIdentity> &disks)
{
    int lost = 0;
    for (qsizetype index = 0; index < results.size(); ++index) {
        const std::optional<MHLCheckResult> &r = results.at(index);
        if (!r)
            continue;
        const int i = int(index);
        QSet<QString> damaged;
        const QStringList lines = damageLines(*r, i, card, &damaged);
        bool proved = false;
        for (OffloadedFile &f : card.files) {
            const QString path = f.pathOn(i);
            if (damaged.contains(path)) {
                if (f.verifiedDestinations.removeAll(i) > 0)
                    ++lost;
                continue;
            }
            const auto found = r->matched.constFind(path);
            if (found == r->matched.cend() || f.hash.isEmpty() || !isSecured(f.status)
                || found->compare(f.hash, Qt::CaseInsensitive) != 0)
                continue;
            proved = true;
            if (!f.verifiedDestinations.contains(i)) {
                f.verifiedDestinations.append(i);
                std::sort(f.verifiedDestinations.begin(), f.verifiedDestinations.end());
            }
        }
        // A copy proven now lies on the disk read now.
        if (proved && !disks.value(i).isEmpty())
            card.setDiskOf(i, disks.value(i));
        card.errors.removeIf([i](const QString &e) { return CardReview::isReverifyLine(e, i); });
        card.errors.append(lines);
    }
    card.recountClips();
    CardReview::settleStatus(card);
    return lost;
}

// The card as this check leaves it, saved; the journal line that says what
// became of it, when its verdict changed.
std::optional<std::pair<LogEntry::Level, QString>> recordOnCard(const std::shared_ptr<Pass> &pass,
                                                                const QList<DiskIdentity> &disks)
{
    LibraryStore *store = pass->context.store;
    if (!store || !store->card(pass->cardID))
        return std::nullopt;
    const CardStatus before = store->card(pass->cardID)->status;
    int lost = 0;
    store->updateCard(pass->cardID, [&](CardOffload &card) { lost = recordFindings(card, pass->results, disks); });
    const CardStatus after = store->card(pass->cardID)->status;
    if (after == CardStatus::incomplete && before == CardStatus::verified)
        return std::pair(LogEntry::Level::error, pass->roll + QStringLiteral(" : à revoir — ") + QString::number(lost)
                                                     + QStringLiteral(" fichier(s) perdent une copie vérifiée. Ne pas formater."));
    if (after == CardStatus::verified && before == CardStatus::incomplete)
        return std::pair(LogEntry::Level::ok,
                         pass->roll + QStringLiteral(" : copies relues identiques, la carte n'est plus à revoir."));
    return std::nullopt;
}

void stopCancelled(const std::shared_ptr<Pass> &pass)
{
    if (JobRecord *job = pass->job) {
        job->setState(JobState::cancelled);
        job->setFinished(clock().now());
    }
    pass->finish();
}

// The disks the copies proven by this pass lie on, read again together once
// every check is done: the copies then compare within one reading. A disk
// that is not the one read right after its own check (unplugged, plugged
// again meanwhile) keeps that reading.
void readDisksThenConclude(const std::shared_ptr<Pass> &pass);

void conclude(const std::shared_ptr<Pass> &pass, const QList<DiskIdentity> &disks)
{
    JobRecord *job = pass->job;
    if (!job) {
        pass->finish();
        return;
    }
    const auto verdict = recordOnCard(pass, disks);
    const bool clean = pass->lines.isEmpty();
    const QString detail = clean ? QString::number(pass->identical) + QStringLiteral(" fichiers identiques sur ")
                                       + QString::number(pass->paths.size()) + QStringLiteral(" copie(s)")
                                 : pass->lines.join(QStringLiteral(" · "));
    {
        const JobRecord::Batch batch(job);
        job->setErrors(pass->lines);
        job->setProgress(1.0);
        job->setFinished(clock().now());
        job->setState(clean ? JobState::complete : JobState::failed);
        job->setDetail(detail);
    }
    if (AppLog *log = pass->context.log) {
        const QString text = pass->roll + QStringLiteral(" · relecture : ") + detail;
        const bool toReview = verdict && verdict->first == LogEntry::Level::error;
        if (clean)
            log->add(LogEntry::Level::ok, text);
        else
            log->add(LogEntry::Level::error, text, toReview ? QStringLiteral("À revoir") : QStringLiteral("Relecture"));
        if (verdict)
            log->add(verdict->first, verdict->second);
    }
    pass->finish();
}

void readDisksThenConclude(const std::shared_ptr<Pass> &pass)
{
    QStringList checked;
    for (qsizetype i = 0; i < pass->paths.size(); ++i)
        if (pass->results.value(i))
            checked.append(pass->paths.at(i));
    if (checked.isEmpty() || !pass->context.disks || !pass->context.receiver) {
        conclude(pass, {});
        return;
    }
    DiskReading::identify(pass->context.disks, checked, pass->context.receiver, [pass](const QList<DiskIdentity> &read) {
        QList<DiskIdentity> disks(pass->paths.size());
        qsizetype k = 0;
        for (qsizetype i = 0; i < pass->paths.size(); ++i) {
            if (!pass->results.value(i))
                continue;
            const DiskIdentity &now = read.value(k++);
            const DiskIdentity &then = pass->checkedOn.value(i);
            DiskIdentity was = then;
            was.reading = now.reading;
            disks[i] = now == was ? now : then;
        }
        conclude(pass, disks);
    });
}

void take(const std::shared_ptr<Pass> &pass, int i, const Verdict &v)
{
    const QString copy = QStringLiteral("copie ") + QString::number(i + 1) + QStringLiteral(" : ");
    if (pass->results.size() <= i)
        pass->results.resize(i + 1);
    pass->results[i] = v.result;
    if (!v.result) {
        pass->lines.append(copy + v.error);
        return;
    }
    const MHLCheckResult &r = *v.result;
    // Only a copy whose bytes matched the checksum the card recorded proves
    // a file of the card: a history in another format proves its own
    // record, not the card's.
    int proved = 0;
    if (const std::optional<CardOffload> card = pass->context.store ? pass->context.store->card(pass->cardID)
                                                                    : std::nullopt) {
        for (const OffloadedFile &f : card->files) {
            const auto found = r.matched.constFind(f.pathOn(i));
            if (isSecured(f.status) && !f.hash.isEmpty() && found != r.matched.cend()
                && r.formats.value(f.pathOn(i)) == hashFormatOf(card->algorithm)
                && found->compare(f.hash, Qt::CaseInsensitive) == 0)
                ++proved;
        }
    }
    pass->identical += proved;
    bool reported = false;
    for (const QString &error : r.errors) {
        pass->lines.append(copy + error);
        reported = true;
    }
    if (!r.mismatched.isEmpty()) {
        pass->lines.append(copy + QString::number(r.mismatched.size()) + QStringLiteral(" fichier(s) différent(s)"));
        reported = true;
    }
    if (!r.unreadable.isEmpty()) {
        pass->lines.append(copy + QString::number(r.unreadable.size()) + QStringLiteral(" fichier(s) illisible(s)"));
        reported = true;
    }
    if (!r.missing.isEmpty()) {
        pass->lines.append(copy + QString::number(r.missing.size()) + QStringLiteral(" fichier(s) manquant(s)"));
        reported = true;
    }
    // A history that lists fewer files than the card secured, or records
    // them in another format, proves nothing about the rest.
    if (!reported && proved < pass->expected)
        pass->lines.append(copy + QString::number(proved) + QStringLiteral(" fichier(s) identique(s) sur ")
                           + QString::number(pass->expected) + QStringLiteral(" attendu(s)"));
}

void verifyDestination(const std::shared_ptr<Pass> &pass, const QSet<TaskResource> &disk)
{
    JobRecord *job = pass->job;
    const int i = pass->next;
    const int n = int(pass->paths.size());
    const QString root = pass->paths.at(i);
    {
        const JobRecord::Batch batch(job);
        job->setState(JobState::running);
        job->setDetail(QStringLiteral("copie ") + QString::number(i + 1) + QStringLiteral(" / ") + QString::number(n)
                       + QStringLiteral(" · ") + QFileInfo(root).fileName());
    }
    const std::size_t block = std::size_t(stationBufferBytes());
    const QPointer<JobRecord> jobGuard = pass->job;

    auto progress = [jobGuard, i, n](int index, int total, const QString &) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [jobGuard, index, total, i, n] {
                if (!jobGuard || jobGuard->state() != JobState::running)
                    return;
                const JobRecord::Batch batch(jobGuard);
                jobGuard->setDone(index);
                jobGuard->setTotal(total);
                jobGuard->setProgress((double(index) / std::max(total, 1) + i) / n);
            },
            Qt::QueuedConnection);
    };
    pass->context.work->run(
        pass->context.receiver,
        [root, block, progress, stop = pass->context.work->stopFlag(), disks = pass->context.disks] {
            Checked checked{MHLVerifier::verify(root, block, progress, stop.get()), {}};
            if (disks)
                checked.disk = disks->identify(root);
            return checked;
        },
        [pass, disk, i](const WorkResult<Checked> &result) {
            if (ResourceGate *gate = pass->context.gate)
                gate->release(disk);
            if (pass->checkedOn.size() <= i)
                pass->checkedOn.resize(i + 1);
            if (result.value)
                pass->checkedOn[i] = result.value->disk;
            take(pass, i, {result.value ? std::optional<MHLCheckResult>(result.value->result) : std::nullopt,
                           result.error});
            ++pass->next;
            if (!pass->job || pass->job->cancelRequested) {
                stopCancelled(pass);
                return;
            }
            step(pass);
        });
}

void step(const std::shared_ptr<Pass> &pass)
{
    JobRecord *job = pass->job;
    ResourceGate *gate = pass->context.gate;
    if (!job || !gate) {
        pass->finish();
        return;
    }
    if (pass->next >= pass->paths.size()) {
        readDisksThenConclude(pass);
        return;
    }
    const QString root = pass->paths.at(pass->next);
    gate->acquireDisks(pass->context.disks, {root}, job, [pass](bool granted, const QSet<TaskResource> &disk,
                                                               const QList<DiskIdentity> &) {
        if (!granted) {
            stopCancelled(pass);
            return;
        }
        if (!pass->job) {
            if (ResourceGate *g = pass->context.gate)
                g->release(disk);
            pass->finish();
            return;
        }
        verifyDestination(pass, disk);
    });
}

} // namespace

void run(const FollowUpContext &context, WorkflowRun *run, JobRecord *job, std::function<void()> done)
{
    const std::optional<CardOffload> card = run && context.store ? context.store->card(run->cardID) : std::nullopt;
    if (!card) {
        if (context.skip)
            context.skip(job, QStringLiteral("carte introuvable"));
        if (done)
            done();
        return;
    }
    auto pass = std::make_shared<Pass>();
    pass->context = context;
    pass->job = job;
    pass->cardID = card->id;
    pass->roll = card->roll;
    pass->paths = card->destinationPaths;
    // A card's own ASC MHL history (a folder it holds sealed by another
    // tool) goes on in each copy, proven there by its chain, never listed
    // as content: only the other files are expected.
    for (const OffloadedFile &f : card->files)
        if (isSecured(f.status) && !f.relativePath.split(QLatin1Char('/')).contains(QStringLiteral("ascmhl")))
            ++pass->expected;
    pass->done = std::move(done);
    if (!pass->context.disks)
        pass->context.disks = std::make_shared<SystemDisks>();
    job->setStarted(clock().now());
    step(pass);
}

} // namespace ravesk::ReverifyJob
