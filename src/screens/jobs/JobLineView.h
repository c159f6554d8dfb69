#pragma once

#include "screens/jobs/JobLine.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowRun.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QToolButton;

namespace ravesk {

class JobRecord;
class JobsScreenModel;
class WorkflowRun;

// One 44 px line of a run's job list: the kind, the title with the state,
// the detail, the file counter, the average speed, the progress bar and the
// buttons of the job's present state. A click outside the buttons selects
// the job. Redrawn from the job at each tick of the screen's timer.
class JobLineView : public QWidget
{
    Q_OBJECT

public:
    JobLineView(JobsScreenModel &model, WorkflowRun *run, JobRecord *job, QWidget *parent = nullptr);

    JobRecord *job() const { return m_job; }
    void setSelected(bool selected);
    // Reads the job again; rebuilds the buttons only when they change.
    void refresh();
    QList<QToolButton *> buttons() const { return m_buttons; }

    QSize sizeHint() const override { return {600, JobLine::height}; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    JobsScreenModel &m_model;
    QPointer<WorkflowRun> m_run;
    QPointer<JobRecord> m_job;
    bool m_selected = false;
    JobLine m_line;
    bool m_filled = false; // m_line was read once
    QList<JobLine::Control> m_shownControls;
    QWidget *m_controls;
    QHBoxLayout *m_controlsLayout;
    QList<QToolButton *> m_buttons;
};

} // namespace ravesk
