#include "workflow/CardReview.h"

#include "model/LibraryStore.h"

#include <algorithm>

namespace ravesk::CardReview {

namespace {

const QString &prefix()
{
    static const QString text = QStringLiteral("Relecture, copie ");
    return text;
}

} // namespace

QString reverifyLine(int index, const QString &finding)
{
    return prefix() + QString::number(index + 1) + QStringLiteral(" : ") + finding;
}

bool isReverifyLine(const QString &error, int index)
{
    if (!error.startsWith(prefix()))
        return false;
    return index < 0 || error.startsWith(prefix() + QString::number(index + 1) + QStringLiteral(" : "));
}

void settleStatus(CardOffload &card)
{
    if (card.status == CardStatus::verified) {
        if (std::any_of(card.errors.cbegin(), card.errors.cend(), [](const QString &e) { return isReverifyLine(e); }))
            card.status = CardStatus::incomplete;
        return;
    }
    if (card.status != CardStatus::incomplete || !card.errors.isEmpty() || card.files.isEmpty())
        return;
    if (std::all_of(card.files.cbegin(), card.files.cend(), [](const OffloadedFile &f) { return isSecured(f.status); }))
        card.status = CardStatus::verified;
}

bool clearReverifyLinesIfReady(CardOffload &card, int requiredCopies)
{
    CardOffload cleared = card;
    const qsizetype removed = cleared.errors.removeIf([](const QString &e) { return isReverifyLine(e); });
    if (removed == 0)
        return false;
    settleStatus(cleared);
    if (!cleared.readyToFormat(requiredCopies))
        return false;
    card = cleared;
    return true;
}

int requiredCopiesFor(const LibraryStore &store, const QUuid &cardID)
{
    for (const Project &p : store.library().projects)
        if (store.cardIDs(p.id).contains(cardID))
            return p.requiredCopies;
    return store.project().requiredCopies;
}

} // namespace ravesk::CardReview
