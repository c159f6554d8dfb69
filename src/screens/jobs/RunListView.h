#pragma once

#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace ravesk {

class JobsScreenModel;

// Paints one run of the run list: state symbol, title, unread dot and start
// time; one pip per job and the percentage or the state; the ready-to-format
// mark. The row's job pips tell their job and state in a tooltip.
class RunRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    static constexpr int padding = 10;
};

// The left column of the jobs screen: the cards waiting in the queue, the
// visible runs, the tile that adds a task, and the bar that counts finished
// runs and opens the clean-up menu.
class RunListView : public QWidget
{
    Q_OBJECT

public:
    RunListView(JobsScreenModel &model, QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    QPushButton *cleanButton() const { return m_clean; }

private:
    void rebuildQueue();
    void refreshBar();

    JobsScreenModel &m_model;
    QWidget *m_queue;
    QVBoxLayout *m_queueLayout;
    QListView *m_list;
    QLabel *m_finished;
    QPushButton *m_clean;
};

} // namespace ravesk
