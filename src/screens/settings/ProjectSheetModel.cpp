/*
 * Holds which settings pane shows, supplies the pane column's text and counters, and turns a
 * pending deletion request into the production it names. Text comes from one fixed table, while
 * counters, title and deletion target are worked out from the store at each call, so nothing here
 * needs refreshing. Changes in the store or the navigation come back out as signals that tell the
 * view to ask again. Closing the sheet and opening the offload go through flags on the navigation.
 */
#include "screens/settings/ProjectSheetModel.h"

#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "screens/settings/ProjectEdit.h"

#include <array>

namespace ravesk {

namespace {

struct PaneRow
{
    ProjectSheetModel::Pane pane;
    const char16_t *raw;
    const char16_t *label;
    const char16_t *symbol;
};

const std::array<PaneRow, 6> &paneTable()
{
    using P = ProjectSheetModel::Pane;
    // Rows stand in the order of the Pane enumerators, because rowOf() uses the enum value as the
    // index. A pane inserted in one place and not the other would show its neighbour's text.
    static const std::array<PaneRow, 6> table{{
        {P::production, u"production", u"Production", u"film.stack"},
        {P::destinations, u"destinations", u"Destinations", u"externaldrive.fill"},
        {P::rules, u"rules", u"Règles", u"checkmark.shield"},
        {P::activities, u"activities", u"Activités", u"list.number"},
        {P::fields, u"fields", u"Champs personnalisés", u"text.badge.plus"},
        {P::presets, u"presets", u"Préréglages", u"slider.horizontal.3"},
    }};
    return table;
}

const PaneRow &rowOf(ProjectSheetModel::Pane pane)
{
    // at() throws on a value past the sixth row instead of reading beyond the table.
    return paneTable().at(static_cast<size_t>(pane));
}

} // namespace

QList<ProjectSheetModel::Pane> ProjectSheetModel::panes()
{
    QList<Pane> list;
    for (const PaneRow &r : paneTable())
        list.append(r.pane);
    return list;
}

QString ProjectSheetModel::rawValue(Pane pane)
{
    return QString::fromUtf16(rowOf(pane).raw);
}

// The inverse of rawValue(). The match is exact, case included, and an unknown or empty text gives
// none.
std::optional<ProjectSheetModel::Pane> ProjectSheetModel::paneFromRaw(QStringView raw)
{
    for (const PaneRow &r : paneTable())
        if (raw == QStringView(r.raw))
            return r.pane;
    return std::nullopt;
}

QString ProjectSheetModel::label(Pane pane)
{
    return QString::fromUtf16(rowOf(pane).label);
}

QString ProjectSheetModel::symbol(Pane pane)
{
    return QString::fromUtf16(rowOf(pane).symbol);
}

std::optional<ProjectSheetModel::Counter> ProjectSheetModel::counter(Pane pane, const Library &library,
                                                                     const Project &project)
{
    switch (pane) {
    case Pane::destinations: {
        qint64 enabled = 0;
        for (const DestinationConfig &d : project.destinations)
            if (d.enabled)
                ++enabled;
        // Three destinations with one enabled give 1 in the normal tone; none enabled, or an empty
        // list, gives 0 in the alert tone.
        return Counter{enabled, enabled == 0 ? Tone::alert : Tone::normal};
    }
    case Pane::fields:
        return Counter{project.customFieldNames.size(), Tone::normal};
    case Pane::presets:
        return Counter{library.presets.size(), Tone::normal};
    case Pane::production:
    case Pane::rules:
    case Pane::activities:
        break;
    }
    return std::nullopt;
}

ProjectSheetModel::ProjectSheetModel(LibraryStore *store, Navigation *nav, QObject *parent)
    : QObject(parent), m_store(store), m_nav(nav)
{
    ProjectEdit::follow(store, this, [this] { Q_EMIT changed(); });
    connect(nav, &Navigation::deleteRequestChanged, this, &ProjectSheetModel::deletionRequestChanged);
    // A deletion removes the production the request names: the sheet over
    // it goes, whoever cleared the request.
    ProjectEdit::follow(store, this, [this] { Q_EMIT deletionRequestChanged(); });
}

void ProjectSheetModel::setPane(Pane pane)
{
    if (m_pane == pane)
        return;
    m_pane = pane;
    Q_EMIT paneChanged();
}

std::optional<ProjectSheetModel::Counter> ProjectSheetModel::counter(Pane pane) const
{
    // The store is held by a QPointer, which turns null once the store is destroyed; the panes
    // then show no counter.
    if (!m_store)
        return std::nullopt;
    return counter(pane, m_store->library(), m_store->project());
}

QString ProjectSheetModel::projectName() const
{
    return m_store ? m_store->project().name : QString();
}

std::optional<Project> ProjectSheetModel::deletionTarget() const
{
    if (!m_store || !m_nav || !m_nav->deleteRequest())
        return std::nullopt;
    // Looked up afresh by id, so a request left over for a production already removed yields none.
    for (const Project &p : m_store->library().projects)
        if (p.id == *m_nav->deleteRequest())
            return p;
    return std::nullopt;
}

void ProjectSheetModel::clearDeletionRequest()
{
    if (m_nav)
        m_nav->setDeleteRequest(std::nullopt);
}

void ProjectSheetModel::close()
{
    if (m_nav)
        m_nav->setProjectShown(false);
}

void ProjectSheetModel::openOffload()
{
    close();
    if (m_nav)
        m_nav->setOffloadShown(true);
}

} // namespace ravesk
