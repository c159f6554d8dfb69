#pragma once

#include "model/CardOffload.h"
#include "model/ClipRef.h"
#include "model/LibraryStore.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <type_traits>
#include <utility>

namespace ravesk::InspectorRules {

// A value the clip does not have.
inline const QString dash = QStringLiteral("—");
// What a field shows when the clips it stands for disagree.
inline const QString severalValues = QStringLiteral("Plusieurs valeurs");
// Its shorter forms, for a field too narrow to show it whole.
inline const QStringList severalValuesShorter{QStringLiteral("Plusieurs"), dash};

// Plain text order: Unicode scalar values after canonical composition, never
// the user's locale ("A010.mov" before "A9.mov", "B" before "a").
bool plainLess(const QString &a, const QString &b);

// The value every clip of `refs` shares, or none when two differ or the list
// is empty. When the value is itself optional the answer tells three cases
// apart: none (they differ), a present empty value (every clip lacks it) and
// a present value (every clip has that one).
template<typename F>
auto common(const QList<ClipRef> &refs, F value) -> std::optional<std::decay_t<std::invoke_result_t<F &, const Clip &>>>
{
    using T = std::decay_t<std::invoke_result_t<F &, const Clip &>>;
    if (refs.isEmpty())
        return std::nullopt;
    T first = value(refs.first().clip);
    for (const ClipRef &ref : refs)
        if (!(value(ref.clip) == first))
            return std::nullopt;
    return first;
}

// Sorts by file name in plain order, stably.
void sortByFileName(QList<ClipRef> &refs);

// The clips of the current production named by `ids` (any iterable of clip
// identifiers), unknown ones dropped, first match of an identifier kept.
QList<ClipRef> resolve(const LibraryStore &store, const QList<QUuid> &ids);
template<typename Ids>
QList<ClipRef> resolve(const LibraryStore &store, const Ids &ids)
{
    QList<QUuid> list;
    for (const QUuid &id : ids)
        list.append(id);
    return resolve(store, list);
}

// The clips the inspector works on: the selection resolved, by file name.
template<typename Ids>
QList<ClipRef> inspectorRefs(const LibraryStore &store, const Ids &selection)
{
    QList<ClipRef> refs = resolve(store, selection);
    sortByFileName(refs);
    return refs;
}

// The identifiers of `refs`, the set every edit of the inspector goes to.
QSet<QUuid> idsOf(const QList<ClipRef> &refs);

// The banner over several clips; empty for fewer than two.
QString bannerText(qsizetype count);

// ---- Info tab ------------------------------------------------------------

struct InfoRow
{
    QString key;
    QString value;
    bool mono = false;
    QColor color;

    bool operator==(const InfoRow &) const = default;
};

// The rows of "Média", "Sécurité" and "Carte".
QList<InfoRow> mediaRows(const QList<ClipRef> &refs);
QList<InfoRow> securityRows(const QList<ClipRef> &refs, int requiredCopies, const std::optional<CardOffload> &card);
// The "Carte" section shows only when the card was found and every clip is
// one of its clips.
bool showsCardSection(const QList<ClipRef> &refs, const std::optional<CardOffload> &card);
// `reasons`: why the card is not ready to format (CardReview::lines), each
// a "Motif" row after its status, the first few.
QList<InfoRow> cardRows(const CardOffload &card, const QStringList &reasons = {});
inline constexpr int shownReasons = 4;
QColor statusColor(CardStatus status);

// The camera's own metadata: the keys with a French label, in the label
// table's order, then the other keys in plain order.
using Pairs = QList<QPair<QString, QString>>;
const Pairs &brawLabels();
struct CameraRows
{
    Pairs known;  // (label, value)
    Pairs others; // (key with spaces for underscores, value)
};
CameraRows cameraRows(const QMap<QString, QString> &values);
// "Voir les 3 autres champs" ("Voir l'autre champ" for one) / "Masquer les
// autres champs".
QString foldTitle(qsizetype others, bool showAll);

// ---- User tab ------------------------------------------------------------

// The take after `take`: a whole signed decimal number plus one, written
// without leading zeros or sign ("007" → "8", "-1" → "0", "+5" → "6");
// anything else, the empty text included, gives "1".
QString nextTake(const QString &take);

// What "+1" writes: the next clip of the card of the shown clip whose name
// sorts last, with the scene, shot and take it takes. None when that clip's
// card is gone, the clip left it, or it is the card's last.
struct NextTake
{
    QUuid cardID;
    QUuid clipID;
    QString scene;
    QString shot;
    QString take;
};
std::optional<NextTake> planNextTake(const LibraryStore &store, const QList<ClipRef> &refs);

// The text without spaces and tabs at either end (line breaks and other
// blanks kept).
QString trimSpacesAndTabs(const QString &typed);
// The name a new custom field gets: `typed` without spaces and tabs at either
// end; none when that is empty or the production already has that exact name.
std::optional<QString> newFieldName(const QList<QString> &existing, const QString &typed);

// ---- Files tab -----------------------------------------------------------

enum class CopyState { checking, missing, verified, unverified };

struct CopyRow
{
    int index = 0;        // in the card's destinations
    QString destination;  // the destination folder
    QString location;     // where the clip's copy lies
    bool verified = false;
};

struct FileRow
{
    QString path;   // relative to the card's destinations
    QString name;   // last path component
    QString size;   // "—" without a record
    QString hash;   // "pas d'empreinte" without a record
    QString source; // the name on the card when copied under another, else empty
};

struct FilesView
{
    bool several = false;
    QList<CopyRow> copies;
    QString sourcePath; // empty: no source row
    QList<FileRow> files;
};

// What the files tab shows for the first of `refs` (which is not empty).
FilesView filesView(const LibraryStore &store, const QList<ClipRef> &refs);
// A copy's state from whether it exists (none while the check runs).
CopyState copyState(std::optional<bool> exists, bool verified);
QString copySymbol(CopyState state);
QColor copyColor(CopyState state);

// ---- Looks tab -----------------------------------------------------------

// The production look the clips share: none when they differ (or no clip),
// a present empty value when none of them has a look.
std::optional<std::optional<QUuid>> sharedLook(const QList<ClipRef> &refs);
// The clips' own CDL when every clip has one and they are all equal.
std::optional<CDL> sharedCdl(const QList<ClipRef> &refs);
// "Slope", "Offset", "Power", "Saturation" with their values.
Pairs cdlRows(const CDL &cdl);

} // namespace ravesk::InspectorRules
