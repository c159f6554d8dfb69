#include "engine/ASCMHL.h"

#include "engine/EngineError.h"
#include "engine/MHLCreator.h"
#include "engine/MHLParser.h"
#include "model/Enums.h"
#include "platform/AppVersion.h"
#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "platform/FolderLock.h"
#include "platform/HostName.h"
#include "platform/SystemError.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QXmlStreamReader>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace ravesk::ASCMHL {

namespace {

const QString kFolderName = QStringLiteral("ascmhl");
const QString kChainName = QStringLiteral("ascmhl_chain.xml");

// "&", "<", ">" and the double quote, in that order; the apostrophe stays.
QString escaped(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return out;
}

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// ISO 8601 in the station's time zone with whole seconds, ending with the
// zone's offset ("+01:00") or "Z" when the offset is zero.
QString isoDate(const QDateTime &date)
{
    const QDateTime local = date.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6")
                       .arg(d.year(), 4, 10, QLatin1Char('0'))
                       .arg(twoDigits(d.month()), twoDigits(d.day()), twoDigits(t.hour()),
                            twoDigits(t.minute()), twoDigits(t.second()));
    const int offset = local.offsetFromUtc();
    if (offset == 0)
        return text + QLatin1Char('Z');
    const int minutes = std::abs(offset) / 60;
    return text + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) + twoDigits(minutes / 60)
           + QLatin1Char(':') + twoDigits(minutes % 60);
}

// The manifest schema only accepts addresses of the form x@y.z; a value that
// does not fit would make the whole generation invalid, so it is left out.
// Parsers turn tabs and line breaks of an attribute value into spaces, and
// the check is made on the value as they will see it.
bool fitsEmailPattern(const QString &email)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A[^@]+@[^.]+\\.[^\\n\\r]+\\z"));
    QString normalised = email;
    normalised.replace(QRegularExpression(QStringLiteral("[\\t\\n\\r]")), QStringLiteral(" "));
    return pattern.match(normalised).hasMatch();
}

struct GenerationFile
{
    QString name;
    qint64 sequence = 0;
};

// The sequence number of a generation file name: its first four characters
// read as a decimal integer (digits, optionally after a sign). When those four
// are all digits, any digits right after them belong to the number too, so
// numbering goes on past 9999 instead of stalling at 1000.
std::optional<qint64> sequenceOf(const QString &name)
{
    if (!name.endsWith(QLatin1String(".mhl")) || name.size() < 4)
        return std::nullopt;
    int i = 0;
    bool negative = false;
    if (name[0] == QLatin1Char('+') || name[0] == QLatin1Char('-')) {
        negative = name[0] == QLatin1Char('-');
        i = 1;
    }
    if (i >= 4)
        return std::nullopt;
    qint64 value = 0;
    for (int k = i; k < 4; ++k) {
        const char16_t c = name[k].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    if (i == 0) {
        for (int k = 4; k < name.size() && k < 18; ++k) {
            const char16_t c = name[k].unicode();
            if (c < u'0' || c > u'9')
                break;
            value = value * 10 + (c - u'0');
        }
    }
    return negative ? -value : value;
}

// The generation files of an "ascmhl" folder in the order of their sequence
// numbers, names breaking ties (the order of names up to 9999). A folder that
// cannot be listed has none.
QList<GenerationFile> generationFiles(const QString &folder)
{
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    QList<GenerationFile> files;
    for (const QString &name : names) {
        if (const auto sequence = sequenceOf(name))
            files.append({name, *sequence});
    }
    std::sort(files.begin(), files.end(), [](const GenerationFile &a, const GenerationFile &b) {
        if (a.sequence != b.sequence)
            return a.sequence < b.sequence;
        return a.name < b.name;
    });
    return files;
}

qint64 nextSequence(const QString &folder)
{
    const QList<GenerationFile> files = generationFiles(folder);
    return files.isEmpty() ? 1 : files.last().sequence + 1;
}

QString generationName(qint64 sequence, const QString &rootName, const QDateTime &date)
{
    return QString::asprintf("%04lld", static_cast<long long>(sequence)) + QLatin1Char('_')
           + sanitize(rootName) + QLatin1Char('_') + fileStamp(date) + QLatin1String(".mhl");
}

QByteArray generationText(const QList<Entry> &entries, HashAlgorithm algorithm,
                          const MHLCreator &creator, const QStringList &ignore,
                          const QDateTime &date)
{
    const QString created = isoDate(date);
    const QString element = rawValue(algorithm);
    QString x;
    x.reserve(1024 + entries.size() * 220);
    x += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n"
                       "  <creatorinfo>\n"
                       "    <creationdate>");
    x += created;
    x += QLatin1String("</creationdate>\n    <hostname>");
    x += escaped(hostName());
    x += QLatin1String("</hostname>\n    <tool version=\"") + escaped(appVersion())
         + QLatin1String("\">Ravesk</tool>\n");
    if (!creator.author.isEmpty()) {
        x += QLatin1String("    <author");
        if (!creator.email.isEmpty() && fitsEmailPattern(creator.email))
            x += QLatin1String(" email=\"") + escaped(creator.email) + QLatin1Char('"');
        if (!creator.phone.isEmpty())
            x += QLatin1String(" phone=\"") + escaped(creator.phone) + QLatin1Char('"');
        if (!creator.role.isEmpty())
            x += QLatin1String(" role=\"") + escaped(creator.role) + QLatin1Char('"');
        x += QLatin1Char('>') + escaped(creator.author) + QLatin1String("</author>\n");
    }
    if (!creator.location.isEmpty())
        x += QLatin1String("    <location>") + escaped(creator.location)
             + QLatin1String("</location>\n");
    if (!creator.comment.isEmpty())
        x += QLatin1String("    <comment>") + escaped(creator.comment)
             + QLatin1String("</comment>\n");
    x += QLatin1String("  </creatorinfo>\n"
                       "  <processinfo>\n"
                       "    <process>transfer</process>\n");
    if (!ignore.isEmpty()) {
        x += QLatin1String("    <ignore>\n");
        for (const QString &pattern : ignore)
            x += QLatin1String("      <pattern>") + escaped(pattern)
                 + QLatin1String("</pattern>\n");
        x += QLatin1String("    </ignore>\n");
    }
    x += QLatin1String("  </processinfo>\n  <hashes>\n");
    const QString hashOpen = QLatin1String("      <") + element
                             + QLatin1String(" action=\"original\" hashdate=\"") + created
                             + QLatin1String("\">");
    const QString hashClose = QLatin1String("</") + element + QLatin1String(">\n");
    for (const Entry &entry : entries) {
        x += QLatin1String("    <hash>\n      <path size=\"");
        x += QString::number(entry.size);
        x += QLatin1Char('"');
        // An invalid date is a date that is not known.
        if (entry.modified && entry.modified->isValid())
            x += QLatin1String(" lastmodificationdate=\"") + isoDate(*entry.modified)
                 + QLatin1Char('"');
        x += QLatin1Char('>') + escaped(entry.path) + QLatin1String("</path>\n");
        x += hashOpen + entry.hash + hashClose;
        x += QLatin1String("    </hash>\n");
    }
    x += QLatin1String("  </hashes>\n</hashlist>\n");
    return x.toUtf8();
}

// One generation as the chain lists it.
struct ChainEntry
{
    qint64 sequence = 0;
    QString name;
    QString c4;
};

void writeChainFile(const QString &folder, const QList<ChainEntry> &entries)
{
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n");
    for (const ChainEntry &entry : entries) {
        x += QLatin1String("  <hashlist sequencenr=\"") + QString::number(entry.sequence)
             + QLatin1String("\">\n");
        x += QLatin1String("    <path>") + escaped(entry.name) + QLatin1String("</path>\n");
        x += QLatin1String("    <c4>") + entry.c4 + QLatin1String("</c4>\n");
        x += QLatin1String("  </hashlist>\n");
    }
    x += QLatin1String("</ascmhldirectory>\n");
    const QString chainPath = folder + QLatin1Char('/') + kChainName;
    QString error;
    if (!writeFileAtomically(chainPath, x.toUtf8(), &error))
        throw EngineError::write(error);
}

void writeChainUnlocked(const QString &folder)
{
    QList<ChainEntry> entries;
    for (const GenerationFile &file : generationFiles(folder))
        entries.append({file.sequence, file.name,
                        c4(FileOps::readRegularFile(folder + QLatin1Char('/') + file.name))});
    writeChainFile(folder, entries);
}

// The generations a chain file lists, in its order; none when it is not a
// whole chain document.
std::optional<QList<ChainEntry>> readChain(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    QList<ChainEntry> entries;
    std::optional<ChainEntry> current;
    bool rootSeen = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView name = reader.name();
            if (!rootSeen) {
                if (name != QLatin1String("ascmhldirectory"))
                    return std::nullopt;
                rootSeen = true;
            } else if (name == QLatin1String("hashlist")) {
                current = ChainEntry{};
                current->sequence = reader.attributes().value(QLatin1String("sequencenr")).toLongLong();
            } else if (current && name == QLatin1String("path")) {
                current->name = reader.readElementText().trimmed();
            } else if (current && name == QLatin1String("c4")) {
                current->c4 = reader.readElementText().trimmed();
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("hashlist") && current) {
            entries.append(*current);
            current.reset();
        }
    }
    if (reader.hasError() || !rootSeen)
        return std::nullopt;
    return entries;
}

} // namespace

QString writeGeneration(const QString &root, const QList<Entry> &entries, HashAlgorithm algorithm,
                        const MHLCreator &creator, const QStringList &ignore,
                        const QDateTime &date)
{
    const QString rootPath = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString folder = rootPath + QLatin1Char('/') + kFolderName;
    FileOps::makePath(folder);
    FolderLock lock(folder);

    // Other tools take the latest generation's list as the whole list: our
    // own manifests must be on it, or they would be hashed as content.
    QStringList patterns = ignore;
    for (const QString &own : {QStringLiteral("ascmhl"), QStringLiteral("ascmhl/")})
        if (!patterns.contains(own))
            patterns.append(own);
    const QByteArray text = generationText(entries, algorithm, creator, patterns, date);

    // The bytes go to a hidden temporary file first and are flushed, so the
    // generation appears whole under its name or not at all. A failure is
    // told under the manifest's name, never the temporary one's.
    const QString rootName = QFileInfo(rootPath).fileName();
    QString manifest = folder + QLatin1Char('/') + generationName(nextSequence(folder), rootName, date);
    QString tempPath;
    try {
        tempPath = FileOps::writeHiddenFile(folder, QStringLiteral(".ravesk-mhl-"), text);
    } catch (const SystemError &e) {
        throw SystemError(e.code(), manifest);
    }

    // A name already taken (another sealing of the same folder got there
    // first) is never replaced: the next free number is taken instead.
    QString finalPath;
    try {
        qint64 tried = std::numeric_limits<qint64>::min();
        finalPath = FileOps::moveToFreeName(tempPath, [&](int) -> QString {
            tried = std::max(nextSequence(folder), tried + 1);
            manifest = folder + QLatin1Char('/') + generationName(tried, rootName, date);
            return manifest;
        });
    } catch (const SystemError &e) {
        FileOps::removeQuietly(tempPath);
        throw SystemError(e.code(), manifest);
    } catch (...) {
        FileOps::removeQuietly(tempPath);
        throw;
    }
    FileOps::syncFolder(folder);

    writeChainUnlocked(folder);
    return finalPath;
}

void writeChain(const QString &folder)
{
    FolderLock lock(folder);
    writeChainUnlocked(folder);
}

namespace {

void repairFolder(const QString &folder, Repair &repair)
{
    // The names a sealing of ours makes: its generations, and the hidden
    // temporary files of a generation and of the chain (mkstemp's six
    // letters or digits).
    static const QRegularExpression generationTemporary(QStringLiteral("\\A\\.ravesk-mhl-[A-Za-z0-9]{6}\\z"));
    static const QRegularExpression chainTemporary(QStringLiteral("\\A\\.ascmhl_chain\\.xml\\.[A-Za-z0-9]{6}\\z"));
    static const QRegularExpression ownGeneration(QStringLiteral("\\A[0-9]{4,}_.+\\.mhl\\z"));

    FolderLock lock(folder);

    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        if (!(generationTemporary.match(name).hasMatch() || chainTemporary.match(name).hasMatch())
            || !FileOps::isRegularFile(path))
            continue;
        FileOps::removeQuietly(path);
        if (FileOps::exists(path))
            repair.problem = QStringLiteral("impossible de retirer ") + path;
        else
            repair.temporariesRemoved.append(name);
    }

    // What the chain lists stays as it is, its identifiers included; a
    // missing chain lists nothing. A chain that cannot be read is not ours
    // to rewrite.
    QList<ChainEntry> chain;
    const QString chainPath = folder + QLatin1Char('/') + kChainName;
    if (FileOps::exists(chainPath)) {
        std::optional<QList<ChainEntry>> read;
        try {
            read = readChain(FileOps::readRegularFile(chainPath));
        } catch (const SystemError &) {
        }
        if (!read) {
            repair.problem = QStringLiteral("chaîne illisible (") + chainPath + QStringLiteral("), laissée telle quelle");
            return;
        }
        chain = *read;
    }
    QSet<QString> listed;
    for (const ChainEntry &entry : std::as_const(chain))
        listed.insert(entry.name);

    // A generation takes its name whole once flushed, so one the chain lacks
    // is normally whole: the chain was being rewritten. One that does not
    // read whole (the disk lost its end) proves nothing and goes.
    QList<ChainEntry> added;
    for (const GenerationFile &file : generationFiles(folder)) {
        const QString path = folder + QLatin1Char('/') + file.name;
        if (listed.contains(file.name) || !ownGeneration.match(file.name).hasMatch()
            || !FileOps::isRegularFile(path))
            continue;
        QByteArray bytes;
        try {
            bytes = FileOps::readRegularFile(path);
        } catch (const SystemError &e) {
            repair.problem = e.message();
            continue;
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        if (MHLParser::read(&buffer).fault) {
            FileOps::removeQuietly(path);
            if (FileOps::exists(path))
                repair.problem = QStringLiteral("impossible de retirer ") + path;
            else
                repair.generationsRemoved.append(file.name);
            continue;
        }
        added.append({file.sequence, file.name, c4(bytes)});
    }
    if (!added.isEmpty()) {
        QList<ChainEntry> entries = chain + added;
        std::stable_sort(entries.begin(), entries.end(), [](const ChainEntry &a, const ChainEntry &b) {
            if (a.sequence != b.sequence)
                return a.sequence < b.sequence;
            return a.name < b.name;
        });
        try {
            writeChainFile(folder, entries);
            for (const ChainEntry &entry : std::as_const(added))
                repair.generationsChained.append(entry.name);
        } catch (const std::exception &e) {
            repair.problem = QString::fromUtf8(e.what());
        }
    }
    if (!repair.generationsRemoved.isEmpty() || !repair.temporariesRemoved.isEmpty()) {
        try {
            FileOps::syncFolder(folder);
        } catch (const SystemError &) {
        }
    }
}

} // namespace

Repair repairHistory(const QString &root)
{
    Repair repair;
    const QString folder = QDir::cleanPath(QFileInfo(root).absoluteFilePath()) + QLatin1Char('/') + kFolderName;
    // A history is a folder of its own: a link is never followed.
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir())
        return repair;
    repairFolder(folder, repair);
    // Only emptied by what was removed here; a folder found empty was not
    // left by a sealing of ours.
    if ((!repair.temporariesRemoved.isEmpty() || !repair.generationsRemoved.isEmpty())
        && QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        repair.folderRemoved = QDir().rmdir(folder);
    return repair;
}

QString fileStamp(const QDateTime &date)
{
    const QDateTime utc = date.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QStringLiteral("%1-%2-%3_%4%5%6Z")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(twoDigits(d.month()), twoDigits(d.day()), twoDigits(t.hour()), twoDigits(t.minute()),
             twoDigits(t.second()));
}

QString sanitize(const QString &name)
{
    // Character by character as a reader sees them (grapheme clusters): a
    // letter written with a combining accent, as names made on some systems
    // are, stays whole, and a composed symbol becomes a single "_".
    QString out;
    out.reserve(name.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView cluster = QStringView(name).mid(start, end - start);
        const char32_t first = cluster.toUcs4().value(0);
        if (QChar::isLetter(first) || QChar::isNumber(first) || first == U'-' || first == U'_')
            out += cluster;
        else
            out += QLatin1Char('_');
        start = end;
    }
    return out.isEmpty() ? QStringLiteral("racine") : out;
}

QString c4(const QByteArray &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_sha512(),
               nullptr);

    // Base 58 of the digest read as one big-endian integer: divide by 58 until
    // nothing is left, the remainders giving the digits least significant
    // first.
    static const char alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    unsigned char number[64];
    std::copy(digest, digest + 64, number);
    char digits[90];
    int count = 0;
    int start = 0;
    while (start < 64) {
        unsigned int remainder = 0;
        for (int i = start; i < 64; ++i) {
            const unsigned int value = (remainder << 8) | number[i];
            number[i] = static_cast<unsigned char>(value / 58);
            remainder = value % 58;
        }
        digits[count++] = alphabet[remainder];
        while (start < 64 && number[start] == 0)
            ++start;
    }
    QString id = QStringLiteral("c4");
    id.reserve(90);
    for (int i = count; i < 88; ++i)
        id += QLatin1Char('1');
    for (int i = count - 1; i >= 0; --i)
        id += QLatin1Char(digits[i]);
    return id;
}

} // namespace ravesk::ASCMHL
