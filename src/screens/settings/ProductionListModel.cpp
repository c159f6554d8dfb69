/*
 * Presents the store's productions as a flat list, working out each row's text from the store when
 * asked. The model itself keeps only a copy of the ids; comparing it with the store's list tells
 * sync() whether to announce an insertion, a removal, a reset or a change in place. data() takes
 * the project at the same position in the live list, so the ids must follow the store's order.
 * User actions go to the store or the navigation, and the rows follow when the store signals back.
 */
#include "screens/settings/ProductionListModel.h"

#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"

namespace ravesk {

ProductionListModel::ProductionListModel(LibraryStore *store, Navigation *nav, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_nav(nav)
{
    for (const Project &p : store->library().projects)
        m_ids.append(p.id);
    connect(store, &LibraryStore::libraryChanged, this, &ProductionListModel::sync);
    // A name, a day or a card of one production: its row only.
    connect(store, &LibraryStore::projectChanged, this, [this](const QUuid &id) {
        const qsizetype row = m_ids.indexOf(id);
        if (row >= 0)
            Q_EMIT dataChanged(index(int(row)), index(int(row)));
    });
}

int ProductionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant ProductionListModel::data(const QModelIndex &index, int role) const
{
    // The guarded store pointer turns null once the store is destroyed, while a view may still ask
    // for rows.
    if (!m_store || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QList<Project> &projects = m_store->library().projects;
    // Until sync() has run, m_ids may be longer than the library: with 3 ids and 2 projects, row 2
    // passes checkIndex and stops here.
    if (index.row() >= projects.size())
        return {};
    const Project &p = projects.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return p.name;
    case IdRole:
        return p.id;
    case CompanyRole:
        return company(p);
    case SummaryRole:
        return summary(p);
    case CurrentRole:
        return p.id == m_store->project().id;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProductionListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(CompanyRole, "company");
    names.insert(SummaryRole, "summary");
    names.insert(CurrentRole, "current");
    return names;
}

QString ProductionListModel::summary(const Project &project)
{
    qint64 cards = 0;
    for (const ShootDay &d : project.days)
        cards += d.cards.size();
    // The last day in list order, whatever its number or date.
    const QString last = project.days.isEmpty() ? QStringLiteral("—") : Fmt::isoDay(project.days.last().date);
    return QString::number(project.days.size()) + QStringLiteral(" j · ") + QString::number(cards)
        + QStringLiteral(" cartes · ") + last;
}

QString ProductionListModel::company(const Project &project)
{
    return project.production.isEmpty() ? QStringLiteral("—") : project.production;
}

void ProductionListModel::sync()
{
    QList<QUuid> ids;
    for (const Project &p : m_store->library().projects)
        ids.append(p.id);
    // Productions added at the end: [A, B] to [A, B, C] inserts rows 2 to 2, both bounds being
    // inclusive.
    if (ids.size() > m_ids.size() && ids.mid(0, m_ids.size()) == m_ids) {
        beginInsertRows(QModelIndex(), int(m_ids.size()), int(ids.size()) - 1);
        m_ids = ids;
        endInsertRows();
    } else if (ids.size() + 1 == m_ids.size()) {
        qsizetype gone = 0;
        // Finds the first difference: [A, B, C] to [A, C] stops at 1, and the rest, [C], matches
        // the old list after row 1. When the last row went, both rests are empty and match.
        while (gone < ids.size() && ids.at(gone) == m_ids.at(gone))
            ++gone;
        if (ids.mid(gone) == m_ids.mid(gone + 1)) {
            beginRemoveRows(QModelIndex(), int(gone), int(gone));
            m_ids = ids;
            endRemoveRows();
        } else {
            beginResetModel();
            m_ids = ids;
            endResetModel();
        }
    } else if (ids != m_ids) {
        // A reset makes views read every row again, so the dataChanged below is not needed.
        beginResetModel();
        m_ids = ids;
        endResetModel();
        return;
    }
    // Names, days and the current mark change in place.
    if (!m_ids.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1));
}

void ProductionListModel::newProject()
{
    if (m_store)
        m_store->newProject(QStringLiteral("Nouvelle production"));
}

void ProductionListModel::open(const QUuid &projectID)
{
    if (m_store)
        m_store->switchProject(projectID);
}

void ProductionListModel::requestDeletion(const QUuid &projectID)
{
    if (m_nav)
        m_nav->setDeleteRequest(projectID);
}

} // namespace ravesk
