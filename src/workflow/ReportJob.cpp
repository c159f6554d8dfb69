#include "workflow/ReportJob.h"

#include "model/LibraryStore.h"
#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowRun.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <optional>

namespace ravesk {

namespace {

// The thread the reports are written on, owned by the workflow center. One
// thread: two report jobs never write at the same time, as when the reports
// were written on the main thread. Its destruction waits for a report being
// written.
class ReportWriterThread final : public QObject
{
public:
    explicit ReportWriterThread(QObject *parent) : QObject(parent) {}

    BackgroundWork work{BackgroundWork::Order::inOrder};
};

// What one export gave: the written files, or the message of its failure.
struct Written
{
    QStringList files;
    std::optional<QString> error;
};

Written write(ReportWriterService &writer, const ReportOptions &options, const Project &project,
              const ShootDay &day)
{
    // Nothing thrown may leave the writing thread.
    try {
        return {writer.exportReports(options, project, day), std::nullopt};
    } catch (const ReportWriterService::Failure &failure) {
        return {{}, failure.message()};
    } catch (const std::exception &error) {
        return {{}, QString::fromUtf8(error.what())};
    } catch (...) {
        return {{}, QStringLiteral("Le rapport n'a pas pu être écrit.")};
    }
}

void conclude(JobRecord *job, const Written &written)
{
    const JobRecord::Batch batch(job);
    if (written.error) {
        // The progress and detail of an earlier attempt stay as they were.
        job->setState(JobState::failed);
        job->setErrors({*written.error});
    } else {
        QStringList names;
        for (const QString &path : written.files)
            names.append(QFileInfo(path).fileName());
        job->setState(JobState::complete);
        job->setProgress(1.0);
        job->setDetail(names.join(QStringLiteral(", ")));
        job->setDestinations(written.files);
    }
    job->setFinished(clock().now());
}

} // namespace

namespace ReportJob {

WorkflowCenter::FollowUpRunner runner(WorkflowCenter &center, LibraryStore *store,
                                      std::shared_ptr<ReportWriterService> writer)
{
    // Both belong to the center, which holds this runner.
    WorkflowCenter *owner = &center;
    auto *thread = new ReportWriterThread(&center);
    return [owner, store, writer, thread](WorkflowRun *run, JobRecord *job, std::function<void()> done) {
        {
            const JobRecord::Batch batch(job);
            job->setState(JobState::running);
            job->setStarted(clock().now());
        }
        // The report is the current production's and its current day's as
        // they stand now, whatever card the run was about.
        const std::optional<ShootDay> day = store->currentDay();
        if (!day) {
            owner->skip(job, QStringLiteral("aucun jour"));
            done();
            return;
        }
        const ReportOptions options = job->reportSpec ? *job->reportSpec : run->options.report;
        Project project = store->project();
        // The run is archived into the task history only once it has ended:
        // the report reads its copy speed from it as from the history.
        if (run->projectID == project.id
            && std::none_of(project.tasks.cbegin(), project.tasks.cend(),
                            [run](const TaskRecord &t) { return t.id == run->id; }))
            project.tasks.prepend(owner->record(run));

        thread->work.run(
            thread, [writer, options, project, day = *day] { return write(*writer, options, project, day); },
            [job = QPointer<JobRecord>(job), done = std::move(done)](const WorkResult<Written> &result) {
                if (job)
                    conclude(job, result.value.value_or(Written{{}, result.error}));
                done();
            });
    };
}

} // namespace ReportJob

void installReportJob(WorkflowCenter &center, LibraryStore *store, std::shared_ptr<ReportWriterService> writer)
{
    center.setFollowUpRunner(JobKind::report, ReportJob::runner(center, store, std::move(writer)));
}

} // namespace ravesk
