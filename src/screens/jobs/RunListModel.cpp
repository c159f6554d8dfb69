/*
 * Mirrors the center's visible runs as list rows and keeps one built row per run id. A run's
 * changed signal only marks its entry stale; cached() builds the row again when somebody next
 * reads it, and refresh() tells the views. Since a paint may build a row before refresh() gets to
 * it, the entry's rebuilt flag and announced copy carry that news over to the next refresh.
 */
#include "screens/jobs/RunListModel.h"

#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <utility>

namespace ravesk {

RunListModel::RunListModel(WorkflowCenter &center, QObject *parent) : QAbstractListModel(parent), m_center(center)
{
    refresh();
}

void RunListModel::refresh()
{
    const QList<WorkflowRun *> now = m_center.visibleRuns();
    bool same = now.size() == m_runs.size();
    // Order counts too. A destroyed run leaves a null pointer here, which differs from the live
    // run now at that place and so leads to a reset.
    for (int i = 0; same && i < now.size(); ++i)
        same = m_runs.at(i) == now.at(i);
    if (!same) {
        beginResetModel();
        // The rows of the runs still listed are kept, with what they follow.
        QHash<QUuid, Cached> kept;
        m_runs.clear();
        for (WorkflowRun *r : now) {
            m_runs.append(r);
            // For an id listed twice, a second take() would find nothing, and the fresh entry
            // would replace the first along with its connection handle.
            if (kept.contains(r->id))
                continue;
            Cached c = m_rows.take(r->id);
            if (!c.watch)
                c.watch = connect(r, &WorkflowRun::changed, this, [this, id = r->id] { m_rows[id].stale = true; });
            kept.insert(r->id, std::move(c));
        }
        // What take() left behind belongs to runs no longer listed. Still connected, their next
        // change would put an entry back through m_rows[id].
        for (const Cached &gone : std::as_const(m_rows))
            disconnect(gone.watch);
        m_rows = std::move(kept);
        for (int i = 0; i < m_runs.size(); ++i) {
            // A reset makes the views read everything again, so each row counts as announced.
            Cached &c = cached(i);
            c.announced = c.row;
            c.rebuilt = false;
        }
        endResetModel();
        return;
    }
    // Only a row built again may have moved. Neighbours that changed go
    // together.
    auto moved = [this](int i) {
        Cached &c = cached(i);
        if (!std::exchange(c.rebuilt, false) || c.row == c.announced)
            return false;
        c.announced = c.row;
        return true;
    };
    // If rows 2 and 3 moved and 4 did not, the inner loop stops at 4 and 2 to 3 go out as one
    // range.
    for (int i = 0; i < m_runs.size();) {
        if (!moved(i)) {
            ++i;
            continue;
        }
        const int first = i;
        for (++i; i < m_runs.size() && moved(i); ++i) {
        }
        Q_EMIT dataChanged(index(first), index(i - 1));
    }
}

// The reference points into the hash, so it holds only until entries are added or removed.
RunListModel::Cached &RunListModel::cached(int row) const
{
    static Cached none;
    const WorkflowRun *run = this->run(row);
    if (!run) {
        none = {};
        none.stale = false;
        return none;
    }
    Cached &c = m_rows[run->id];
    if (c.stale) {
        c.row = RunRow::of(*run);
        c.stale = false;
        c.rebuilt = true;
    }
    return c;
}

void RunListModel::setShown(const WorkflowRun *run)
{
    if (m_shown == run)
        return;
    const int before = rowOf(m_shown);
    m_shown = run;
    const int after = rowOf(run);
    if (before >= 0)
        Q_EMIT dataChanged(index(before), index(before), {SelectedRole});
    if (after >= 0)
        Q_EMIT dataChanged(index(after), index(after), {SelectedRole});
}

WorkflowRun *RunListModel::run(int row) const
{
    return row >= 0 && row < m_runs.size() ? m_runs.at(row).data() : nullptr;
}

int RunListModel::rowOf(const WorkflowRun *run) const
{
    if (!run)
        return -1;
    for (int i = 0; i < m_runs.size(); ++i)
        if (m_runs.at(i) == run)
            return i;
    return -1;
}

const RunRow &RunListModel::row(int r) const
{
    return cached(r).row;
}

bool RunListModel::readyToFormat(int r) const
{
    return row(r).readyToFormat;
}

bool RunListModel::isShown(int row) const
{
    // Without the first test, a row whose run is gone would match when no run is shown.
    return m_shown && run(row) == m_shown;
}

int RunListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_runs.size());
}

QVariant RunListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (!run(index.row()))
        return {};
    const RunRow &r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.title;
    case Qt::AccessibleTextRole:
        return r.accessibleText();
    case Qt::AccessibleDescriptionRole:
        return r.accessibleDescription();
    case SelectedRole:
        return isShown(index.row());
    default:
        return {};
    }
}

} // namespace ravesk
