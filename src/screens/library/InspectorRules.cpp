/*
 * Works out what the inspector shows and the values its edits need, reading the store but never
 * writing to it. Identifiers are resolved into ClipRef values and sorted by file name; the row
 * builders then reduce that list to display text, showing one clip in detail and several as shared
 * values, totals or minimums. The order matters to callers: planNextTake() works from the last
 * clip and filesView() from the first. Apart from constant tables and patterns, nothing is kept
 * between calls, so results describe the store only as it was when read.
 */
#include "screens/library/InspectorRules.h"

#include "ui/VN.h"
#include "model/Fmt.h"
#include "model/Timecode.h"
#include "screens/jobs/JobsTables.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace ravesk::InspectorRules {

bool plainLess(const QString &a, const QString &b)
{
    // Compared in UTF-16 units, a character above the basic plane (a
    // surrogate pair) would sort before U+E000…U+FFFF; scalars do not.
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    // The first differing scalar decides, and a text that is the start of another comes first.
    // Composition beforehand makes an "é" typed as one character equal to an "e" followed by a
    // combining accent.
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

void sortByFileName(QList<ClipRef> &refs)
{
    // Stable, so clips with the same file name, such as clips from two cards, keep the order they
    // came in.
    std::stable_sort(refs.begin(), refs.end(),
                     [](const ClipRef &a, const ClipRef &b) { return plainLess(a.clip.fileName, b.clip.fileName); });
}

QList<ClipRef> resolve(const LibraryStore &store, const QList<QUuid> &ids)
{
    QList<ClipRef> out;
    // For a handful of identifiers, a store lookup for each avoids copying the project and walking
    // all its clips.
    if (ids.size() <= 4) {
        for (const QUuid &id : ids)
            if (std::optional<ClipRef> ref = store.clipRef(id))
                out.append(std::move(*ref));
        return out;
    }
    // A large selection: one walk over the production instead of a search
    // per identifier.
    QHash<QUuid, ClipRef> found;
    // The walk runs through days, cards and clips in order and keeps the first clip met for an
    // identifier.
    QSet<QUuid> wanted(ids.begin(), ids.end());
    const Project project = store.project();
    for (const ShootDay &day : project.days)
        for (const CardOffload &card : day.cards)
            for (const Clip &clip : card.clips)
                if (wanted.contains(clip.id) && !found.contains(clip.id))
                    found.insert(clip.id, ClipRef{card.id, clip});
    // The result follows the order of ids, not the order of the production; an identifier repeated
    // in the list gives one entry here.
    QSet<QUuid> seen;
    for (const QUuid &id : ids) {
        auto it = found.constFind(id);
        if (it != found.constEnd() && !seen.contains(id)) {
            seen.insert(id);
            out.append(*it);
        }
    }
    return out;
}

QSet<QUuid> idsOf(const QList<ClipRef> &refs)
{
    // A set has no order, so anything that depends on the first or last clip must use the list
    // instead.
    QSet<QUuid> ids;
    for (const ClipRef &ref : refs)
        ids.insert(ref.clip.id);
    return ids;
}

QString bannerText(qsizetype count)
{
    if (count < 2)
        return {};
    return QString::number(count) + QStringLiteral(" clips : les modifications s'appliquent à tous.");
}

namespace {

// None from common() means disagreement here, because mediaRows() returns early on an empty list.
QString shared(const std::optional<QString> &value) { return value.value_or(severalValues); }

InfoRow row(const QString &key, const QString &value, bool mono = false, const QColor &color = VN::text)
{
    return InfoRow{key, value, mono, color};
}

} // namespace

QList<InfoRow> mediaRows(const QList<ClipRef> &refs)
{
    QList<InfoRow> rows;
    if (refs.isEmpty())
        return rows;
    const bool one = refs.size() == 1;
    const Clip &clip = refs.first().clip;

    rows.append(row(QStringLiteral("Fichier"), one ? clip.fileName : QString::number(refs.size()) + QStringLiteral(" clips"), true));
    // The dash is put in before the values are compared. Clips that all lack a codec therefore
    // show "—", while a mix of clips with and without one shows "Plusieurs valeurs".
    rows.append(row(QStringLiteral("Codec"), shared(common(refs, [](const Clip &c) { return c.codec.value_or(dash); }))));
    rows.append(row(QStringLiteral("Résolution"), shared(common(refs, [](const Clip &c) { return c.resolution().value_or(dash); })), true));
    // Rates are compared as formatted text, so two that Fmt::number() writes alike count as the
    // same.
    rows.append(row(QStringLiteral("Cadence"), shared(common(refs, [](const Clip &c) {
                        return c.fps ? Fmt::number(*c.fps, 3) + QStringLiteral(" i/s") : dash;
                    })),
                    true));
    if (one) {
        rows.append(row(QStringLiteral("Durée"), Timecode::duration(clip.duration, clip.fps), true));
    } else {
        // Several clips show the sum of their durations rather than a shared value; a clip without
        // a duration adds zero.
        double total = 0;
        for (const ClipRef &ref : refs)
            total += ref.clip.duration.value_or(0);
        rows.append(row(QStringLiteral("Durée"), Fmt::hms(total), true));
    }
    // These values belong to a single recording and have no useful sum, so they are left out for
    // several clips.
    if (one) {
        rows.append(row(QStringLiteral("TC début"), clip.timecode.value_or(dash), true));
        // The end is counted from the start timecode; with no duration it is computed for an
        // offset of zero, and with no start the row shows a dash.
        rows.append(row(QStringLiteral("TC fin"),
                        clip.timecode ? Timecode::at(clip.timecode, clip.duration.value_or(0), clip.fps) : dash, true));
        rows.append(row(QStringLiteral("Pistes audio"), clip.audioChannels ? QString::number(*clip.audioChannels) : dash));
        rows.append(row(QStringLiteral("Enregistré"),
                        clip.recorded ? Fmt::longDate(*clip.recorded) + QLatin1Char(' ') + Fmt::clock(*clip.recorded) : dash));
        if (clip.segments >= 2)
            rows.append(row(QStringLiteral("Segments"), QString::number(clip.segments) + QStringLiteral(" fichiers")));
    }
    // Summed in 64 bits, as a few camera files soon exceed what 32 bits can hold.
    qint64 size = 0;
    for (const ClipRef &ref : refs)
        size += ref.clip.size;
    rows.append(row(QStringLiteral("Taille"), Fmt::byteCount(size), true));
    return rows;
}

QList<InfoRow> securityRows(const QList<ClipRef> &refs, int requiredCopies, const std::optional<CardOffload> &card)
{
    QList<InfoRow> rows;
    if (refs.isEmpty())
        return rows;
    // Starting from the first clip is valid only because the empty list has already returned.
    int least = refs.first().clip.verifiedCopies;
    int verifiedSources = 0;
    for (const ClipRef &ref : refs) {
        // The worst clip speaks for the selection: with 3, 1 and 2 verified copies and 2 required,
        // the row reads "1 / 2" in amber.
        least = std::min(least, ref.clip.verifiedCopies);
        if (ref.clip.sourceVerified)
            ++verifiedSources;
    }
    rows.append(row(QStringLiteral("Copies vérifiées"),
                    QString::number(least) + QStringLiteral(" / ") + QString::number(requiredCopies), false,
                    least < requiredCopies ? VN::amber : VN::lime));
    // Three verified sources out of three give "Oui", none gives "Non", and two out of three give
    // "Plusieurs valeurs". The list is not empty here, so a count of zero cannot pass the first
    // test.
    const QString source = verifiedSources == refs.size() ? QStringLiteral("Oui")
                           : verifiedSources == 0         ? QStringLiteral("Non")
                                                          : severalValues;
    rows.append(row(QStringLiteral("Source relue"), source));
    if (refs.size() == 1) {
        const QString &hash = refs.first().clip.hash;
        QString value = dash;
        // The algorithm is known only through the card; without a card the hash stands alone, and
        // an empty hash leaves the dash.
        if (!hash.isEmpty())
            value = card ? displayName(card->algorithm) + QLatin1Char(' ') + hash : hash;
        rows.append(row(QStringLiteral("Empreinte"), value, true));
    }
    return rows;
}

bool showsCardSection(const QList<ClipRef> &refs, const std::optional<CardOffload> &card)
{
    if (!card || refs.isEmpty())
        return false;
    const QUuid first = refs.first().cardID;
    // The clips are compared with one another, not with the identifier of the card passed in, so
    // the caller must pass the first clip's card.
    return std::all_of(refs.begin(), refs.end(), [&](const ClipRef &ref) { return ref.cardID == first; });
}

QColor statusColor(CardStatus status)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a status is added.
    switch (status) {
    case CardStatus::verified: return VN::lime;
    case CardStatus::failed: return VN::coral;
    case CardStatus::cancelled: return VN::grey;
    case CardStatus::running:
    case CardStatus::incomplete:
    case CardStatus::interrupted: return VN::amber;
    }
    return VN::amber;
}

QList<InfoRow> cardRows(const CardOffload &card, const QStringList &reasons)
{
    QString camera = card.camera;
    if (!card.cameraKind.isEmpty())
        camera += QStringLiteral(" · ") + card.cameraKind;
    QList<InfoRow> rows{
        row(QStringLiteral("Bobine"), card.roll, true),
        row(QStringLiteral("Caméra"), camera),
        row(QStringLiteral("Volume"), card.volumeName),
        row(QStringLiteral("Statut"), JobsTables::cardStatusText(card.status), false, statusColor(card.status)),
    };
    // Why the card is to review, where the status is read.
    for (const QString &reason : reasons.mid(0, shownReasons))
        rows.append(row(QStringLiteral("Motif"), reason, false, VN::amber));
    // Six reasons give four rows and then "… et 2 autre(s)"; with four or fewer this row is
    // absent.
    if (reasons.size() > shownReasons)
        rows.append(row(QStringLiteral("Motif"),
                        QStringLiteral("… et ") + QString::number(reasons.size() - shownReasons)
                            + QStringLiteral(" autre(s), dans la vue Tâches"),
                        false, VN::amber));
    rows.append(row(QStringLiteral("Terminé"), Fmt::time(card.finished)));
    return rows;
}

const Pairs &brawLabels()
{
    // Built once, on the first call, and returned by reference. The order of the entries is the
    // order of the rows on screen, and the keys must match the metadata keys exactly.
    static const Pairs labels{
        {QStringLiteral("camera_type"), QStringLiteral("Caméra")},
        {QStringLiteral("camera_id"), QStringLiteral("N° caméra")},
        {QStringLiteral("camera_number"), QStringLiteral("Caméra (lettre)")},
        {QStringLiteral("reel_name"), QStringLiteral("Bobine")},
        {QStringLiteral("clip_number"), QStringLiteral("N° clip")},
        {QStringLiteral("scene"), QStringLiteral("Séquence")},
        {QStringLiteral("shot"), QStringLiteral("Plan")},
        {QStringLiteral("take"), QStringLiteral("Prise")},
        {QStringLiteral("good_take"), QStringLiteral("Bonne prise")},
        {QStringLiteral("iso"), QStringLiteral("ISO")},
        {QStringLiteral("white_balance_kelvin"), QStringLiteral("Balance (K)")},
        {QStringLiteral("white_balance_tint"), QStringLiteral("Teinte")},
        {QStringLiteral("shutter_value"), QStringLiteral("Obturateur")},
        {QStringLiteral("shutter_type"), QStringLiteral("Type d'obturation")},
        {QStringLiteral("sensor_rate"), QStringLiteral("Cadence capteur")},
        {QStringLiteral("lens_type"), QStringLiteral("Objectif")},
        {QStringLiteral("focal_length"), QStringLiteral("Focale")},
        {QStringLiteral("aperture"), QStringLiteral("Diaphragme")},
        {QStringLiteral("distance"), QStringLiteral("Point")},
        {QStringLiteral("crop_size"), QStringLiteral("Recadrage")},
        {QStringLiteral("aspect_ratio"), QStringLiteral("Format")},
        {QStringLiteral("viewing_gamma"), QStringLiteral("Gamma")},
        {QStringLiteral("viewing_gamut"), QStringLiteral("Gamut")},
        {QStringLiteral("environment"), QStringLiteral("Intérieur / extérieur")},
        {QStringLiteral("day_night"), QStringLiteral("Jour / nuit")},
        {QStringLiteral("firmware_version"), QStringLiteral("Firmware")},
    };
    return labels;
}

CameraRows cameraRows(const QMap<QString, QString> &values)
{
    CameraRows rows;
    QSet<QString> knownKeys;
    // Walking the label table rather than the values gives the rows the table's order; the map
    // itself would give key order. Keys are noted even when the clip has no value for them, which
    // does not affect the second pass.
    for (const auto &[key, label] : brawLabels()) {
        knownKeys.insert(key);
        auto it = values.constFind(key);
        if (it != values.constEnd())
            rows.known.append({label, *it});
    }
    QList<QString> others;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        if (!knownKeys.contains(it.key()))
            others.append(it.key());
    // The map orders its keys by UTF-16 units, so they are sorted again by scalar values. Sorting
    // uses the raw keys, before underscores are replaced.
    std::stable_sort(others.begin(), others.end(), plainLess);
    // The replacement works on a copy, because the value still has to be looked up under the
    // original key.
    for (const QString &key : others)
        rows.others.append({QString(key).replace(QLatin1Char('_'), QLatin1Char(' ')), values.value(key)});
    return rows;
}

QString foldTitle(qsizetype others, bool showAll)
{
    if (showAll)
        return QStringLiteral("Masquer les autres champs");
    if (others == 1)
        return QStringLiteral("Voir l'autre champ");
    return QStringLiteral("Voir les ") + QString::number(others) + QStringLiteral(" autres champs");
}

QString nextTake(const QString &take)
{
    // The pattern refuses texts such as "3A" or " 3", which then restart at "1"; toLongLong()
    // alone would accept blanks around the number.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(take).hasMatch())
        return QStringLiteral("1");
    bool ok = false;
    const qlonglong n = take.toLongLong(&ok);
    if (!ok)
        return QStringLiteral("1"); // outside the 64-bit range
    // Adding one to the largest value would overflow a signed integer, which is undefined, so its
    // successor is written out. That text is itself out of range, so the take after it is "1".
    if (n == std::numeric_limits<qlonglong>::max())
        return QStringLiteral("9223372036854775808"); // the successor, as text
    return QString::number(n + 1);
}

std::optional<NextTake> planNextTake(const LibraryStore &store, const QList<ClipRef> &refs)
{
    if (refs.isEmpty())
        return std::nullopt;
    // The last entry is the clip whose name sorts last only if the caller passes a list ordered by
    // sortByFileName().
    const ClipRef &current = refs.last();
    // The card is read from the store again, so the clip's position is the current one even if
    // refs was resolved earlier.
    const std::optional<CardOffload> card = store.card(current.cardID);
    if (!card)
        return std::nullopt;
    qsizetype at = -1;
    for (qsizetype i = 0; i < card->clips.size(); ++i)
        if (card->clips.at(i).id == current.clip.id) {
            at = i;
            break;
        }
    // In a card of three clips, position 1 leads to position 2, while position 2 has no successor;
    // -1 means the clip was not found.
    if (at < 0 || at + 1 >= card->clips.size())
        return std::nullopt;
    // "Next" follows the card's own clip order, which need not be the order of file names.
    const Clip &next = card->clips.at(at + 1);
    // Scene and shot already on the next clip win over those of the current one. The take does not
    // work that way: after take "4" the plan says "5", whatever the next clip holds.
    return NextTake{card->id, next.id, next.scene.isEmpty() ? current.clip.scene : next.scene,
                    next.shot.isEmpty() ? current.clip.shot : next.shot, nextTake(current.clip.take)};
}

QString trimSpacesAndTabs(const QString &typed)
{
    qsizetype start = 0, end = typed.size();
    // QString::trimmed() would also remove line breaks and other white space, which must stay.
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(typed.at(start)))
        ++start;
    // The bound on start matters for a text of blanks only: two spaces move start to 2, where end
    // already is, and the result is empty.
    while (end > start && blank(typed.at(end - 1)))
        --end;
    return typed.mid(start, end - start);
}

std::optional<QString> newFieldName(const QList<QString> &existing, const QString &typed)
{
    const QString name = trimSpacesAndTabs(typed);
    // The comparison is case-sensitive, so "Lens" can be added beside "lens".
    if (name.isEmpty() || existing.contains(name))
        return std::nullopt;
    return name;
}

FilesView filesView(const LibraryStore &store, const QList<ClipRef> &refs)
{
    FilesView view;
    if (refs.isEmpty())
        return view;
    view.several = refs.size() > 1;
    const Clip &clip = refs.first().clip;
    const std::optional<CardOffload> card = store.card(refs.first().cardID);

    // A clip that lists no files is treated as a single file at its own relative path, so there is
    // always at least one path to check.
    const QList<QString> paths = clip.files.isEmpty() ? QList<QString>{clip.relativePath} : clip.files;
    // The pointers refer to entries in card->files and hold only while card lives unchanged; the
    // rows copy what they need, so none leaves this function. When two records share a path, the
    // first is kept.
    QHash<QString, const OffloadedFile *> records;
    if (card)
        for (const OffloadedFile &file : card->files)
            if (!records.contains(file.relativePath))
                records.insert(file.relativePath, &file);

    if (card) {
        for (int i = 0; i < card->destinationPaths.size(); ++i) {
            // With no records at all nothing proves the copy, so it starts as unverified;
            // otherwise it is verified until one path fails.
            bool verified = !records.isEmpty();
            // A copy counts as verified only if every file of the clip is. If the first of two
            // files is verified at destinations 0 and 1 but the second only at 0, copy 0 is
            // verified and copy 1 is not.
            for (const QString &path : paths) {
                const OffloadedFile *record = records.value(path);
                if (!record || !record->verifiedDestinations.contains(i)) {
                    verified = false;
                    break;
                }
            }
            const QString destination = card->destinationPaths.at(i);
            // Where the copy lies: under the clip's own path, or the name
            // it was stored under beside a different file of that name.
            const QString location = QDir(destination).filePath(card->copyPath(clip.relativePath, i));
            view.copies.append(CopyRow{i, destination, location, verified});
        }
        view.sourcePath = card->sourcePath;
    }

    for (const QString &path : paths) {
        FileRow row;
        row.path = path;
        row.name = QFileInfo(path).fileName();
        // Files are listed even when the card is gone or has no record of them; only size and hash
        // then fall back to placeholders.
        if (const OffloadedFile *record = records.value(path)) {
            row.size = Fmt::byteCount(record->size);
            row.hash = record->hash;
            // The source name is filled in only when it differs from the stored path, so an empty
            // one means there is nothing more to show.
            if (record->sourceRelativePath && *record->sourceRelativePath != path)
                row.source = *record->sourceRelativePath;
        } else {
            row.size = dash;
            row.hash = QStringLiteral("pas d'empreinte");
        }
        view.files.append(row);
    }
    return view;
}

CopyState copyState(std::optional<bool> exists, bool verified)
{
    if (!exists)
        return CopyState::checking;
    // Existence comes before verification: a copy verified earlier whose file is no longer there
    // shows as missing.
    if (!*exists)
        return CopyState::missing;
    return verified ? CopyState::verified : CopyState::unverified;
}

QString copySymbol(CopyState state)
{
    switch (state) {
    case CopyState::missing: return QStringLiteral("xmark.octagon.fill");
    case CopyState::verified: return QStringLiteral("checkmark.seal.fill");
    case CopyState::unverified: return QStringLiteral("questionmark.circle");
    // Checking leaves the switch for the neutral symbol below, which also serves a value outside
    // the enum; copyColor() is built the same way.
    case CopyState::checking: break;
    }
    return QStringLiteral("circle");
}

QColor copyColor(CopyState state)
{
    switch (state) {
    case CopyState::missing: return VN::coral;
    case CopyState::verified: return VN::lime;
    case CopyState::unverified: return VN::amber;
    case CopyState::checking: break;
    }
    return VN::text3;
}

std::optional<std::optional<QUuid>> sharedLook(const QList<ClipRef> &refs)
{
    // lookID is itself optional, so the two levels must stay apart: clips with looks A and A give
    // A, A and B give none, and clips without looks give a present empty value.
    return common(refs, [](const Clip &c) { return c.lookID; });
}

std::optional<CDL> sharedCdl(const QList<ClipRef> &refs)
{
    const std::optional<std::optional<CDL>> cdl = common(refs, [](const Clip &c) { return c.cdl; });
    // Unlike sharedLook(), this merges two cases: clips whose CDLs differ and clips that all lack
    // one both give none.
    if (!cdl || !*cdl)
        return std::nullopt;
    return **cdl;
}

Pairs cdlRows(const CDL &cdl)
{
    // Slope, offset and power each hold three numbers, joined by spaces in array order to fit one
    // row; saturation is a single number.
    auto three = [](const std::array<double, 3> &v) {
        return QStringList{Fmt::number(v[0], 4), Fmt::number(v[1], 4), Fmt::number(v[2], 4)}.join(QLatin1Char(' '));
    };
    return {
        {QStringLiteral("Slope"), three(cdl.slope)},
        {QStringLiteral("Offset"), three(cdl.offset)},
        {QStringLiteral("Power"), three(cdl.power)},
        {QStringLiteral("Saturation"), Fmt::number(cdl.saturation, 4)},
    };
}

} // namespace ravesk::InspectorRules
