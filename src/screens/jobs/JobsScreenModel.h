#pragma once


#include "screens/jobs/JobMeters.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>

namespace ravesk {

class FileRevealer;
class JobRecord;
class LibraryStore;
class Navigation;
class Preferences;
class RunListModel;
class WorkflowCenter;
class WorkflowRun;

// The jobs screen's passing state and rules: which run is shown and which of
// its jobs, the toolbar's counts and global buttons, the add-task and
// clean-up menus, the width of the run list, and one timer that the whole
// screen follows. The screen never works per engine report: the center keeps
// the newest progress record on the backup job, and each tick of the timer
// pulls what the rows, meters and file list show from there. The existence
// of the copies a reveal would show is tested on a worker at the ticks, never
// while drawing. Built anew each time the screen is shown. Main thread.
class JobsScreenModel : public QObject
{
    Q_OBJECT

public:
    struct MenuItem
    {
        QString text;
        std::function<void()> action;
    };

    JobsScreenModel(WorkflowCenter &center, LibraryStore &store, Navigation &nav, Preferences &preferences,
                    FileRevealer &revealer, QObject *parent = nullptr);
    ~JobsScreenModel() override;

    WorkflowCenter &center() const { return m_center; }
    LibraryStore &store() const { return m_store; }
    Navigation &nav() const { return m_nav; }
    FileRevealer &revealer() const { return m_revealer; }
    RunListModel &runs() const { return *m_runs; }

    // The screen came on screen: every run is marked read, the timer runs.
    void appeared();
    // Forgets the clicked run and job, as a screen shown anew.
    void resetSelection();

    // The run shown: the one clicked last while it is visible, else the
    // first visible run, else none.
    WorkflowRun *shownRun() const;
    // The job shown below the job lines: the one clicked last in that run,
    // else its backup, else its first job.
    JobRecord *shownJob() const;
    static JobRecord *jobToShow(const WorkflowRun *run, const std::optional<QUuid> &selected);
    std::optional<QUuid> selectedRun() const { return m_selectedRun; }
    std::optional<QUuid> selectedJob() const { return m_selectedJob; }
    // A click on a run's row: shows it, forgets the job, marks it read.
    void clickRun(WorkflowRun *run);
    void selectJob(const QUuid &jobID);

    // What the centre shows: the list and the detail, or the empty tile.
    bool showsList() const;

    // Toolbar.
    QString countsText() const; // "1 active(s) · 3 au total"
    bool canSuspendAll() const;
    void suspendAll();
    void resumeAll();

    // Bottom bar of the list.
    int finishedCount() const;
    QString finishedText() const; // "2 terminée(s)"
    bool canClean() const { return finishedCount() > 0; }

    // Menus.
    QList<MenuItem> addTaskItems() const;
    QList<MenuItem> cleanItems() const;
    // The context menu of a run's row: "Retirer cette tâche…", enabled when
    // the run has finished.
    static QString removeItemText() { return QStringLiteral("Retirer cette tâche…"); }
    void removeRun(WorkflowRun *run);
    // Above it, for a run whose card is not ready to format: "Relancer"
    // (this session's run) or "Reprendre" (a run of before a restart); after
    // a copy that found a disk gone, "Relancer sans …" too.
    QList<MenuItem> finishItems(WorkflowRun *run) const;
    static QString removeTitle(const QString &runTitle);

    // Width of the run list, kept in the user defaults.
    double listWidth() const;
    void setListWidth(double width);
    static constexpr double defaultListWidth = 330;
    static constexpr double minListWidth = 260;
    static constexpr double maxListWidth = 460;

    // Run detail.
    void eject(WorkflowRun *run);
    void showClips(WorkflowRun *run);
    static bool offersEject(const WorkflowRun &run);
    static QString headerLine(const WorkflowRun &run); // "A001 → 2 destination(s) · 3 copies requises"

    // Whether the first path a job's reveal would show was found at the last
    // check; false until checked.
    bool revealable(const WorkflowRun &run, const JobRecord &job) const;

    // For a copy whose progress has not moved for `silentAfterMs`, the disks
    // of its run (card and copies) that did not answer a look within
    // `askTimeoutMs` on their lanes, and since when it has not moved; none
    // while it moves or every disk answers.
    std::optional<JobMeters::Silence> silence(const JobRecord &job) const;
    void setSilenceDelaysMs(int silentAfterMs, int askTimeoutMs);
    static constexpr int silentAfterMs = 5000;
    static constexpr int askTimeoutMs = 2000;

    // The shared timer.
    QTimer &timer() { return m_timer; }
    void setTickIntervalMs(int ms) { m_timer.setInterval(ms); }
    static constexpr int tickMs = 250;

Q_SIGNALS:
    // The shown run or its job changed.
    void shownChanged();
    // The runs listed, the queue or the counts may have changed.
    void listChanged();
    // The pull of the timer: everything live follows it.
    void tick();
    // An existence check came back with a new answer.
    void revealChanged();

private:
    void onTick();
    void checkReveals();
    void followShown();
    void watchSilence();

    WorkflowCenter &m_center;
    LibraryStore &m_store;
    Navigation &m_nav;
    Preferences &m_preferences;
    FileRevealer &m_revealer;
    RunListModel *m_runs;
    std::optional<QUuid> m_selectedRun;
    std::optional<QUuid> m_selectedJob;
    QPointer<WorkflowRun> m_lastShown;
    QPointer<JobRecord> m_lastShownJob;
    QTimer m_timer;
    QHash<QString, bool> m_exists;   // path → found at the last check
    QSet<QString> m_checking;
    int m_tickCount = 0;
    // The shown copy's progress as last seen moving, and what its disks said.
    struct Watch
    {
        QUuid job;
        QList<qint64> counters;
        QDateTime since;
        QElapsedTimer still;
        bool asking = false;
        QStringList silent;
    };
    Watch m_watch;
    int m_silentAfterMs = silentAfterMs;
    int m_askTimeoutMs = askTimeoutMs;
};

} // namespace ravesk
