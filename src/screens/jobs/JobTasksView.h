#pragma once

#include "screens/jobs/JobMeters.h"
#include "workflow/JobRecord.h"
#include "ui/ShownItems.h"
#include "workflow/WorkflowRun.h"

#include <QAbstractListModel>
#include <QFontMetrics>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class QAbstractItemView;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ravesk {

class FileListModel;
class JobRecord;
class JobsScreenModel;
class SegmentTabs;
class SpeedGraph;
class WorkflowRun;

// One row of the per-file list: a dot and the label in the file's colour,
// the file's path shortened in its middle.
class FileRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit FileRowDelegate(QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static constexpr int rowHeight = 20;

private:
    // Made once: a row is painted often.
    QFont m_small;
    QFont m_mono;
    QFontMetrics m_smallMetrics;
    QFontMetrics m_monoMetrics;
};

// The per-file list. Rows all have one height, and a change to rows that
// are out of sight repaints nothing: while a card is copied, the rows that
// change each tick are mostly elsewhere than the ones on screen.
class FileListView : public ShownItems<QListView>
{
    Q_OBJECT

public:
    explicit FileListView(QWidget *parent = nullptr);

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
};

// The error messages of a job, in order: the first JobMeters::maxErrors, or
// all of them once asked (showAll()).
class ErrorListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit ErrorListModel(QObject *parent = nullptr);
    void setJob(const JobRecord *job);
    void showAll();
    bool showsAll() const { return m_all; }
    // The job's messages left out of the list.
    qsizetype hidden() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QStringList m_errors;
    qsizetype m_shown = 0;
    bool m_all = false;
};

// One error line: the octagon and the message in coral, wrapped over as many
// lines as the list's width needs (a reason often comes after a long path,
// and cutting the message would cut it); the message is the row's tooltip
// too.
class ErrorRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // `view` is the list it paints: its width decides where the lines wrap.
    explicit ErrorRowDelegate(QAbstractItemView *view);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // A line of text and the 3 px between two messages.
    static int rowHeight();
    // The height of `message`'s row in a list `width` pixels wide.
    static int rowHeight(const QString &message, int width);

private:
    QAbstractItemView *m_view;
};

// A meter of the job detail: title and percentage over a 4 px gauge.
class JobMeterView : public QWidget
{
    Q_OBJECT

public:
    explicit JobMeterView(QWidget *parent = nullptr);
    void setMeter(const JobMeters::Meter &meter);
    const JobMeters::Meter &meter() const { return m_meter; }
    QSize sizeHint() const override { return {200, 20}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    JobMeters::Meter m_meter;
};

// The detail of the selected job under the job lines: live or history
// meters with the per-file list, or a placeholder, or a follow-up job's
// summary; then its errors. Its structure is rebuilt when what it shows
// changes kind; the figures, the meters and the file list follow the
// screen's timer. The file filter lives as long as the view.
class JobTasksView : public QWidget
{
    Q_OBJECT

public:
    JobTasksView(JobsScreenModel &model, QWidget *parent = nullptr);

    void show(WorkflowRun *run, JobRecord *job);
    // Pulls the newest values.
    void refresh();

    FileListModel &files() const { return *m_files; }
    QListView *fileList() const { return m_fileList; }
    SegmentTabs *filterTabs() const { return m_tabs; }
    QList<JobMeterView *> meters() const { return m_meters; }
    // The error panel under the body (none when the job has no error): its
    // list, and the button that shows the messages past the first 20.
    QWidget *errorPanel() const { return m_errorPanel; }
    QListView *errorList() const { return m_errorList; }
    QPushButton *moreErrorsButton() const { return m_moreErrors; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void fillMeters(const QList<JobMeters::Meter> &meters);
    void buildErrorPanel(QVBoxLayout *column);
    // Gives the error list the height of the lines it keeps in sight.
    void fitErrors();

    JobsScreenModel &m_model;
    QPointer<WorkflowRun> m_run;
    QPointer<JobRecord> m_job;
    std::optional<JobMeters::Body> m_body;
    QString m_builtFor; // what the structure shows: body, job, errors
    bool m_stale = false; // the card changed while out of sight

    FileListModel *m_files;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_meterColumn = nullptr;
    QList<JobMeterView *> m_meters;
    QLabel *m_speed = nullptr;
    QLabel *m_second = nullptr;
    QLabel *m_count = nullptr;
    SpeedGraph *m_graph = nullptr;
    SegmentTabs *m_tabs = nullptr;
    QListView *m_fileList = nullptr;
    // What lies above the error panel and keeps its height (the meters and
    // the file filter), none for a body that only stretches.
    QList<QWidget *> m_fixedAbove;
    ErrorListModel *m_errors;
    QUuid m_allErrorsOf; // the job whose every error was asked for
    QWidget *m_errorPanel = nullptr;
    QListView *m_errorList = nullptr;
    int m_errorWidth = -1; // the error list's width its height was fitted to
    QPushButton *m_moreErrors = nullptr;
};

} // namespace ravesk
