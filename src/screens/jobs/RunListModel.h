#pragma once

#include "screens/jobs/RunRow.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>

namespace ravesk {

class WorkflowCenter;
class WorkflowRun;

// The visible runs of the workflow center, one row each, in the center's
// order. The list is rebuilt only when the list of runs changes; otherwise a
// refresh marks changed the rows whose look moved since the last refresh, so
// the rows follow their jobs' progress at the pace of the screen's shared
// timer and not at the engine's, and a row that did not move is not painted.
// Each run's row is built once after each change of the run, when it is next
// read (a refresh or a paint), and kept by run for painting, the accessible
// texts and the next refresh alike.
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
    // The run's row as last built; an empty row past the end or for a run gone.
    const RunRow &row(int row) const;
    // Whether the row carries the ready-to-format line (its height).
    bool readyToFormat(int row) const;
    bool isShown(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Cached
    {
        RunRow row;             // as last built
        RunRow announced;       // as last announced
        bool stale = true;      // the run changed since `row` was built
        bool rebuilt = false;   // built again since the last refresh
        QMetaObject::Connection watch;
    };
    // The cache of the run at `row`, its row built again if the run changed.
    Cached &cached(int row) const;

    WorkflowCenter &m_center;
    QList<QPointer<WorkflowRun>> m_runs;
    mutable QHash<QUuid, Cached> m_rows; // by run id, for the runs listed
    QPointer<const WorkflowRun> m_shown;
};

} // namespace ravesk
