// The metadata job: after a copy, every clip of the card is read from the
// first copy (metadata, and a thumbnail when the station allows it) and
// written back into the library, one clip after the other.

#include "workflow/WorkflowCenter.h"

#include "model/LibraryStore.h"
#include "model/Poste.h"
#include "platform/Clock.h"
#include "workflow/ClipMetadataProvider.h"

#include <QPointer>

namespace ravesk {

struct WorkflowCenter::MetadataPass
{
    QPointer<WorkflowRun> run;
    QPointer<JobRecord> job;
    QUuid cardID;
    QString root;
    QList<Clip> clips; // as they were when the job started
    QHash<QString, QString> placed; // card file path -> where it lies on the first copy
    int next = 0;
    std::function<void()> done;
    std::shared_ptr<ClipMetadataProvider> reader; // the one given when the job started
};

void WorkflowCenter::setMetadataProvider(std::shared_ptr<ClipMetadataProvider> provider)
{
    m_metadata = std::move(provider);
    if (m_metadata)
        m_followUps.insert(JobKind::metadata, [this](WorkflowRun *run, JobRecord *job, std::function<void()> done) {
            runMetadata(run, job, std::move(done));
        });
    else
        m_followUps.remove(JobKind::metadata);
}

void WorkflowCenter::runMetadata(WorkflowRun *run, JobRecord *job, std::function<void()> done)
{
    const std::optional<CardOffload> card = m_store->card(run->cardID);
    if (!card || card->destinationPaths.isEmpty()) {
        skip(job, QStringLiteral("carte introuvable"));
        done();
        return;
    }
    auto pass = std::make_shared<MetadataPass>();
    pass->run = run;
    pass->job = job;
    pass->cardID = run->cardID;
    pass->root = card->destinationPaths.first();
    pass->clips = card->clips;
    // A copy stored under a conflict name is read there, not at its path
    // where another file stands.
    pass->placed = card->displacedCopies(0);
    pass->done = std::move(done);
    pass->reader = m_metadata;

    job->setState(JobState::running);
    job->setStarted(clock().now());
    job->setTotal(int(pass->clips.size()));
    nextMetadataClip(pass);
}

void WorkflowCenter::nextMetadataClip(const std::shared_ptr<MetadataPass> &pass)
{
    JobRecord *job = pass->job;
    auto finish = [pass] {
        auto done = std::move(pass->done);
        pass->done = nullptr;
        if (done)
            done();
    };
    if (!job) {
        finish();
        return;
    }
    if (pass->next >= pass->clips.size()) {
        job->setState(JobState::complete);
        job->setFinished(clock().now());
        finish();
        return;
    }
    // A pause asked by the user takes effect between two clips.
    if (job->suspendRequested && !job->cancelRequested) {
        job->setState(JobState::suspended);
        QTimer::singleShot(m_followUpPollMs, this, [this, pass] { nextMetadataClip(pass); });
        return;
    }
    if (job->state() == JobState::suspended)
        job->setState(JobState::running);
    if (job->cancelRequested) {
        job->setState(JobState::cancelled);
        job->setFinished(clock().now());
        finish();
        return;
    }

    const Clip &clip = pass->clips.at(pass->next);
    const QString file = pass->root + QLatin1Char('/') + pass->placed.value(clip.relativePath, clip.relativePath);
    const QUuid clipID = clip.id;
    QPointer<WorkflowCenter> self(this);
    pass->reader->read(file, clipID, Poste::makeThumbnails(), this,
                       [self, pass, clipID](const ClipMetadataProvider::Reading &reading) {
                           if (!self)
                               return;
                           self->m_store->updateClip(pass->cardID, clipID,
                                                     [&reading](Clip &c) { reading.writeInto(c); });
                           ++pass->next;
                           if (JobRecord *job = pass->job) {
                               const int count = std::max(1, int(pass->clips.size()));
                               const JobRecord::Batch batch(job);
                               job->setDone(pass->next);
                               job->setProgress(double(pass->next) / count);
                               job->setDetail(QString::number(pass->next) + QStringLiteral(" / ")
                                              + QString::number(pass->clips.size()) + QStringLiteral(" clips"));
                           }
                           // From the event loop: a reading given at once must not nest
                           // the next clip inside this one.
                           QTimer::singleShot(0, self, [self, pass] {
                               if (self)
                                   self->nextMetadataClip(pass);
                           });
                       });
}

} // namespace ravesk
