#pragma once

#include "model/Project.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

namespace ravesk {

class AppLog;
class DeleteProductionModel;
class DeletionModel;
class LibraryStore;
class WorkflowCenter;
class Navigation;

// Asks before a production, or a card's record, leaves the library; refuses
// while it is busy (a copy or follow-up work under way). It takes the model
// it shows. Open it with open(): the presenter clears the navigation's
// request when it finishes, whether cancelled or done.
class DeletionSheet : public QDialog
{
    Q_OBJECT
public:
    DeletionSheet(DeletionModel *model, const QString &windowTitle, QWidget *parent = nullptr);

    DeletionModel *deletion() const { return m_model; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *busyLabel() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    DeletionModel *m_model;
    QLabel *m_title;
    QLabel *m_summary;
    QLabel *m_busy;
    QPushButton *m_cancel;
    QPushButton *m_delete;
};

// The production's deletion: refused while one of its cards is being
// offloaded or has follow-up work under way.
class DeleteProductionSheet : public DeletionSheet
{
    Q_OBJECT
public:
    DeleteProductionSheet(const Project &project, LibraryStore *store, WorkflowCenter *workflows, AppLog *log,
                          QWidget *parent = nullptr);
    DeleteProductionModel *model() const;
};

// Shows the deletion sheet whenever the navigation names a production to
// delete, over `parent`, and clears the request when the sheet goes away.
// One presenter per window that can show it.
class DeleteProductionPresenter : public QObject
{
    Q_OBJECT
public:
    DeleteProductionPresenter(QWidget *parent, LibraryStore *store, Navigation *nav, WorkflowCenter *workflows,
                              AppLog *log);
    DeleteProductionSheet *sheet() const { return m_sheet; }

private:
    void follow();

    QWidget *m_parent;
    LibraryStore *m_store;
    Navigation *m_nav;
    WorkflowCenter *m_workflows;
    AppLog *m_log;
    QPointer<DeleteProductionSheet> m_sheet;
};

} // namespace ravesk
