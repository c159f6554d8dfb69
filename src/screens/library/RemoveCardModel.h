#pragma once

#include "model/CardOffload.h"
#include "screens/settings/DeletionModel.h"

#include <QPointer>

#include <optional>

namespace ravesk {

class AppLog;
class LibraryStore;
class Navigation;
class WorkflowCenter;

// The confirmation before a card's record leaves the library (a failed
// attempt kept beside the card offloaded again, which then takes its place;
// a test card): its clips go with it, from the status bar's counts, the
// reports and the exports; its copies stay on the disks. Refused while a job
// of the card is under way.
class RemoveCardModel : public DeletionModel
{
    Q_OBJECT

public:
    RemoveCardModel(const CardOffload &card, LibraryStore *store, Navigation *nav, WorkflowCenter *workflows,
                    AppLog *log, QObject *parent = nullptr);

    const CardOffload &card() const { return m_card; }

    // "Retirer « A002 » de la bibliothèque ?", or "Remplacer « A002 » par
    // « A003 » ?" while a card ready to format holds the same card; what
    // stays then names it.
    QString title() const override;
    // "4 clips · 0 copie vérifiée · À revoir"
    QString summary() const override;
    QString removedText() const override;
    QString keptText() const override;
    QString busyLine() const override;
    QString confirmLabel() const override;
    bool busy() const override;
    // Removes the record; the browser leaves the card's own view; the
    // journal says what went and what stays.
    bool confirm() override;

private:
    QString name() const;
    static QString nameOf(const CardOffload &card);
    std::optional<CardOffload> replacement() const;

    CardOffload m_card;
    QPointer<LibraryStore> m_store;
    QPointer<Navigation> m_nav;
    QPointer<WorkflowCenter> m_workflows;
    QPointer<AppLog> m_log;
};

} // namespace ravesk
