// The ASC MHL histories a card holds: where their files go on each
// destination, so that every destination's history stays one that every
// reader takes for whole.

#include "engine/ASCMHL.h"
#include "engine/MHLHistory.h"
#include "engine/OffloadEngine.h"
#include "platform/FileOps.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>

namespace ravesk {

namespace {

// The card's folder that holds the history `relative` lies in ("" for the
// root); none when the path is no history's.
std::optional<QString> historyFolderOf(const QString &relative)
{
    const QStringList parts = relative.split(QLatin1Char('/'));
    const qsizetype at = parts.indexOf(MHLHistory::folderName);
    if (at < 0 || at == parts.size() - 1)
        return std::nullopt;
    return parts.mid(0, at).join(QLatin1Char('/'));
}

QString joined(const QString &root, const QString &folder)
{
    return folder.isEmpty() ? root : root + QLatin1Char('/') + folder;
}

// The card's histories: the folders of the inventory that hold one.
QMap<QString, QList<int>> historiesOf(const QString &sourceRoot, const QList<OffloadEngine::SourceEntry> &entries)
{
    QMap<QString, QList<int>> out;
    QHash<QString, bool> holds;
    for (int i = 0; i < entries.size(); ++i) {
        const std::optional<QString> folder = historyFolderOf(entries.at(i).relative);
        if (!folder)
            continue;
        auto known = holds.constFind(*folder);
        if (known == holds.cend())
            known = holds.insert(*folder, MHLHistory(joined(sourceRoot, *folder)).present());
        if (*known)
            out[*folder].append(i);
    }
    return out;
}

// The card's history at its root as an earlier copy of it that was cut
// short left it on a destination: generations the card's chain records,
// each under its name with its identifier, but no chain yet (it is copied
// after them; a failure or a kill in between leaves them without it). That
// history is the card's own, and the copy goes on with it as with an empty
// one: the chain is put at its place and the sealing continues from it. An
// empty history folder is no more than that.
bool cardsHistoryCutShort(const MHLHistory &there, const MHLHistory::Chain &card)
{
    if (there.readChain().present)
        return false;
    for (const MHLHistory::Generation &g : there.generations()) {
        const auto recorded = std::find_if(card.entries.cbegin(), card.entries.cend(),
                                           [&](const MHLHistory::ChainEntry &e) { return e.name == g.name; });
        if (recorded == card.entries.cend())
            return false;
        try {
            if (ASCMHL::c4(FileOps::readRegularFile(there.folder() + QLatin1Char('/') + g.name)) != recorded->c4)
                return false;
        } catch (const SystemError &) {
            return false;
        }
    }
    return true;
}

// The chain records every generation of `recorded` (name, C4), each under
// that identifier.
bool recordsEvery(const MHLHistory::Chain &chain, const QList<QPair<QString, QString>> &recorded)
{
    QSet<QPair<QString, QString>> theirs;
    for (const MHLHistory::ChainEntry &e : chain.entries)
        theirs.insert({e.name, e.c4});
    return std::all_of(recorded.cbegin(), recorded.cend(),
                       [&](const QPair<QString, QString> &r) { return theirs.contains(r); });
}

} // namespace

void OffloadEngine::leaveOutBrokenHistories(const OffloadRequest &request, QList<SourceEntry> &entries,
                                            OffloadOutcome &outcome)
{
    const QString root = QDir::cleanPath(request.sourceRoot);
    QSet<int> out;
    const QMap<QString, QList<int>> histories = historiesOf(root, entries);
    for (auto h = histories.cbegin(); h != histories.cend(); ++h) {
        const QString shown = h.key().isEmpty() ? QString() : h.key() + QLatin1Char('/');
        const MHLHistory::State state = MHLHistory(joined(root, h.key())).read(shown);
        if (state.problems.isEmpty())
            continue;
        // A history that is not whole proves nothing and would make every
        // destination's history unreadable: it is not copied, its files are
        // named with the reason, and the rest of the card is copied and
        // sealed as any other.
        const QString why = QStringLiteral("historique ASC MHL de la carte endommagé (")
                            + state.problems.join(QStringLiteral(" ; ")) + QStringLiteral(")");
        outcome.errors.append(shown + MHLHistory::folderName + QStringLiteral(" : ") + why
                              + QStringLiteral(" — il n'est pas copié ; le reste de la carte est copié et scellé."));
        for (int i : h.value()) {
            outcome.files.append(failedRecord(entries.at(i), why + QStringLiteral(" : non copié")));
            out.insert(i);
        }
    }
    // The card's history at its root goes on as each destination's own,
    // where this writer keeps the record and the temporary files of its
    // sealing, and its repair removes or replaces what bears their names. A
    // file of the card named so (left by a sealing of ours cut short on
    // whatever the card once was) would be read back there, counted, then
    // removed or replaced: it is not copied, and the card is not secured
    // while it holds one.
    for (int i : histories.value(QString())) {
        const QString name = entries.at(i).relative.mid(MHLHistory::folderName.size() + 1);
        if (out.contains(i) || name.contains(QLatin1Char('/')) || !ASCMHL::isOwnSealingFile(name))
            continue;
        const QString why = QStringLiteral("fichier d'un scellement interrompu, dont le nom est réservé à l'historique "
                                           "que chaque copie tient");
        outcome.errors.append(entries.at(i).relative + QStringLiteral(" : ") + why
                              + QStringLiteral(" — il n'est pas copié ; le reste de la carte est copié et scellé."));
        outcome.files.append(failedRecord(entries.at(i), why + QStringLiteral(" : non copié")));
        out.insert(i);
    }
    if (out.isEmpty())
        return;
    QList<SourceEntry> kept;
    for (int i = 0; i < entries.size(); ++i)
        if (!out.contains(i))
            kept.append(entries.at(i));
    entries = kept;
}

void OffloadEngine::placeHistories(const OffloadRequest &request, const QList<SourceEntry> &entries)
{
    m_historyPlaces.clear();
    m_historyC4.clear();
    m_cardChains.clear();
    const QString root = QDir::cleanPath(request.sourceRoot);
    const QMap<QString, QList<int>> histories = historiesOf(root, entries);
    for (auto h = histories.cbegin(); h != histories.cend(); ++h) {
        holdToListed(joined(root, h.key()), h.value(), entries);
        const QString chainPath = (h.key().isEmpty() ? QString() : h.key() + QLatin1Char('/')) + MHLHistory::folderName
                                  + QLatin1Char('/') + MHLHistory::chainName;
        CardChain chain{h.key(), {}};
        for (const MHLHistory::ChainEntry &e : MHLHistory(joined(root, h.key())).readChain().entries)
            chain.recorded.append({e.name, e.c4});
        for (int i : h.value())
            if (entries.at(i).relative == chainPath)
                m_cardChains.insert(i, chain);
    }
    for (auto h = histories.cbegin(); h != histories.cend(); ++h) {
        // Only a history at the card's root lands where the destination
        // keeps its own, which the sealing goes on with. A history in a
        // folder of the card is content like any other file: copied to the
        // card's own path, read back byte for byte, never written to, and
        // where other bytes stand there it is a conflict like any file's.
        if (!h.key().isEmpty())
            continue;
        const MHLHistory::Chain cardChain = MHLHistory(joined(root, h.key())).readChain();
        QList<QPair<QString, QString>> recorded;
        for (const MHLHistory::ChainEntry &e : cardChain.entries)
            recorded.append({e.name, e.c4});
        const QString chainPath = (h.key().isEmpty() ? QString() : h.key() + QLatin1Char('/')) + MHLHistory::folderName
                                  + QLatin1Char('/') + MHLHistory::chainName;
        for (int k = 0; k < m_watch.size(); ++k) {
            // A sealing of ours cut short there (a generation its chain does
            // not list yet) is mended first, as the sealing would: until
            // then no reader takes that history for whole, and the card's
            // chain could not be proven to go on in it.
            ASCMHL::repairHistory(joined(m_watch.folder(k), h.key()));
            const MHLHistory there(joined(m_watch.folder(k), h.key()));
            // No history there, or only the card's own cut short: the
            // card's history goes on there.
            if (!there.present() || cardsHistoryCutShort(there, cardChain))
                continue;
            const bool goesOn = recordsEvery(there.readChain(), recorded);
            for (int i : h.value()) {
                QList<HistoryPlace> &places = m_historyPlaces[i];
                places.resize(m_watch.size());
                HistoryPlace &place = places[k];
                const QString &relative = entries.at(i).destRelative;
                if (goesOn) {
                    // Its generations stand there already; its chain is
                    // the one that went on from it.
                    if (relative == chainPath)
                        place = {HistoryPlace::How::extended, relative, there.root(), recorded};
                } else {
                    place = {HistoryPlace::How::aside, relative + MHLHistory::besideSuffix, {}, {}};
                }
            }
        }
    }
}

void OffloadEngine::holdToListed(const QString &historyRoot, const QList<int> &files, const QList<SourceEntry> &entries)
{
    const MHLHistory history(historyRoot);
    QHash<QString, QString> recorded;
    for (const MHLHistory::ChainEntry &e : history.readChain().entries)
        recorded.insert(e.name, e.c4);
    for (int i : files) {
        const QString name = QFileInfo(entries.at(i).relative).fileName();
        if (entries.at(i).relative.section(QLatin1Char('/'), -2, -2) != MHLHistory::folderName)
            continue; // in a folder of the history's folder: not one of its files
        if (name == MHLHistory::chainName) {
            try {
                m_historyC4.insert(i, ASCMHL::c4(FileOps::readRegularFile(history.chainPath())));
            } catch (const SystemError &) {
                // Unreadable now: its copy fails on reading it.
            }
        } else if (const auto c4 = recorded.constFind(name); c4 != recorded.cend()) {
            m_historyC4.insert(i, *c4);
        }
    }
}

OffloadEngine::HistoryPlace OffloadEngine::historyPlace(int index, int k) const
{
    const auto found = m_historyPlaces.constFind(index);
    if (found == m_historyPlaces.cend() || k >= found->size())
        return {};
    return found->at(k);
}

QStringList OffloadEngine::notStanding(const QString &root, const QList<QPair<QString, QString>> &recorded)
{
    const MHLHistory history(root);
    QStringList out;
    for (const auto &[name, c4] : recorded) {
        bool stands = false;
        try {
            stands = ASCMHL::c4(FileOps::readRegularFile(history.folder() + QLatin1Char('/') + name)) == c4;
        } catch (const SystemError &) {
            // Gone or unreadable: not there as recorded.
        }
        if (!stands)
            out.append(name);
    }
    return out;
}

std::optional<QString> OffloadEngine::cardHistoryNotWholeOn(int k) const
{
    for (auto c = m_cardChains.cbegin(); c != m_cardChains.cend(); ++c) {
        if (historyPlace(c.key(), k).how != HistoryPlace::How::own)
            continue;
        // Its chain placed there is the card's, written after every
        // generation it records was found in place; an earlier attempt's
        // sealing goes on from that chain as well.
        const MHLHistory::Chain there = MHLHistory(joined(m_watch.folder(k), c->root)).readChain();
        if (there.present && recordsEvery(there, c->recorded))
            continue;
        return QStringLiteral("l'historique ASC MHL de la carte (")
               + (c->root.isEmpty() ? QString() : c->root + QLatin1Char('/')) + MHLHistory::folderName
               + QStringLiteral(") n'y est pas placé en entier ; rien n'y est scellé (une relance l'y place, puis le "
                                "scelle)");
    }
    return std::nullopt;
}

bool OffloadEngine::historyGoesOn(const HistoryPlace &place)
{
    const MHLHistory history(place.history);
    const MHLHistory::State state = history.read();
    return state.problems.isEmpty() && recordsEvery(state.chain, place.recorded);
}

} // namespace ravesk
