#include "screens/jobs/RunListModel.h"

#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

namespace ravesk {

RunListModel::RunListModel(WorkflowCenter &center, QObject *parent) : QAbstractListModel(parent), m_center(center)
{
    refresh();
}

void RunListModel::refresh()
{
    const QList<WorkflowRun *> now = m_center.visibleRuns();
    bool same = now.size() == m_runs.size();
    for (int i = 0; same && i < now.size(); ++i)
        same = m_runs.at(i) == now.at(i);
    if (!same) {
        beginResetModel();
        m_runs.clear();
        m_announced.clear();
        for (WorkflowRun *r : now) {
            m_runs.append(r);
            m_announced.append(RunRow::of(*r));
        }
        endResetModel();
        return;
    }
    // Neighbours that changed go together.
    for (int i = 0; i < m_runs.size();) {
        RunRow row = RunRow::of(*m_runs.at(i));
        if (row == m_announced.at(i)) {
            ++i;
            continue;
        }
        const int first = i;
        m_announced[i] = std::move(row);
        for (++i; i < m_runs.size(); ++i) {
            row = RunRow::of(*m_runs.at(i));
            if (row == m_announced.at(i))
                break;
            m_announced[i] = std::move(row);
        }
        Q_EMIT dataChanged(index(first), index(i - 1));
    }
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

RunRow RunListModel::row(int r) const
{
    const WorkflowRun *run = this->run(r);
    return run ? RunRow::of(*run) : RunRow{};
}

bool RunListModel::readyToFormat(int r) const
{
    const WorkflowRun *run = this->run(r);
    return run && RunRow::isReadyToFormat(*run);
}

bool RunListModel::isShown(int row) const
{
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
    const WorkflowRun *r = run(index.row());
    if (!r)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return r->title;
    case Qt::AccessibleTextRole:
        return RunRow::of(*r).accessibleText();
    case Qt::AccessibleDescriptionRole:
        return RunRow::of(*r).accessibleDescription();
    case SelectedRole:
        return isShown(index.row());
    default:
        return {};
    }
}

} // namespace ravesk
