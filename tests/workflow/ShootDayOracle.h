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
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
    QString sourceRelativePath; // where it lies on the card, when not at relativePath
    qint64 size = 0;
    QString status;
    QString hash; // the checksum the record took of the card's bytes, in the card's algorithm; may be empty
    QList<int> verifiedDestinations; // the copies counted: one folder per disk
    QList<int> provenOn;             // every folder whose proof of it stands, counted or not
    QHash<int, QString> storedPaths; // destination -> where the library says the copy lies instead

    // The record holds it secured (whatever its copies): verified, already
    // there, or kept beside a conflict.
    bool secured() const
    {
        return status == QLatin1String("verified") || status == QLatin1String("alreadyPresent")
               || status == QLatin1String("conflictKept");
    }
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
    QString algorithm;      // of its checksums: "xxh64", "md5", "sha1", "c4"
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
                card.algorithm = c.value(QLatin1String("algorithm")).toString();
                card.requiredCopies = required;
                for (const QJsonValue &p : c.value(QLatin1String("destinationPaths")).toArray())
                    card.destinationPaths.append(p.toString());
                for (const QJsonValue &fv : c.value(QLatin1String("files")).toArray()) {
                    const QJsonObject fo = fv.toObject();
                    LibFile file;
                    file.relativePath = fo.value(QLatin1String("relativePath")).toString();
                    file.sourceRelativePath = fo.value(QLatin1String("sourceRelativePath")).toString();
                    file.size = qint64(fo.value(QLatin1String("size")).toDouble());
                    file.status = fo.value(QLatin1String("status")).toString();
                    file.hash = fo.value(QLatin1String("hash")).toString();
                    for (const QJsonValue &d : fo.value(QLatin1String("verifiedDestinations")).toArray())
                        file.verifiedDestinations.append(d.toInt());
                    if (!fo.contains(QLatin1String("proofs")))
                        file.provenOn = file.verifiedDestinations;
                    for (const QJsonValue &pv : fo.value(QLatin1String("proofs")).toArray()) {
                        const QJsonObject po = pv.toObject();
                        if (po.value(QLatin1String("how")).toString() != QLatin1String("failed"))
                            file.provenOn.append(po.value(QLatin1String("destination")).toInt(-1));
                    }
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

// Which generations of a history to read a path's vouches from.
enum class Generations { newest, every };

// For each path the root history of `folder` (folder/ascmhl) lists, what its
// newest generation that names the path says of it (or, with `every`, what
// each generation that names it says, oldest first); `error` when a
// generation cannot be read as XML.
inline QHash<QString, QList<Vouch>> historyOf(const QString &folder, QString *error,
                                              Generations from = Generations::newest)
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
            if (from == Generations::every)
                newest[it.key()] += it.value();
            else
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

// ---- sealing a card at its root --------------------------------------------

// The C4 id of `bytes`: its SHA-512 as a number written in base 58, 88
// digits, after "c4".
inline QString c4Of(const QByteArray &bytes)
{
    static const char alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha512);
    QList<uchar> number(digest.cbegin(), digest.cend());
    QByteArray digits;
    while (std::any_of(number.cbegin(), number.cend(), [](uchar b) { return b != 0; })) {
        int rest = 0;
        for (uchar &b : number) {
            const int now = rest * 256 + b;
            b = uchar(now / 58);
            rest = now % 58;
        }
        digits.prepend(alphabet[rest]);
    }
    while (digits.size() < 88)
        digits.prepend('1');
    return QStringLiteral("c4") + QString::fromLatin1(digits);
}

// One file a card's own history vouches for.
struct Sealed
{
    QString path;
    qint64 size = 0;
    QDateTime modified;
    QString xxh64;
};

// Puts `bytes` at `path` whole or not at all, as another station would: a
// hidden temporary beside it, every write's result checked, flushed, then
// renamed over the name. A disk that fills mid-way leaves the name as it
// was (no empty or cut file), and `error` says why.
inline bool writeWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    const QFileInfo info(path);
    QByteArray temp = QFile::encodeName(info.path() + QStringLiteral("/.oracle-") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        *error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int err = 0;
    for (qsizetype done = 0; done < bytes.size() && err == 0;) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n == 0)
            err = ENOSPC;
        else if (errno != EINTR)
            err = errno;
    }
    if (err == 0 && ::fchmod(fd, 0644) != 0)
        err = errno;
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.constData());
        *error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
        return false;
    }
    const int folder = ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// One more generation of the history at `root`'s own ascmhl folder (made
// when missing), written here from the format's description, never by the
// application's writer: a card some station sealed before it reached this
// one. A path the history holds with the same checksum is verified, with
// another one failed, else original. False and `error` when the history
// there cannot be read or written.
inline bool sealAt(const QString &root, const QList<Sealed> &files, const QDateTime &now, QString *error)
{
    const QString dir = root + QStringLiteral("/ascmhl");
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot make ") + dir;
        return false;
    }
    QList<ChainEntry> chain;
    QFile chainFile(dir + QStringLiteral("/ascmhl_chain.xml"));
    if (chainFile.exists()) {
        if (!chainFile.open(QIODevice::ReadOnly)) {
            *error = chainFile.fileName() + QStringLiteral(": ") + chainFile.errorString();
            return false;
        }
        const std::optional<QList<ChainEntry>> read = chainOf(chainFile.readAll());
        chainFile.close();
        if (!read) {
            *error = chainFile.fileName() + QStringLiteral(" is no chain");
            return false;
        }
        chain = *read;
    }
    QString unreadable;
    const QHash<QString, QList<Vouch>> before = historyOf(root, &unreadable);
    if (!unreadable.isEmpty()) {
        *error = unreadable;
        return false;
    }
    const QDateTime utc = now.toUTC();
    const auto when = [](const QDateTime &t) -> QString { return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+00:00"); };
    const int sequence = int(chain.size()) + 1;
    const QString name = QStringLiteral("%1_%2_%3Z.mhl")
                             .arg(sequence, 4, 10, QLatin1Char('0'))
                             .arg(QFileInfo(root).fileName(), utc.toString(QStringLiteral("yyyy-MM-dd_HHmmss")));
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n"
                               "  <creatorinfo>\n    <creationdate>%1</creationdate>\n    <hostname>oracle</hostname>\n"
                               "    <tool version=\"1\">shoot-day oracle</tool>\n  </creatorinfo>\n"
                               "  <processinfo>\n    <process>in-place</process>\n  </processinfo>\n  <hashes>\n")
                    .arg(when(utc));
    for (const Sealed &f : files) {
        QString action = QStringLiteral("original");
        for (const Vouch &v : before.value(f.path))
            if (v.algorithm == QLatin1String("xxh64"))
                action = v.hash == f.xxh64.toLower() ? QStringLiteral("verified") : QStringLiteral("failed");
        x += QStringLiteral("    <hash>\n      <path size=\"%1\" lastmodificationdate=\"%2\">%3</path>\n"
                            "      <xxh64 action=\"%4\" hashdate=\"%5\">%6</xxh64>\n    </hash>\n")
                 .arg(f.size)
                 .arg(when(f.modified), f.path.toHtmlEscaped(), action, when(utc), f.xxh64.toLower());
    }
    x += QStringLiteral("  </hashes>\n</hashlist>\n");
    const QByteArray generation = x.toUtf8();
    const QString generationPath = dir + QLatin1Char('/') + name;
    if (QFileInfo::exists(generationPath)) {
        *error = generationPath + QStringLiteral(" already exists");
        return false;
    }
    if (!writeWhole(generationPath, generation, error))
        return false;
    chain.append({QString::number(sequence), name, c4Of(generation)});
    QString c = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n");
    for (const ChainEntry &e : std::as_const(chain))
        c += QStringLiteral("  <hashlist sequencenr=\"%1\">\n    <path>%2</path>\n    <c4>%3</c4>\n  </hashlist>\n")
                 .arg(e.sequence, e.path.toHtmlEscaped(), e.c4);
    c += QStringLiteral("</ascmhldirectory>\n");
    if (!writeWhole(chainFile.fileName(), c.toUtf8(), error)) {
        // The generation the chain could not take is no generation of
        // this history: it goes, and the history stays as it was.
        ::unlink(QFile::encodeName(generationPath).constData());
        return false;
    }
    return true;
}

} // namespace oracle
