#include "workflow/ReverifyJob.h"

#include "model/AppLog.h"
#include "model/LibraryStore.h"
#include "engine/MHLVerifier.h"
#include "platform/Clock.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowRun.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>


namespace ravesk::ReverifyJob {

namespace {

struct Pass
{
    FollowUpContext context;
    QPointer<JobRecord> job;
    QString roll;
    QStringList paths;
    int expected = 0; // files the card secured
    int next = 0;
    int identical = 0;
    QStringList lines;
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

void step(const std::shared_ptr<Pass> &pass);

void stopCancelled(const std::shared_ptr<Pass> &pass)
{
    if (JobRecord *job = pass->job) {
        job->setState(JobState::cancelled);
        job->setFinished(clock().now());
    }
    pass->finish();
}

void conclude(const std::shared_ptr<Pass> &pass)
{
    JobRecord *job = pass->job;
    if (!job) {
        pass->finish();
        return;
    }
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
        if (clean)
            log->add(LogEntry::Level::ok, text);
        else
            log->add(LogEntry::Level::error, text, QStringLiteral("Relecture"));
    }
    pass->finish();
}

void take(const std::shared_ptr<Pass> &pass, int i, const Verdict &v)
{
    const QString copy = QStringLiteral("copie ") + QString::number(i + 1) + QStringLiteral(" : ");
    if (!v.result) {
        pass->lines.append(copy + v.error);
        return;
    }
    const MHLCheckResult &r = *v.result;
    pass->identical += r.ok;
    bool reported = false;
    for (const QString &error : r.errors) {
        pass->lines.append(copy + error);
        reported = true;
    }
    if (!r.mismatched.isEmpty()) {
        pass->lines.append(copy + QString::number(r.mismatched.size()) + QStringLiteral(" fichier(s) différent(s)"));
        reported = true;
    }
    if (!r.missing.isEmpty()) {
        pass->lines.append(copy + QString::number(r.missing.size()) + QStringLiteral(" fichier(s) manquant(s)"));
        reported = true;
    }
    // A history that lists fewer files than the card secured, or only
    // checksums this station cannot verify, proves nothing about the rest.
    if (!reported && r.ok < pass->expected)
        pass->lines.append(copy + QString::number(r.ok) + QStringLiteral(" fichier(s) identique(s) sur ")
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
        [root, block, progress, stop = pass->context.work->stopFlag()] {
            return MHLVerifier::verify(root, block, progress, stop.get());
        },
        [pass, disk, i](const WorkResult<MHLCheckResult> &result) {
            if (ResourceGate *gate = pass->context.gate)
                gate->release(disk);
            take(pass, i, {result.value, result.error});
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
        conclude(pass);
        return;
    }
    const QString root = pass->paths.at(pass->next);
    const QSet<TaskResource> disk{TaskResource::on(QUrl::fromLocalFile(root), *pass->context.probe)};
    gate->acquire(disk, job, [pass, disk](bool granted) {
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
    pass->roll = card->roll;
    pass->paths = card->destinationPaths;
    for (const OffloadedFile &f : card->files)
        if (isSecured(f.status))
            ++pass->expected;
    pass->done = std::move(done);
    if (!pass->context.probe)
        pass->context.probe = std::make_shared<SystemVolumeProbe>();
    job->setStarted(clock().now());
    step(pass);
}

} // namespace ravesk::ReverifyJob
