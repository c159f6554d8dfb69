#pragma once

#include <QObject>
#include <QString>

namespace ravesk {

class WorkflowCenter;

// What the deletion sheet asks about: a production, or one card's record.
// The sheet shows the texts, refuses while busy() and calls confirm().
class DeletionModel : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // "Supprimer « Nom » ?"
    virtual QString title() const = 0;
    // "2 jour(s) · 3 carte(s) · 40 clips"
    virtual QString summary() const = 0;
    // What goes, and what stays on the disks.
    virtual QString removedText() const = 0;
    virtual QString keptText() const = 0;
    virtual QString busyLine() const = 0;
    virtual QString confirmLabel() const = 0;
    virtual bool busy() const = 0;
    // Carried out unless busy; true when done.
    virtual bool confirm() = 0;

Q_SIGNALS:
    // Recompute the texts and the busy rule.
    void changed();

protected:
    // The busy rule reads the runs: one joins or leaves, or one changes state.
    void followRuns(WorkflowCenter *workflows);
};

} // namespace ravesk
