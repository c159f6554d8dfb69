#pragma once

#include "platform/Disks.h"
#include "workflow/TaskResource.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>

namespace ravesk {

class JobRecord;

// Shares disks and transcoding slots between jobs. A job names what it needs
// and waits until all of it is free and no job that arrived earlier wants any
// of it; disks have one holder at a time, the transcoding slots as many as
// the station allows. Waiters are re-examined on a timer (0.4 s), in arrival
// order, so arrival order and not polling order decides who goes first.
// Main thread only.
class ResourceGate : public QObject
{
    Q_OBJECT

public:
    using Granted = std::function<void(bool granted)>;

    explicit ResourceGate(QObject *parent = nullptr);

    // Waits for `needs` on behalf of `job`, then calls `done` on the main
    // thread: true when the resources are held (until release), false when
    // the job's cancel request ended the wait. An empty set is granted at
    // once. The first examination happens from the event loop, never inside
    // this call.
    void acquire(const QSet<TaskResource> &needs, JobRecord *job, Granted done);

    // Reads the disks under `paths` off the main thread (DiskReading), then
    // waits for every resource they make (TaskResource::on) as acquire()
    // does. The job takes its place in the arrival order at this call: jobs
    // that arrive while its disks are read wait behind it. A disk that does
    // not answer within `readTimeoutMs` is named by its folder. `done` also
    // gets what was held and what was read, in the order of `paths`.
    using DisksGranted =
        std::function<void(bool granted, const QSet<TaskResource> &held, const QList<DiskIdentity> &read)>;
    void acquireDisks(std::shared_ptr<const Disks> disks, const QStringList &paths, JobRecord *job,
                      DisksGranted done);
    void setReadTimeoutMs(int ms) { m_readTimeoutMs = ms; }

    // Gives resources back; waiters see it at their next examination.
    void release(const QSet<TaskResource> &resources);

    // Number of transcoding slots, read anew at every examination of a slot;
    // values below 2 mean 1.
    void setSlotSource(std::function<int()> slots) { m_slots = std::move(slots); }
    void setPollIntervalMs(int ms) { m_timer.setInterval(ms); }

    int holders(const TaskResource &r) const { return m_held.value(r, 0); }
    int waitingCount() const { return int(m_waiting.size()); }

private:
    struct Ticket
    {
        QUuid id;
        QSet<TaskResource> needs;
        QPointer<JobRecord> job;
        Granted done;
        bool examined = false;
        bool reading = false; // its disks are being read: it keeps its place, and holds those behind it
    };

    bool free(const TaskResource &r) const;
    void postExamine();
    int slotCount() const;
    void examine();
    // True when the ticket at `index` may take its resources now.
    bool grantable(int index) const;
    QString waitText(const Ticket &t) const;

    QHash<TaskResource, int> m_held;
    QList<Ticket> m_waiting;
    std::function<int()> m_slots;
    QTimer m_timer;
    bool m_examinePosted = false;
    int m_readTimeoutMs = 3000;
};

} // namespace ravesk
