#include "workflow/ReportJob.h"

#include "model/AppLog.h"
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

ReportOptions automaticOptions(const ReportOptions &options, const Project &project, const std::optional<QUuid> &day)
{
    // A day report the user wrote by hand in another shape (portrait, other
    // columns, a title) is written again in that shape, not overwritten in
    // the setting's. Its title and notes speak of the day it was written
    // of: another day keeps the setting's.
    if (options.scope != ReportScope::day || !project.dayReport)
        return options;
    ReportOptions shaped = options.shapedAs(*project.dayReport);
    if (!day || project.dayReportDay != day) {
        shaped.title = options.title;
        shaped.notes = options.notes;
    }
    return shaped;
}

namespace {

WorkflowCenter::FollowUpRunner runnerOn(WorkflowCenter &center, ReportWriterThread *thread, LibraryStore *store,
                                        std::shared_ptr<ReportWriterService> writer)
{
    // Both belong to the center, which holds this runner.
    WorkflowCenter *owner = &center;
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
        Project project = store->project();
        const ReportOptions options =
            automaticOptions(job->reportSpec ? *job->reportSpec : run->options.report, project, day->id);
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

// The day's report written again once `card` has left the library, so that
// the file the workflow keeps for the day no longer counts it. Written as the
// report at the end of an offload is, and only when the production has one;
// the journal says which file was written again, or why it was not.
void rewriteAfterRemoval(ReportWriterThread *thread, LibraryStore *store, QPointer<AppLog> log,
                         std::shared_ptr<ReportWriterService> writer, const CardOffload &card, const QUuid &dayID)
{
    const Project project = store->project();
    if (!project.workflow.reportAfter)
        return;
    const auto d = std::find_if(project.days.cbegin(), project.days.cend(),
                                [&dayID](const ShootDay &day) { return day.id == dayID; });
    if (d == project.days.cend())
        return;
    const ShootDay day = *d;
    ReportOptions options = automaticOptions(project.workflow.report, project, day.id);
    // Written behind the user's back: nothing opens.
    options.openAfter = false;
    const QString name = card.roll;
    thread->work.run(
        thread, [writer, options, project, day] { return write(*writer, options, project, day); },
        [log, name](const WorkResult<Written> &result) {
            if (!log)
                return;
            const Written written = result.value.value_or(Written{{}, result.error});
            if (written.error) {
                log->add(LogEntry::Level::warn,
                         QStringLiteral("Rapport de la journée non réécrit après le retrait de ") + name
                             + QStringLiteral(" : ") + *written.error);
                return;
            }
            QStringList names;
            for (const QString &path : written.files)
                names.append(QFileInfo(path).fileName());
            log->add(LogEntry::Level::info, QStringLiteral("Rapport réécrit après le retrait de ") + name
                                                + QStringLiteral(" : ") + names.join(QStringLiteral(", ")));
        });
}

} // namespace

} // namespace ReportJob

void installReportJob(WorkflowCenter &center, LibraryStore *store, std::shared_ptr<ReportWriterService> writer)
{
    static const QString threadName = QStringLiteral("reportWriter");
    // A writer installed before gives way: its thread no longer hears the
    // store (it finishes what it writes).
    for (QObject *older : center.findChildren<QObject *>(threadName, Qt::FindDirectChildrenOnly))
        QObject::disconnect(store, nullptr, older, nullptr);
    auto *thread = new ReportWriterThread(&center);
    thread->setObjectName(threadName);
    center.setFollowUpRunner(JobKind::report, ReportJob::runnerOn(center, thread, store, writer));
    QPointer<AppLog> log(center.log());
    QObject::connect(store, &LibraryStore::cardRemoved, thread,
                     [thread, store, log, writer](const CardOffload &card, const QUuid &dayID) {
                         ReportJob::rewriteAfterRemoval(thread, store, log, writer, card, dayID);
                     });
}

} // namespace ravesk
