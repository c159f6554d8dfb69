#pragma once

#include "engine/OffloadEngine.h"
#include "engine/OffloadOutcome.h"
#include "engine/OffloadRequest.h"
#include "model/Enums.h"
#include "model/WorkflowOptions.h"
#include "workflow/JobRecord.h"
#include "workflow/TaskResource.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

namespace ravesk {

// The live record of one card offload (or of tasks scheduled on a card
// already offloaded) with its jobs, in execution order. Main thread only;
// `changed` is emitted for the run's own published values and whenever one
// of its jobs changes, since the run's state and progress follow its jobs;
// `stateChanged` only when a job is added or one of its jobs changes state
// (not on progress), which is when state() and isActive() may change.
class WorkflowRun : public QObject
{
    Q_OBJECT

public:
    explicit WorkflowRun(QObject *parent = nullptr);

    QUuid id = QUuid::createUuid();
    QUuid projectID;
    bool archived = false; // rebuilt from the task history
    QUuid cardID;
    QString title; // the roll; starts the run's journal lines
    QString sourceName;
    QUrl source;
    bool isVolumeRoot = false;
    QList<QUrl> destinations; // the target folders
    int requiredCopies = 0;
    QDateTime created;
    WorkflowOptions options;
    // The card's request, one destination per card folder; its `skip` is
    // replaced on each relaunch.
    OffloadRequest request;
    // The card's folders (indices into `request.destinations`) the current
    // attempt leaves out: switched off in the production since the copy
    // began. What they hold keeps its proofs; nothing is read or written there.
    QList<int> leftOut;
    // The card's folders (the same indices) whose disk the last attempt
    // found gone when it ended short: "Relancer sans …" leaves them out.
    QList<int> unreachable;
    // How the current attempt takes up an earlier one, none for a first
    // attempt: its journal line is said once it has ended.
    struct Relaunch
    {
        QString what;    // "relance", "reprise"
        QString leftOut; // " ; laissée(s) de côté : NAV (désactivée)", or empty
    };
    std::optional<Relaunch> relaunched;
    // What the card's earlier attempts of this run measured (seconds of the
    // attempts that copied): a relaunched copy's time and speed are the
    // whole card's.
    double earlierSeconds = 0;
    // Shared with the thread that runs it; replaced on each relaunch.
    std::shared_ptr<OffloadEngine> engine = std::make_shared<OffloadEngine>();
    QSet<TaskResource> heldResources;
    // The same by folder, as the gate gave them: the card's, then each
    // destination's of the attempt (shared disks in each).
    QList<QSet<TaskResource>> heldByFolder;

    // The jobs, owned by the run.
    const QList<JobRecord *> &jobs() const { return m_jobs; }
    JobRecord *addJob(JobKind kind, const QString &title, const QStringList &destinations);

    bool unread() const { return m_unread; }
    void setUnread(bool v);
    bool ejected() const { return m_ejected; }
    void setEjected(bool v);
    const std::optional<OffloadOutcome> &outcome() const { return m_outcome; }
    void setOutcome(const std::optional<OffloadOutcome> &v);
    bool safeToFormat() const { return m_safeToFormat; }
    void setSafeToFormat(bool v);
    // The status of the run's card as the library holds it now, for a run
    // that copies a card; none otherwise or while the card is unknown.
    const std::optional<CardStatus> &cardStatus() const { return m_cardStatus; }
    void setCardStatus(const std::optional<CardStatus> &v);

    // Derived from the jobs.
    JobState state() const;
    bool isActive() const;
    double progress() const;
    JobRecord *backup() const;
    JobRecord *firstJob(JobKind kind) const;

Q_SIGNALS:
    void changed();
    void stateChanged();

private:
    QList<JobRecord *> m_jobs;
    bool m_unread = true;
    bool m_ejected = false;
    std::optional<OffloadOutcome> m_outcome;
    bool m_safeToFormat = false;
    std::optional<CardStatus> m_cardStatus;
};

} // namespace ravesk
