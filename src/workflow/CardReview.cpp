#include "workflow/CardReview.h"

#include "model/LibraryStore.h"
#include "workflow/Preflight.h"

#include <QHash>
#include <QMap>
#include <QUrl>

#include <algorithm>

namespace ravesk::CardReview {

namespace {

// How a copy that does not count is described, after "copie 2 (NAV)".
QString reasonText(ProofWhy why)
{
    switch (why) {
    case ProofWhy::differs: return QStringLiteral("différente de la carte");
    case ProofWhy::historyDiffers:
        return QStringLiteral("dont l'historique ASC MHL ne porte pas la somme de la carte");
    case ProofWhy::unreadable: return QStringLiteral("illisible");
    case ProofWhy::missing: return QStringLiteral("absente");
    case ProofWhy::diskGone: return QStringLiteral("sur un disque absent");
    case ProofWhy::cardChanged: return QStringLiteral("faite avant que la carte change");
    case ProofWhy::cardRemoved: return QStringLiteral("faite, mais carte retirée pendant la copie");
    case ProofWhy::none: break;
    }
    return QStringLiteral("non prouvée");
}

// Files named in a line that gathers many.
constexpr int namedFiles = 3;

} // namespace

QStringList findingLines(const QList<QPair<QString, CopyProof>> &proofs, const QStringList &names)
{
    // By destination, then reason, in the order met.
    QMap<std::pair<int, int>, QStringList> groups;
    for (const auto &[path, proof] : proofs)
        if (!proof.proves())
            groups[{proof.destination, int(proof.why)}].append(path);
    QStringList out;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const int d = it.key().first;
        const QString copy = QStringLiteral("copie ") + QString::number(d + 1) + QStringLiteral(" (")
                             + names.value(d, QString::number(d + 1)) + QStringLiteral(") ")
                             + reasonText(ProofWhy(it.key().second));
        const QStringList &files = it.value();
        if (files.size() <= namedFiles) {
            for (const QString &f : files)
                out.append(f + QStringLiteral(" : ") + copy);
            continue;
        }
        out.append(copy + QStringLiteral(" pour ") + QString::number(files.size()) + QStringLiteral(" fichiers : ")
                   + files.mid(0, namedFiles).join(QStringLiteral(", ")) + QStringLiteral(", …"));
    }
    return out;
}

QStringList lines(const CardOffload &card, int requiredCopies, const QStringList &names)
{
    QStringList out = card.errors;
    if (card.status == CardStatus::running || card.provenEnough(requiredCopies))
        return out;
    // A file the copy itself did not secure has its own error line.
    QList<QPair<QString, CopyProof>> taken;
    for (const OffloadedFile &f : card.files)
        if (isSecured(f.status))
            for (const CopyProof &p : f.proofs)
                if (!p.proves())
                    taken.append({f.relativePath, p});
    out += findingLines(taken, names);
    // Copies sharing a disk are worth a line when nothing else went wrong:
    // an error of the copy, or a file it did not secure, says more.
    const bool copiedWell = card.errors.isEmpty()
                            && std::all_of(card.files.cbegin(), card.files.cend(),
                                           [](const OffloadedFile &f) { return isSecured(f.status); });
    if (copiedWell) {
        QList<int> holders;
        for (const OffloadedFile &f : card.files)
            if (isSecured(f.status))
                for (int i : f.verifiedDestinations)
                    if (!holders.contains(i))
                        holders.append(i);
        out += CardOffload::Copies(card).diskLines(holders, names);
    }
    return out;
}

QStringList destinationNames(const CardOffload &card, const Project &production)
{
    QStringList names;
    for (const QString &folder : card.destinationPaths)
        names.append(Preflight::destName(QUrl::fromLocalFile(folder), production));
    return names;
}

Project productionOf(const LibraryStore &store, const QUuid &cardID)
{
    for (const Project &p : store.library().projects)
        if (store.cardIDs(p.id).contains(cardID))
            return p;
    return store.project();
}

int requiredCopiesFor(const LibraryStore &store, const QUuid &cardID)
{
    return productionOf(store, cardID).requiredCopies;
}

namespace {

// Whether `ready` holds every file `failed` lists, as the card gave it: at
// its path on the card, of its size, and of its bytes where both cards
// read them with one algorithm. A file `failed` lists that `ready` lacks or
// holds otherwise makes it another card, or the card changed since.
bool holdsCard(const CardOffload &ready, const CardOffload &failed)
{
    if (failed.files.isEmpty() || ready.volumeName != failed.volumeName)
        return false;
    QHash<QString, const OffloadedFile *> byPath;
    for (const OffloadedFile &f : ready.files)
        byPath.insert(f.sourceRelativePath.value_or(f.relativePath), &f);
    const bool sameAlgorithm = ready.algorithm == failed.algorithm;
    return std::all_of(failed.files.cbegin(), failed.files.cend(), [&](const OffloadedFile &f) {
        const OffloadedFile *there = byPath.value(f.sourceRelativePath.value_or(f.relativePath));
        if (!there || there->size != f.size)
            return false;
        return !sameAlgorithm || f.hash.isEmpty() || there->hash.isEmpty() || there->hash == f.hash;
    });
}

// The cards of the production holding `cardID`, the newest first.
QList<CardOffload> cardsBeside(const LibraryStore &store, const QUuid &cardID)
{
    QList<CardOffload> cards;
    for (const ShootDay &day : productionOf(store, cardID).days)
        for (const CardOffload &c : day.cards)
            if (c.id != cardID)
                cards.append(c);
    std::stable_sort(cards.begin(), cards.end(), [](const CardOffload &a, const CardOffload &b) {
        return a.started.value_or(QDateTime()) > b.started.value_or(QDateTime());
    });
    return cards;
}

} // namespace

std::optional<CardOffload> replacementOf(const LibraryStore &store, const QUuid &cardID)
{
    const std::optional<CardOffload> failed = store.card(cardID);
    const int required = requiredCopiesFor(store, cardID);
    if (!failed || failed->readyToFormat(required))
        return std::nullopt;
    for (const CardOffload &c : cardsBeside(store, cardID))
        if (c.readyToFormat(required) && holdsCard(c, *failed))
            return c;
    return std::nullopt;
}

QList<CardOffload> replacedBy(const LibraryStore &store, const QUuid &cardID)
{
    const std::optional<CardOffload> ready = store.card(cardID);
    const int required = requiredCopiesFor(store, cardID);
    QList<CardOffload> replaced;
    if (!ready || !ready->readyToFormat(required))
        return replaced;
    for (const CardOffload &c : cardsBeside(store, cardID))
        if (!c.readyToFormat(required) && holdsCard(*ready, c))
            replaced.append(c);
    return replaced;
}

} // namespace ravesk::CardReview
