#pragma once

#include "model/Navigation.h"
#include "model/LibraryStore.h"
#include "model/Project.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QUuid>

namespace ravesk {

// Every production of the library, in stored order, the current one marked.
// Rows are inserted and removed only when productions come and go; a change
// of name, day, card or current production updates the rows in place.
class ProductionListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        CompanyRole,  // the production company, "—" when empty
        SummaryRole,  // "3 j · 12 cartes · 2025-06-12"
        CurrentRole,  // bool
    };

    ProductionListModel(LibraryStore *store, Navigation *nav, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    static QString summary(const Project &project);
    static QString company(const Project &project);

    // The "plus" button: a new "Nouvelle production" taking the current
    // one's destinations and DIT, made current.
    void newProject();
    // A click, "Ouvrir".
    void open(const QUuid &projectID);
    // "Supprimer la production…": only asks; the deletion sheet decides.
    void requestDeletion(const QUuid &projectID);

private:
    void sync();

    QPointer<LibraryStore> m_store;
    QPointer<Navigation> m_nav;
    QList<QUuid> m_ids;
};

} // namespace ravesk
