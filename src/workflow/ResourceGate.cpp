/*
 * Keeps a list of tickets in arrival order and a count of holders per resource. Callers add a
 * ticket, which examine() grants, gives up or leaves in place on a posted call or a timer tick.
 * Whoever was answered true must pass the same resources to release(), since nothing else lowers
 * the counts.
 */
#include "workflow/ResourceGate.h"

#include "platform/Clock.h"
#include "platform/DiskReading.h"
#include "workflow/JobRecord.h"

#include <QFileInfo>

namespace ravesk {

ResourceGate::ResourceGate(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(400);
    connect(&m_timer, &QTimer::timeout, this, &ResourceGate::examine);
}

void ResourceGate::acquire(const QSet<TaskResource> &needs, JobRecord *job, Granted done)
{
    if (needs.isEmpty()) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(true); });
        return;
    }
    m_waiting.append(Ticket{QUuid::createUuid(), needs, job, std::move(done)});
    postExamine();
}

void ResourceGate::postExamine()
{
    // Several requests made in one turn of the event loop share one examination. The flag drops
    // before examine() runs, so an answer that acquires again can post the next one.
    if (!m_examinePosted) {
        m_examinePosted = true;
        QTimer::singleShot(0, this, [this] {
            m_examinePosted = false;
            examine();
        });
    }
    if (!m_timer.isActive())
        m_timer.start();
}

void ResourceGate::acquireDisks(std::shared_ptr<const Disks> disks, const QStringList &paths, JobRecord *job,
                                DisksGranted done)
{
    // The ticket enters the list with no needs yet; the reading mark keeps it from being granted
    // as if it wanted nothing.
    Ticket t{QUuid::createUuid(), {}, job, {}};
    t.reading = true;
    const QUuid id = t.id;
    m_waiting.append(t);
    DiskReading::identify(
        std::move(disks), paths, this,
        [this, id, paths, done = std::move(done)](const QList<DiskIdentity> &read) {
            QSet<TaskResource> needs;
            for (qsizetype i = 0; i < read.size(); ++i) {
                const DiskIdentity &d = read.at(i);
                // A disk that did not answer is known by nothing but its folder.
                if (!d.isKnown() && d.device.isEmpty() && d.mountRoot.isEmpty() && d.fileSystem.isEmpty())
                    needs.insert(TaskResource::disk(QStringLiteral("path:") + paths.value(i),
                                                    QFileInfo(paths.value(i)).fileName()));
                else
                    needs.unite(TaskResource::on(d));
            }
            // Looked up by id, because grants and give-ups ahead of it may have shifted its index
            // during the read.
            for (Ticket &w : m_waiting) {
                if (w.id != id)
                    continue;
                w.reading = false;
                w.needs = needs;
                w.done = [done, needs, read](bool granted) { done(granted, needs, read); };
                break;
            }
            postExamine();
        },
        m_readTimeoutMs);
}

void ResourceGate::release(const QSet<TaskResource> &resources)
{
    // No examination is posted here; the running timer brings waiters to the freed resources.
    for (const TaskResource &r : resources) {
        const int count = m_held.value(r, 0) - 1;
        if (count <= 0)
            m_held.remove(r);
        else
            m_held.insert(r, count);
    }
}

int ResourceGate::slotCount() const
{
    const int n = m_slots ? m_slots() : 0;
    return n < 2 ? 1 : n;
}

bool ResourceGate::free(const TaskResource &r) const
{
    const int count = m_held.value(r, 0);
    if (r.kind() == TaskResource::Kind::disk)
        return count == 0;
    // With 3 slots, 2 holders leave room for one more and 3 do not. If the slot count drops below
    // the holders, they keep theirs and new grants wait.
    return count < slotCount();
}

bool ResourceGate::grantable(int index) const
{
    const Ticket &t = m_waiting.at(index);
    if (t.reading)
        return false;
    for (const TaskResource &r : t.needs)
        if (!free(r))
            return false;
    // If the first ticket wants disks A and B while B is held, a second wanting only A waits
    // though A is free; otherwise later jobs could keep overtaking the first. A ticket still
    // reading blocks everything behind it, as its needs are unknown.
    for (int i = 0; i < index; ++i)
        if (m_waiting.at(i).reading || m_waiting.at(i).needs.intersects(t.needs))
            return false;
    return true;
}

QString ResourceGate::waitText(const Ticket &t) const
{
    QStringList busy;
    for (const TaskResource &r : t.needs)
        if (!free(r))
            busy.append(r.label());
    // Everything it needs is free, so an earlier ticket is what holds it back.
    if (busy.isEmpty())
        return QStringLiteral("en file : tâche précédente d'abord");
    return QStringLiteral("en file : ") + busy.join(QStringLiteral(", ")) + QStringLiteral(" occupé");
}

void ResourceGate::examine()
{
    // Every waiter in arrival order; a grant or a give-up removes the ticket,
    // which the waiters behind it see in the same pass.
    const bool evenSecond = (clock().now().toSecsSinceEpoch() % 2) == 0;
    QList<Granted> answers;
    QList<bool> results;
    int i = 0;
    while (i < m_waiting.size()) {
        Ticket &t = m_waiting[i];
        if (t.reading) {
            ++i;
            continue;
        }
        if (grantable(i)) {
            for (const TaskResource &r : std::as_const(t.needs))
                m_held[r] += 1;
            answers.append(std::move(t.done));
            results.append(true);
            m_waiting.removeAt(i);
            continue;
        }
        // Comes after the grant test: a cancelled job whose turn has come is still answered true
        // and holds its resources.
        if (!t.job || t.job->cancelRequested) {
            answers.append(std::move(t.done));
            results.append(false);
            m_waiting.removeAt(i);
            continue;
        }
        // The first examination always writes the text; later ones refresh it only during even
        // seconds.
        if (!t.examined || evenSecond) {
            t.job->setState(JobState::waiting);
            t.job->setDetail(waitText(t));
        }
        t.examined = true;
        ++i;
    }
    if (m_waiting.isEmpty())
        m_timer.stop();
    // Answers run after the pass so that a caller that releases or acquires
    // from its answer does not disturb the walk.
    for (int k = 0; k < answers.size(); ++k)
        answers[k](results[k]);
}

} // namespace ravesk
