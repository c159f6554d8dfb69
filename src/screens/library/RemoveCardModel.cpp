/*
 * Supplies the texts and the action of the confirmation for taking one card out of the library. It
 * works on its own copy of the card, renewed when the store reports a change to it, so a name and
 * counts remain once the record is gone. Whether the wording speaks of removal or replacement is
 * asked of the store each time through replacement(), not remembered. confirm() checks the state
 * again, moves the view off the card, removes the record and then logs.
 */
#include "screens/library/RemoveCardModel.h"

#include "model/AppLog.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "reports/ReportBuilder.h"
#include "workflow/CardReview.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

namespace ravesk {

RemoveCardModel::RemoveCardModel(const CardOffload &card, LibraryStore *store, Navigation *nav,
                                 WorkflowCenter *workflows, AppLog *log, QObject *parent)
    : DeletionModel(parent), m_card(card), m_store(store), m_nav(nav), m_workflows(workflows), m_log(log)
{
    // Another card's change may make it the one that takes this one's
    // place, or no longer.
    connect(store, &LibraryStore::cardChanged, this, [this](const QUuid &id) {
        if (!m_store)
            return;
        // Only this card's own change renews the copy; if the store no longer has the card, the
        // last copy stays.
        if (id == m_card.id)
            if (const std::optional<CardOffload> now = m_store->card(id))
                m_card = *now;
        Q_EMIT changed();
    });
    followRuns(workflows);
}

QString RemoveCardModel::name() const
{
    return nameOf(m_card);
}

std::optional<CardOffload> RemoveCardModel::replacement() const
{
    // With the store gone no replacement can be found, so the texts fall back to those of a plain
    // removal.
    return m_store ? CardReview::replacementOf(*m_store, m_card.id) : std::nullopt;
}

// The roll names the card when it is filled, the volume name otherwise: roll A002 on volume
// UNTITLED gives A002.
QString RemoveCardModel::nameOf(const CardOffload &card)
{
    return card.roll.isEmpty() ? card.volumeName : card.roll;
}

QString RemoveCardModel::title() const
{
    if (const std::optional<CardOffload> by = replacement())
        return QStringLiteral("Remplacer « ") + name() + QStringLiteral(" » par « ") + nameOf(*by)
               + QStringLiteral(" » ?");
    return QStringLiteral("Retirer « ") + name() + QStringLiteral(" » de la bibliothèque ?");
}

QString RemoveCardModel::summary() const
{
    // The number of copies needed comes from the store; with the store gone, one is assumed.
    const int required = m_store ? CardReview::requiredCopiesFor(*m_store, m_card.id) : 1;
    const QString verdict = m_card.readyToFormat(required) ? QStringLiteral("Prête à formater")
                                                           : ReportBuilder::statusLabel(m_card.status);
    return QString::number(m_card.clips.size()) + QStringLiteral(" clip(s) · ") + QString::number(m_card.files.size())
           + QStringLiteral(" fichier(s) · ") + verdict;
}

QString RemoveCardModel::removedText() const
{
    return QStringLiteral("La carte et ses clips, leurs notes, repères et vignettes ; ses lignes des rapports, "
                          "des exports et des comptes de la barre d'état.");
}

QString RemoveCardModel::keptText() const
{
    const QString kept = QStringLiteral("Ses copies et leurs ASC MHL sur les disques, les rapports déjà générés, "
                                        "l'historique des tâches.");
    if (const std::optional<CardOffload> by = replacement())
        return QStringLiteral("« ") + nameOf(*by) + QStringLiteral(" », la même carte déchargée de nouveau, prête à "
                                                                   "formater : elle seule la compte désormais. ")
               + kept;
    return kept;
}

QString RemoveCardModel::busyLine() const
{
    return QStringLiteral("Une tâche de cette carte est en cours. Attendez la fin pour la retirer.");
}

QString RemoveCardModel::confirmLabel() const
{
    // The button says what the title asks, so that a replacement is not read
    // as a plain removal.
    if (replacement())
        return QStringLiteral("Remplacer");
    return QStringLiteral("Retirer");
}

bool RemoveCardModel::busy() const
{
    if (!m_workflows)
        return false;
    // Only an active run of this very card blocks the removal; finished runs and those of other
    // cards do not.
    for (const WorkflowRun *run : m_workflows->runs())
        if (run->isActive() && run->cardID == m_card.id)
            return true;
    return false;
}

bool RemoveCardModel::confirm()
{
    // The state may have changed since the question was shown, so a store that is gone, a run
    // under way or a card already removed is refused here.
    if (!m_store || busy() || !m_store->card(m_card.id))
        return false;
    // Asked while the store still holds the card, since the log entry names the replacement after
    // the removal.
    const std::optional<CardOffload> by = replacement();
    // Done before the removal, so the navigation is not left on a scope whose card is gone; any
    // other scope stays as it is.
    if (m_nav && m_nav->scope() == LibraryScope::card(m_card.id))
        m_nav->setScope(LibraryScope::all());
    m_store->removeCard(m_card.id);
    // The name and the clip count come from m_card, the copy that outlives the record.
    if (m_log)
        m_log->add(LogEntry::Level::warn,
                   QStringLiteral("Carte « ") + name() + QStringLiteral(" » retirée de la bibliothèque (")
                       + QString::number(m_card.clips.size()) + QStringLiteral(" clip(s))")
                       + (by ? QStringLiteral(", remplacée par « ") + nameOf(*by) + QStringLiteral(" »") : QString())
                       + QStringLiteral(". Ses copies sur les disques sont conservées."),
                   by ? QStringLiteral("Carte remplacée") : QStringLiteral("Carte retirée"));
    return true;
}

} // namespace ravesk
