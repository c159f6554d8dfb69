#pragma once

#include "model/LibraryStore.h"
#include "model/Project.h"
#include "screens/settings/DeletionModel.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace ravesk {

class AppLog;
class WorkflowCenter;

// The confirmation before a production leaves the library: its size, and
// whether it is busy. A production is busy while an active run (waiting,
// running or suspended) works on a card the library holds for it today; the
// rule is read again whenever the library, the runs or any run's jobs change.
class DeleteProductionModel : public DeletionModel
{
    Q_OBJECT

public:
    DeleteProductionModel(const Project &project, LibraryStore *store, WorkflowCenter *workflows, AppLog *log,
                          QObject *parent = nullptr);

    const Project &project() const { return m_project; }
    qsizetype dayCount() const;
    qsizetype cardCount() const;
    qsizetype clipCount() const;

    // "Supprimer « Nom » ?"
    QString title() const override;
    // "2 jour(s) · 3 carte(s) · 40 clips"
    QString summary() const override;
    QString removedText() const override;
    QString keptText() const override;
    QString busyLine() const override { return busyText(); }
    QString confirmLabel() const override;
    // The journal line written on deletion.
    QString journalText() const;
    static QString busyText();

    bool busy() const override;
    // Removes the production (the store moves the current mark and creates a
    // fresh production when it was the last), then tells the journal with a
    // toast. Refused while busy; true when done.
    bool confirm() override;

private:
    Project m_project;
    QPointer<LibraryStore> m_store;
    QPointer<WorkflowCenter> m_workflows;
    QPointer<AppLog> m_log;
};

} // namespace ravesk
