/*
 * Compares a card's recorded files with its present listing and sorts their paths into unchanged,
 * changed, added, removed and renamed. of() does the sorting and decides whether this is the
 * recorded card at all. ofLeft() starts from checksums told by other sources, builds a record and
 * a map of read results from them, and hands both to of(). recordedPaths() makes a listing by
 * asking the file system for the recorded paths alone. No state outlives a call, but the passes
 * keep pointers into the caller's lists, which must not change meanwhile.
 */
#include "engine/CardReading.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <sys/stat.h>

namespace ravesk {

namespace {

// Two modification times as the library keeps them: to the second.
bool sameSecond(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    // Two absent times agree; one absent against one present is a difference.
    if (!a || !b)
        return !a && !b;
    const auto seconds = [](const QDateTime &t) {
        const qint64 ms = t.toMSecsSinceEpoch();
        // Rounds down for times before 1970 too: -1 ms gives -1000 / 1000 = -1, where a plain
        // division would give 0 and merge it with the second after.
        return ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    };
    return seconds(*a) == seconds(*b);
}

} // namespace

bool CardReading::changedSince(const OffloadedFile &record, qint64 size, const std::optional<QDateTime> &modified)
{
    return record.size != size || !sameSecond(record.modified, modified);
}

QString CardReading::pathOnCard(const OffloadedFile &record)
{
    return record.sourceRelativePath.value_or(record.relativePath);
}

QList<CardReading::Listed> CardReading::recordedPaths(const QString &root, const QList<OffloadedFile> &record)
{
    QList<Listed> out;
    QSet<QString> seen;
    for (const OffloadedFile &f : record) {
        const QString path = pathOnCard(f);
        // Several entries for one path give a single listing.
        if (seen.contains(path))
            continue;
        seen.insert(path);
        struct stat st {};
        const QByteArray native = QFile::encodeName(QDir::cleanPath(root + QLatin1Char('/') + path));
        // lstat does not follow a symbolic link, so a link at the path is no regular file and is
        // left out just like a missing one.
        if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Cutting nanoseconds to milliseconds keeps the second: 1 s and 999999999 ns become 1999
        // ms, still second 1 for changedSince().
        out.append({path, qint64(st.st_size),
                    QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000,
                                                   Qt::UTC)});
    }
    return out;
}

CardReading CardReading::ofLeft(const QList<Left> &left, const QList<Listed> &now, const Reader &read)
{
    QHash<QString, QList<const Left *>> told;
    QStringList order;
    for (const Left &l : left) {
        // The hash has no order of its own; this list keeps that of first mention, which decides
        // what is read first.
        if (!told.contains(l.path))
            order.append(l.path);
        told[l.path].append(&l);
    }
    QHash<QString, const Listed *> onCard;
    for (const Listed &f : now)
        onCard.insert(f.path, &f);
    // The folders' account as a record: a file of each path told, of the
    // card's size and time when one mention fits, so that only its bytes
    // tell; of the size told when none does; of no size where the card has
    // no file at that path.
    QList<OffloadedFile> record;
    QHash<QString, bool> bytes;
    bool agreed = false;
    for (const QString &path : std::as_const(order)) {
        const QList<const Left *> &mentions = told.value(path);
        OffloadedFile r;
        r.relativePath = path;
        const Listed *there = onCard.value(path);
        if (!there) {
            record.append(r);
            continue;
        }
        QList<const Left *> fits;
        // A mention without a size fits whatever size is listed.
        for (const Left *l : mentions)
            if (!l->size || *l->size == there->size)
                fits.append(l);
        if (fits.isEmpty()) {
            // When nothing fits, every mention has a size, so the first can be dereferenced. That
            // size differs from the listed one, so of() reports the path as changed.
            r.size = *mentions.first()->size;
            r.modified = there->modified;
            record.append(r);
            continue;
        }
        // One agreeing file settles the question, so later files of a fitting size are neither
        // read nor recorded. Missing paths and those of another size are still recorded above.
        if (agreed)
            continue;
        std::optional<bool> agrees;
        QHash<HashFormat, std::optional<QString>> got;
        for (const Left *l : std::as_const(fits)) {
            // A failed read is stored as well, so a file is read at most once per format however
            // many mentions share it.
            if (!got.contains(l->format))
                got.insert(l->format, read(path, l->format));
            const std::optional<QString> h = got.value(l->format);
            if (!h)
                continue;
            // A C4 identifier is case-sensitive; hexadecimal is not.
            const bool same = l->format == HashFormat::c4 ? *h == l->hash
                                                           : h->compare(l->hash, Qt::CaseInsensitive) == 0;
            // Stays empty until a checksum was obtained, and once true stays true: mentions aa and
            // bb against a file giving bb go from false to true.
            agrees = agrees.value_or(false) || same;
        }
        // Unread, it is as listed: it tells only while no file could be read.
        r.size = there->size;
        r.modified = there->modified;
        record.append(r);
        if (!agrees)
            continue;
        bytes.insert(path, *agrees);
        agreed = *agrees;
    }
    return of(record, now, bytes);
}

CardReading CardReading::of(const QList<OffloadedFile> &record, const QList<Listed> &now,
                            const QHash<QString, bool> &bytes)
{
    // Recorded paths still listed are settled first, those gone are then paired with what
    // appeared, and the verdict on the card comes last. Of several entries for one path the first
    // counts.
    CardReading out;
    QHash<QString, const Listed *> onCard;
    onCard.reserve(now.size());
    for (const Listed &f : now)
        onCard.insert(f.path, &f);
    QSet<QString> recorded;
    QList<const OffloadedFile *> gone;
    bool listedTells = false;
    bool readTells = false;
    bool anyRead = false;
    for (const OffloadedFile &f : record) {
        const QString path = pathOnCard(f);
        if (recorded.contains(path))
            continue;
        recorded.insert(path);
        const Listed *there = onCard.value(path);
        if (!there) {
            gone.append(&f);
            continue;
        }
        const auto read = bytes.constFind(path);
        const bool wasRead = read != bytes.constEnd();
        anyRead = anyRead || wasRead;
        // Bytes that were read and differ outweigh a matching size and time.
        if (changedSince(f, there->size, there->modified) || (wasRead && !*read)) {
            out.changed.append(path);
            continue;
        }
        out.unchanged.append(path);
        listedTells = true;
        readTells = readTells || wasRead;
    }
    // What appeared: a file of the size and time of one gone is that file
    // under another name, when it is the only one that fits.
    QList<const Listed *> appeared;
    for (const Listed &f : now)
        if (!recorded.contains(f.path))
            appeared.append(&f);
    for (const OffloadedFile *f : std::as_const(gone)) {
        const Listed *match = nullptr;
        int fits = 0;
        for (const Listed *a : std::as_const(appeared))
            if (a && !changedSince(*f, a->size, a->modified)) {
                match = a;
                ++fits;
            }
        // With one file gone and two appeared that fit, the choice is open: it is removed and both
        // are added. A match leaves the list, so it cannot serve a second file: of two gone that
        // both fit one newcomer, the first takes it and the second is removed.
        if (fits == 1) {
            out.renamed.append({pathOnCard(*f), match->path});
            appeared.removeOne(match);
        } else {
            out.removed.append(pathOnCard(*f));
        }
    }
    for (const Listed *a : std::as_const(appeared))
        out.added.append(a->path);
    // With three files matching by listing and one of them read with other bytes, two remain
    // unchanged, yet this is another card, since no read file agreed. An empty record leaves the
    // flag false.
    if (!recorded.isEmpty())
        out.anotherCard = anyRead ? !readTells : !listedTells;
    return out;
}

} // namespace ravesk
