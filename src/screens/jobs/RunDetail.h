#pragma once

#include "workflow/WorkflowRun.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ravesk {

class JobLineView;
class JobTasksView;
class JobsScreenModel;
class WorkflowRun;

// The right side of the jobs screen for the shown run: the header (title,
// source and copies, the ready badge, "Éjecter" and "Voir les clips"), one
// line per job, and the selected job's detail. Built for one run; another
// run gets a new detail, so its file filter starts over.
class RunDetail : public QWidget
{
    Q_OBJECT

public:
    RunDetail(JobsScreenModel &model, WorkflowRun *run, QWidget *parent = nullptr);

    WorkflowRun *run() const { return m_run; }
    QList<JobLineView *> lines() const { return m_lines; }
    JobTasksView *tasks() const { return m_tasks; }
    QPushButton *ejectButton() const { return m_eject; }
    QPushButton *clipsButton() const { return m_clips; }

private:
    void refresh();
    void rebuildLines();

    JobsScreenModel &m_model;
    QPointer<WorkflowRun> m_run;
    QLabel *m_title;
    QLabel *m_subtitle;
    QWidget *m_badge;
    QPushButton *m_eject;
    QPushButton *m_clips;
    QWidget *m_lineBox;
    QVBoxLayout *m_lineLayout;
    QList<JobLineView *> m_lines;
    JobTasksView *m_tasks;
};

} // namespace ravesk
