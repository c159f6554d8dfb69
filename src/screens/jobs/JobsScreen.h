#pragma once

#include "screens/jobs/RunDetail.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace ravesk {

class ColumnHandle;
class DashedTile;
class JobsScreenModel;
class RunDetail;
class RunListView;
struct ShellContext;

// The jobs screen: a thin toolbar with the counts and the global suspend and
// resume, then the run list beside the shown run's detail, or the empty
// tile when there is nothing to list. Each time it comes on screen its
// selection starts empty and every run is marked read; while it is hidden
// its timer rests.
class JobsScreen : public QWidget
{
    Q_OBJECT

public:
    JobsScreen(JobsScreenModel *model, QWidget *parent = nullptr);
    ~JobsScreen() override;

    // The factory of the shell's jobs place.
    static QWidget *make(const ShellContext &context, QWidget *parent);

    JobsScreenModel &model() const { return *m_model; }
    RunListView *runList() const { return m_list; }
    RunDetail *detail() const { return m_detail; }
    QPushButton *suspendAllButton() const { return m_suspendAll; }
    QPushButton *resumeAllButton() const { return m_resumeAll; }
    DashedTile *emptyTile() const { return m_empty; }
    bool showsList() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refreshToolbar();
    void refreshContent();

    JobsScreenModel *m_model;
    QLabel *m_counts;
    QPushButton *m_suspendAll;
    QPushButton *m_resumeAll;
    QStackedWidget *m_stack;
    DashedTile *m_empty;
    QWidget *m_split;
    RunListView *m_list;
    ColumnHandle *m_handle;
    QWidget *m_detailHost;
    QPointer<RunDetail> m_detail;
};

} // namespace ravesk
