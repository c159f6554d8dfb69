/*
 * Counts, words and carries out the removal of one production from the library. The counts and
 * texts read the copy of the project taken at construction, while busy() and the deletion go to
 * the store with that copy's identifier. Changes in the library or the runs come out as the
 * changed signal, on which the owner reads the texts and busy() again.
 */
#include "screens/settings/DeleteProductionModel.h"

#include "model/AppLog.h"
#include "model/LibraryStore.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

namespace ravesk {

DeleteProductionModel::DeleteProductionModel(const Project &project, LibraryStore *store,
                                             WorkflowCenter *workflows, AppLog *log, QObject *parent)
    : DeletionModel(parent), m_project(project), m_store(store), m_workflows(workflows), m_log(log)
{
    // The cards of the production (a card may join while the sheet is open).
    connect(store, &LibraryStore::libraryChanged, this, &DeleteProductionModel::changed);
    // A change to any project signals, whichever identifier it carries; listeners read everything
    // again.
    connect(store, &LibraryStore::projectChanged, this, [this](const QUuid &) { Q_EMIT changed(); });
    followRuns(workflows);
}

qsizetype DeleteProductionModel::dayCount() const
{
    return m_project.days.size();
}

qsizetype DeleteProductionModel::cardCount() const
{
    // Two days with 2 and 1 cards give 3; a production without days gives 0.
    qsizetype n = 0;
    for (const ShootDay &d : m_project.days)
        n += d.cards.size();
    return n;
}

qsizetype DeleteProductionModel::clipCount() const
{
    qsizetype n = 0;
    for (const ShootDay &d : m_project.days)
        for (const CardOffload &c : d.cards)
            n += c.clips.size();
    return n;
}

QString DeleteProductionModel::title() const
{
    return QStringLiteral("Supprimer « ") + m_project.name + QStringLiteral(" » ?");
}

QString DeleteProductionModel::summary() const
{
    return QString::number(dayCount()) + QStringLiteral(" jour(s) · ") + QString::number(cardCount())
        + QStringLiteral(" carte(s) · ") + QString::number(clipCount()) + QStringLiteral(" clips");
}

QString DeleteProductionModel::removedText() const
{
    return QStringLiteral("Jours, cartes, clips, notes, repères, vignettes, réglages de production.");
}

QString DeleteProductionModel::keptText() const
{
    return QStringLiteral("Les rushes et les ASC MHL sur les disques, les rapports déjà générés.");
}

QString DeleteProductionModel::confirmLabel() const
{
    return QStringLiteral("Supprimer");
}

// Built from the copy, so the name and card count can still be told after the store has dropped
// the production; confirm() relies on this.
QString DeleteProductionModel::journalText() const
{
    return QStringLiteral("Production « ") + m_project.name + QStringLiteral(" » retirée de la bibliothèque (")
        + QString::number(cardCount()) + QStringLiteral(" cartes). Les fichiers sur disque sont conservés.");
}

QString DeleteProductionModel::busyText()
{
    return QStringLiteral("Un déchargement de cette production est en cours. Attendez la fin pour la supprimer.");
}

bool DeleteProductionModel::busy() const
{
    // With either object gone the answer is false, so confirm() tests the store itself first.
    if (!m_store || !m_workflows)
        return false;
    // The cards the library holds for the production now, so a card added
    // after the sheet opened counts too; the run's own production is not
    // consulted.
    const QSet<QUuid> cards = m_store->cardIDs(m_project.id);
    for (const WorkflowRun *run : m_workflows->runs())
        if (run->isActive() && cards.contains(run->cardID))
            return true;
    return false;
}

bool DeleteProductionModel::confirm()
{
    // Asked again at the moment of deletion, as a run may have started meanwhile. False leaves
    // library and journal untouched.
    if (!m_store || busy())
        return false;
    m_store->deleteProject(m_project.id);
    // The log is optional: without it the deletion still counts as done.
    if (m_log)
        m_log->add(LogEntry::Level::warn, journalText(), QStringLiteral("Production supprimée"));
    return true;
}

} // namespace ravesk
