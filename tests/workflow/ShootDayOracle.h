#pragma once

// The oracle of the shoot-day test (tst_oracle.cpp): what it knows, it knows
// from the layout the test built and from reading bytes itself. Nothing here
// includes the application's code: its own xxHash64, its own reader of the
// library file's few fields it needs, its own reader of ASC MHL generations,
// and its own way of opening a file at a card's path without following links.
// The driver tells it where each folder lies (which store: one memory file
// system, whatever loop devices, slices, bind mounts or FUSE views sit on
// it) and what each card held when the application last read it.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>

namespace oracle {

// ---- hashing -------------------------------------------------------------

// xxHash64 (seed 0), written from the algorithm's description.
inline quint64 xxh64(const QByteArray &data)
{
    constexpr quint64 p1 = 11400714785074694791ULL, p2 = 14029467366897019727ULL, p3 = 1609587929392839161ULL,
                      p4 = 9650029242287828579ULL, p5 = 2870177450012600261ULL;
    const auto rotl = [](quint64 x, int r) { return (x << r) | (x >> (64 - r)); };
    const auto read64 = [](const uchar *p) { quint64 v; std::memcpy(&v, p, 8); return v; };
    const auto read32 = [](const uchar *p) { quint32 v; std::memcpy(&v, p, 4); return quint64(v); };
    const auto round = [&](quint64 acc, quint64 input) { return rotl(acc + input * p2, 31) * p1; };
    const auto merge = [&](quint64 acc, quint64 v) { return (acc ^ round(0, v)) * p1 + p4; };
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const uchar *end = p + data.size();
    quint64 h;
    if (data.size() >= 32) {
        quint64 v1 = p1 + p2, v2 = p2, v3 = 0, v4 = quint64(0) - p1;
        for (; p + 32 <= end; p += 32) {
            v1 = round(v1, read64(p));
            v2 = round(v2, read64(p + 8));
            v3 = round(v3, read64(p + 16));
            v4 = round(v4, read64(p + 24));
        }
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        h = merge(merge(merge(merge(h, v1), v2), v3), v4);
    } else {
        h = p5;
    }
    h += quint64(data.size());
    for (; p + 8 <= end; p += 8)
        h = rotl(h ^ round(0, read64(p)), 27) * p1 + p4;
    if (p + 4 <= end) {
        h = rotl(h ^ (read32(p) * p1), 23) * p2 + p3;
        p += 4;
    }
    for (; p < end; ++p)
        h = rotl(h ^ (quint64(*p) * p5), 11) * p1;
    h ^= h >> 33;
    h *= p2;
    h ^= h >> 29;
    h *= p3;
    h ^= h >> 32;
    return h;
}

// What a file held: its size and its checksums in the forms an ASC MHL
// generation may give them.
struct Digest
{
    qint64 size = -1;
    QString xxh64;
    QString md5;
    QString sha1;
    bool operator==(const Digest &) const = default;
    bool isValid() const { return size >= 0; }
    // The checksum of kind `algorithm` ("xxh64", "md5", "sha1"); empty for
    // a kind the oracle does not compute.
    QString of(const QString &algorithm) const
    {
        if (algorithm == QLatin1String("xxh64"))
            return xxh64;
        if (algorithm == QLatin1String("md5"))
            return md5;
        if (algorithm == QLatin1String("sha1"))
            return sha1;
        return {};
    }
};

inline Digest digestOf(const QByteArray &bytes)
{
    Digest d;
    d.size = bytes.size();
    d.xxh64 = QStringLiteral("%1").arg(oracle::xxh64(bytes), 16, 16, QLatin1Char('0'));
    d.md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    d.sha1 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    return d;
}

// The bytes of the file at `relative` under `folder`, opened one component
// at a time without following a symbolic link anywhere below `folder`: a
// link is no copy. Nothing when any component is missing, a link, or not of
// the kind expected.
inline std::optional<QByteArray> readAt(const QString &folder, const QString &relative)
{
    int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return std::nullopt;
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        const int next = ::openat(dir, QFile::encodeName(parts.at(i)).constData(),
                                  O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY));
        ::close(dir);
        if (next < 0)
            return std::nullopt;
        dir = next;
    }
    QFile f;
    if (!f.open(dir, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(dir);
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

inline std::optional<Digest> digestAt(const QString &folder, const QString &relative)
{
    const std::optional<QByteArray> bytes = readAt(folder, relative);
    if (!bytes)
        return std::nullopt;
    return digestOf(*bytes);
}

// Every file under `root` (relative paths, '/'-separated), links left out.
inline QStringList filesUnder(const QString &root)
{
    QStringList out;
    const QDir base(root);
    std::function<void(const QString &)> walk = [&](const QString &dir) {
        const QFileInfoList entries = QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                              QDir::Name);
        for (const QFileInfo &e : entries) {
            if (e.isSymLink())
                continue;
            if (e.isDir())
                walk(e.filePath());
            else if (e.isFile())
                out.append(base.relativeFilePath(e.filePath()));
        }
    };
    walk(root);
    return out;
}

// ---- what the library claims ----------------------------------------------

struct LibFile
{
    QString relativePath;
    QString status;
    QList<int> verifiedDestinations;
    QHash<int, QString> storedPaths; // destination -> where the library says the copy lies instead
};

struct LibClip
{
    QString id;
    QString relativePath;
    QStringList files;
    int verifiedCopies = 0;
};

struct LibCard
{
    QString id; // without braces
    QString status;
    QString roll;
    int requiredCopies = 0; // the production's
    QStringList destinationPaths;
    QList<LibFile> files;
    QList<LibClip> clips;

    // The library calls the card ready to format: its copy ended verified,
    // every file it lists is proven on as many destinations as required and
    // every clip counts as many copies.
    bool claimsReady() const
    {
        if (status != QLatin1String("verified") || files.isEmpty() || requiredCopies < 1)
            return false;
        for (const LibFile &f : files)
            if (f.verifiedDestinations.size() < requiredCopies)
                return false;
        for (const LibClip &c : clips)
            if (c.verifiedCopies < requiredCopies)
                return false;
        return true;
    }
};

inline QString bare(QString id)
{
    id.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    return id.toLower();
}

// The cards of the library file at `path`, by id; nothing (and `error`) when
// the file cannot be read as JSON.
inline std::optional<QHash<QString, LibCard>> readLibrary(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no library file at ") + path;
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    if (!doc.isObject()) {
        *error = QStringLiteral("library file is no JSON object: ") + parse.errorString();
        return std::nullopt;
    }
    QHash<QString, LibCard> out;
    for (const QJsonValue &pv : doc.object().value(QLatin1String("projects")).toArray()) {
        const QJsonObject project = pv.toObject();
        const int required = project.value(QLatin1String("requiredCopies")).toInt();
        for (const QJsonValue &dv : project.value(QLatin1String("days")).toArray())
            for (const QJsonValue &cv : dv.toObject().value(QLatin1String("cards")).toArray()) {
                const QJsonObject c = cv.toObject();
                LibCard card;
                card.id = bare(c.value(QLatin1String("id")).toString());
                card.status = c.value(QLatin1String("status")).toString();
                card.roll = c.value(QLatin1String("roll")).toString();
                card.requiredCopies = required;
                for (const QJsonValue &p : c.value(QLatin1String("destinationPaths")).toArray())
                    card.destinationPaths.append(p.toString());
                for (const QJsonValue &fv : c.value(QLatin1String("files")).toArray()) {
                    const QJsonObject fo = fv.toObject();
                    LibFile file;
                    file.relativePath = fo.value(QLatin1String("relativePath")).toString();
                    file.status = fo.value(QLatin1String("status")).toString();
                    for (const QJsonValue &d : fo.value(QLatin1String("verifiedDestinations")).toArray())
                        file.verifiedDestinations.append(d.toInt());
                    const QJsonObject stored = fo.value(QLatin1String("storedPaths")).toObject();
                    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
                        file.storedPaths.insert(it.key().toInt(), it.value().toString());
                    card.files.append(file);
                }
                for (const QJsonValue &kv : c.value(QLatin1String("clips")).toArray()) {
                    const QJsonObject ko = kv.toObject();
                    LibClip clip;
                    clip.id = bare(ko.value(QLatin1String("id")).toString());
                    clip.relativePath = ko.value(QLatin1String("relativePath")).toString();
                    for (const QJsonValue &p : ko.value(QLatin1String("files")).toArray())
                        clip.files.append(p.toString());
                    clip.verifiedCopies = ko.value(QLatin1String("verifiedCopies")).toInt();
                    card.clips.append(clip);
                }
                out.insert(card.id, card);
            }
    }
    return out;
}

// ---- what a history vouches for -------------------------------------------

struct Vouch
{
    QString generation; // the file it was read from
    QString action;     // original, verified, failed, ...
    QString algorithm;
    QString hash;
};

// For each path the root history of `folder` (folder/ascmhl) lists, what its
// newest generation that names the path says of it; `error` when a
// generation cannot be read as XML.
inline QHash<QString, QList<Vouch>> historyOf(const QString &folder, QString *error)
{
    QHash<QString, QList<Vouch>> newest;
    const QDir history(folder + QStringLiteral("/ascmhl"));
    const QStringList generations = history.entryList({QStringLiteral("*.mhl")}, QDir::Files, QDir::Name);
    for (const QString &name : generations) {
        QFile f(history.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader xml(&f);
        QHash<QString, QList<Vouch>> here;
        QString path;
        QList<Vouch> hashes;
        bool inHash = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                const QString tag = xml.name().toString();
                if (tag == QLatin1String("hash")) {
                    inHash = true;
                    path.clear();
                    hashes.clear();
                } else if (inHash && tag == QLatin1String("path")) {
                    path = xml.readElementText();
                } else if (inHash) {
                    Vouch v;
                    v.generation = name;
                    v.algorithm = tag;
                    v.action = xml.attributes().value(QLatin1String("action")).toString();
                    v.hash = xml.readElementText().trimmed().toLower();
                    hashes.append(v);
                }
            } else if (xml.isEndElement() && xml.name() == QLatin1String("hash")) {
                inHash = false;
                if (!path.isEmpty())
                    here[path] += hashes;
            }
        }
        if (xml.hasError()) {
            *error = name + QStringLiteral(": ") + xml.errorString();
            continue;
        }
        for (auto it = here.cbegin(); it != here.cend(); ++it)
            newest[it.key()] = it.value();
    }
    return newest;
}

// ---- a history's chain ----------------------------------------------------

// One generation a chain file records.
struct ChainEntry
{
    QString sequence;
    QString path;
    QString c4;
    bool operator==(const ChainEntry &) const = default;
};

// The generations the chain file `bytes` records, in its order; nothing
// when it is no chain (not XML, or another document).
inline std::optional<QList<ChainEntry>> chainOf(const QByteArray &bytes)
{
    QXmlStreamReader xml(bytes);
    QList<ChainEntry> out;
    ChainEntry entry;
    bool root = false, inList = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString tag = xml.name().toString();
            if (!root) {
                if (tag != QLatin1String("ascmhldirectory"))
                    return std::nullopt;
                root = true;
            } else if (tag == QLatin1String("hashlist")) {
                inList = true;
                entry = {xml.attributes().value(QLatin1String("sequencenr")).toString(), {}, {}};
            } else if (inList && tag == QLatin1String("path")) {
                entry.path = xml.readElementText().trimmed();
            } else if (inList && tag == QLatin1String("c4")) {
                entry.c4 = xml.readElementText().trimmed();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("hashlist")) {
            inList = false;
            out.append(entry);
        }
    }
    if (xml.hasError() || !root)
        return std::nullopt;
    return out;
}

} // namespace oracle
