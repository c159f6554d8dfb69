#pragma once

#include "screens/jobs/RunRow.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

namespace ravesk {

class WorkflowCenter;
class WorkflowRun;

// The visible runs of the workflow center, one row each, in the center's
// order. Rows are rebuilt only when the list of runs changes; otherwise a
// refresh marks changed the rows whose look moved since the last refresh, so
// the rows follow their jobs' progress at the pace of the screen's shared
// timer and not at the engine's, and a row that did not move is not painted.
class RunListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { RunRole = Qt::UserRole + 1, SelectedRole };

    explicit RunListModel(WorkflowCenter &center, QObject *parent = nullptr);

    // Reads the visible runs again: rebuilds the rows when the runs differ,
    // otherwise announces the rows whose look changed.
    void refresh();
    // The row of the run shown in the detail, highlighted.
    void setShown(const WorkflowRun *run);

    WorkflowRun *run(int row) const;
    int rowOf(const WorkflowRun *run) const;
    RunRow row(int row) const;
    // Whether the row carries the ready-to-format line (its height).
    bool readyToFormat(int row) const;
    bool isShown(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    WorkflowCenter &m_center;
    QList<QPointer<WorkflowRun>> m_runs;
    QList<RunRow> m_announced; // each row as last announced
    QPointer<const WorkflowRun> m_shown;
};

} // namespace ravesk
