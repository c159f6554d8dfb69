#include "engine/ASCMHL.h"

#include "engine/ChecksumAccumulator.h"
#include "engine/EngineError.h"
#include "engine/HashFormat.h"
#include "engine/MHLCreator.h"
#include "engine/MHLHistory.h"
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
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace ravesk::ASCMHL {

namespace {

// The record of a sealing under way, in the root's "ascmhl" folder: the
// generations it is writing (folder relative to the root, name, C4), each
// named there before its bytes take that name, removed once the sealing is
// done. What a launch repair may touch, and nothing else.
const QString kRecordName = QStringLiteral(".ravesk-sealing");

struct Recorded
{
    QString folder; // the history's folder relative to the root, "" for the root
    QString name;
    QString c4;
};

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

// Descriptive text (host name, creator) without what XML cannot hold: such
// a character says nothing a reader needs, and would make the whole
// generation unreadable.
QString holdable(const QString &text)
{
    if (!firstUnsealable(text))
        return text;
    return shownName(text).remove(QChar(0xFFFD));
}

QString element(const QString &name, const QString &value)
{
    return QLatin1Char('<') + name + QLatin1Char('>') + escaped(holdable(value)) + QLatin1String("</") + name
           + QLatin1Char('>');
}

// What one history of a sealing gets: its files, relative to its root.
struct Listing
{
    QString folder;      // relative to the sealed root, "" for the root itself
    QList<Entry> entries;
    QStringList actions; // per entry: "original" or "verified"
    QStringList ignore;  // the ignore list of the new generation
    MHLHistory::Chain chain;
    QList<MHLParser::Reference> references; // the children's new generations
};

QByteArray generationText(const Listing &listing, HashAlgorithm algorithm, const MHLCreator &creator,
                          const QDateTime &date)
{
    const QString created = isoDate(date);
    const QString hashElement = rawValue(algorithm);
    QString x;
    x.reserve(1024 + listing.entries.size() * 220);
    x += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n"
                       "  <creatorinfo>\n"
                       "    <creationdate>");
    x += created;
    x += QLatin1String("</creationdate>\n    ") + element(QStringLiteral("hostname"), hostName());
    x += QLatin1String("\n    <tool version=\"") + escaped(holdable(appVersion()))
         + QLatin1String("\">Ravesk</tool>\n");
    if (!creator.author.isEmpty()) {
        x += QLatin1String("    <author");
        if (!creator.email.isEmpty() && fitsEmailPattern(creator.email))
            x += QLatin1String(" email=\"") + escaped(holdable(creator.email)) + QLatin1Char('"');
        if (!creator.phone.isEmpty())
            x += QLatin1String(" phone=\"") + escaped(holdable(creator.phone)) + QLatin1Char('"');
        if (!creator.role.isEmpty())
            x += QLatin1String(" role=\"") + escaped(holdable(creator.role)) + QLatin1Char('"');
        x += QLatin1Char('>') + escaped(holdable(creator.author)) + QLatin1String("</author>\n");
    }
    if (!creator.location.isEmpty())
        x += QLatin1String("    ") + element(QStringLiteral("location"), creator.location) + QLatin1Char('\n');
    if (!creator.comment.isEmpty())
        x += QLatin1String("    ") + element(QStringLiteral("comment"), creator.comment) + QLatin1Char('\n');
    x += QLatin1String("  </creatorinfo>\n"
                       "  <processinfo>\n"
                       "    <process>transfer</process>\n");
    if (!listing.ignore.isEmpty()) {
        x += QLatin1String("    <ignore>\n");
        for (const QString &pattern : listing.ignore)
            x += QLatin1String("      <pattern>") + escaped(pattern) + QLatin1String("</pattern>\n");
        x += QLatin1String("    </ignore>\n");
    }
    x += QLatin1String("  </processinfo>\n");
    // The schema wants at least one hash inside <hashes>: a generation
    // that only references its children has none.
    if (!listing.entries.isEmpty()) {
        x += QLatin1String("  <hashes>\n");
        const QString hashClose = QLatin1String("</") + hashElement + QLatin1String(">\n");
        for (qsizetype i = 0; i < listing.entries.size(); ++i) {
            const Entry &entry = listing.entries.at(i);
            x += QLatin1String("    <hash>\n      <path size=\"");
            x += QString::number(entry.size);
            x += QLatin1Char('"');
            // An invalid date is a date that is not known.
            if (entry.modified && entry.modified->isValid())
                x += QLatin1String(" lastmodificationdate=\"") + isoDate(*entry.modified) + QLatin1Char('"');
            x += QLatin1Char('>') + escaped(entry.path) + QLatin1String("</path>\n");
            x += QLatin1String("      <") + hashElement + QLatin1String(" action=\"") + listing.actions.at(i)
                 + QLatin1String("\" hashdate=\"") + created + QLatin1String("\">") + entry.hash + hashClose;
            if (!entry.previousPath.isEmpty())
                x += QLatin1String("      ") + element(QStringLiteral("previousPath"), entry.previousPath)
                     + QLatin1Char('\n');
            x += QLatin1String("    </hash>\n");
        }
        x += QLatin1String("  </hashes>\n");
    }
    if (!listing.references.isEmpty()) {
        x += QLatin1String("  <references>\n");
        for (const MHLParser::Reference &reference : listing.references)
            x += QLatin1String("    <hashlistreference>\n      <path>") + escaped(reference.path)
                 + QLatin1String("</path>\n      <c4>") + reference.c4
                 + QLatin1String("</c4>\n    </hashlistreference>\n");
        x += QLatin1String("  </references>\n");
    }
    x += QLatin1String("</hashlist>\n");
    return x.toUtf8();
}

QString generationName(qint64 sequence, const QString &rootName, const QDateTime &date)
{
    return QString::asprintf("%04lld", static_cast<long long>(sequence)) + QLatin1Char('_')
           + sanitize(rootName) + QLatin1Char('_') + fileStamp(date) + QLatin1String(".mhl");
}

// The test hook: where to stop, and how many passes there to let through.
std::mutex stopMutex;
SealingStop stopAt = SealingStop::none;
int stopSkip = 0;

void reached(SealingStop where)
{
    const std::lock_guard hold(stopMutex);
    if (stopAt != where)
        return;
    if (stopSkip-- > 0)
        return;
    stopAt = SealingStop::none;
    throw SealingStopped();
}

QString recordPath(const QString &rootFolder)
{
    return rootFolder + QLatin1Char('/') + kRecordName;
}

// Throws SystemError naming the record.
void writeRecord(const QString &rootFolder, const QList<Recorded> &recorded)
{
    QJsonArray list;
    for (const Recorded &r : recorded)
        list.append(QJsonObject{{QStringLiteral("folder"), r.folder},
                                {QStringLiteral("name"), r.name},
                                {QStringLiteral("c4"), r.c4}});
    const QString temp = FileOps::writeHiddenFile(
        rootFolder, QStringLiteral(".ravesk-sealing-"),
        QJsonDocument(QJsonObject{{QStringLiteral("generations"), list}}).toJson());
    try {
        FileOps::replace(temp, recordPath(rootFolder));
    } catch (...) {
        FileOps::removeQuietly(temp);
        throw;
    }
    FileOps::syncFolder(rootFolder);
}

// The record a sealing left; none when there is none. Throws SystemError
// when it is there but cannot be read, a runtime error when it is not one.
std::optional<QList<Recorded>> readRecord(const QString &rootFolder)
{
    const QString path = recordPath(rootFolder);
    if (!FileOps::exists(path))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(FileOps::readRegularFile(path));
    if (!document.isObject())
        throw std::runtime_error("not a sealing record");
    QList<Recorded> out;
    for (const QJsonValue &value : document.object().value(QStringLiteral("generations")).toArray()) {
        const QJsonObject o = value.toObject();
        out.append({o.value(QStringLiteral("folder")).toString(), o.value(QStringLiteral("name")).toString(),
                    o.value(QStringLiteral("c4")).toString()});
    }
    return out;
}

// A folder of the record: relative, inside the root.
bool recordedFolderInside(const QString &folder)
{
    if (folder.isEmpty())
        return true;
    if (folder.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = folder.split(QLatin1Char('/'));
    return !parts.contains(QString()) && !parts.contains(QStringLiteral(".")) && !parts.contains(QStringLiteral(".."));
}

// The hidden temporary files a sealing of ours makes in an "ascmhl" folder:
// a generation's, the chain's and the record's (mkstemp's six letters or
// digits).
bool ownTemporary(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\A(?:\\.ravesk-mhl-|\\.ascmhl_chain\\.xml\\.|\\.ravesk-sealing-)[A-Za-z0-9]{6}\\z"));
    return pattern.match(name).hasMatch();
}

void removeTemporaries(const QString &folder, const QString &shownPrefix, Repair &repair)
{
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        if (!ownTemporary(name) || !FileOps::isRegularFile(path))
            continue;
        FileOps::removeQuietly(path);
        if (FileOps::exists(path))
            repair.problem = QStringLiteral("impossible de retirer ") + path;
        else
            repair.temporariesRemoved.append(shownPrefix + name);
    }
}

// Mends what a sealing of ours cut short left in the history of `root`,
// whose "ascmhl" folder the caller holds locked: see repairHistory.
void mendOwnSealing(const QString &root, Repair &repair)
{
    const MHLHistory history(root);
    const QString rootFolder = history.folder();
    removeTemporaries(rootFolder, QString(), repair);

    std::optional<QList<Recorded>> recorded;
    try {
        recorded = readRecord(rootFolder);
    } catch (const std::exception &) {
        repair.problem = QStringLiteral("relevé de scellement illisible (") + recordPath(rootFolder)
                         + QStringLiteral("), laissé tel quel");
        return;
    }
    if (!recorded)
        return;

    bool settled = true;
    for (const Recorded &r : std::as_const(*recorded)) {
        if (!recordedFolderInside(r.folder) || !MHLHistory::sequenceOf(r.name)) {
            settled = false;
            repair.problem = QStringLiteral("relevé de scellement incohérent (") + recordPath(rootFolder)
                             + QStringLiteral("), laissé tel quel");
            continue;
        }
        const MHLHistory child(r.folder.isEmpty() ? root : root + QLatin1Char('/') + r.folder);
        const QString shown = r.folder.isEmpty() ? QString() : r.folder + QStringLiteral("/ascmhl/");
        if (!child.present())
            continue;
        std::unique_ptr<FolderLock> childLock;
        if (!r.folder.isEmpty()) {
            childLock = std::make_unique<FolderLock>(child.folder());
            removeTemporaries(child.folder(), shown, repair);
        }
        const MHLHistory::Chain chain = child.readChain();
        if (chain.fault) {
            settled = false;
            repair.problem = QStringLiteral("chaîne illisible (") + child.chainPath()
                             + QStringLiteral("), laissée telle quelle");
            continue;
        }
        const bool listed = std::any_of(chain.entries.cbegin(), chain.entries.cend(),
                                        [&](const MHLHistory::ChainEntry &e) { return e.name == r.name; });
        const QString path = child.folder() + QLatin1Char('/') + r.name;
        if (listed || !FileOps::isRegularFile(path))
            continue; // done, or never took its name
        QByteArray bytes;
        try {
            bytes = FileOps::readRegularFile(path);
        } catch (const SystemError &e) {
            settled = false;
            repair.problem = e.message();
            continue;
        }
        // A generation takes its name whole once flushed, so the one named
        // in the record normally holds the recorded bytes: the chain was
        // being written. One that does not read whole (the disk lost its
        // end) proves nothing and goes. One that reads whole with other
        // bytes is not the one this writer was writing.
        if (c4(bytes) == r.c4) {
            try {
                child.writeChain(chain.entries
                                 + QList<MHLHistory::ChainEntry>{{*MHLHistory::sequenceOf(r.name), r.name, r.c4}});
                repair.generationsChained.append(shown + r.name);
            } catch (const std::exception &e) {
                settled = false;
                repair.problem = QString::fromUtf8(e.what());
            }
            continue;
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        if (MHLParser::read(&buffer).fault) {
            FileOps::removeQuietly(path);
            if (FileOps::exists(path)) {
                settled = false;
                repair.problem = QStringLiteral("impossible de retirer ") + path;
            } else {
                repair.generationsRemoved.append(shown + r.name);
            }
            continue;
        }
        repair.problem = QStringLiteral("génération ") + shown + r.name
                         + QStringLiteral(" laissée telle quelle : ce n’est pas celle que cette station écrivait");
    }
    if (settled) {
        FileOps::removeQuietly(recordPath(rootFolder));
        if (FileOps::exists(recordPath(rootFolder)))
            repair.problem = QStringLiteral("impossible de retirer ") + recordPath(rootFolder);
        else
            repair.temporariesRemoved.append(kRecordName);
    }
    if (repair.changed()) {
        try {
            FileOps::syncFolder(rootFolder);
        } catch (const SystemError &) {
        }
    }
}

// Files the history records that are gone from the folder while a path it
// never recorded holds the very bytes it recorded there: renamed since (a
// card sealed by a camera or another station whose clip was renamed before
// this copy). Each is recorded as the format's own tools record a rename
// they find, the new path with the earlier one as its previous path;
// without it every reader would find the earlier name missing for good.
// Only a name readers still expect is taken (not renamed away or into
// already: they follow one rename per path), once, and only where nothing
// lies at it now. The paths of the entries given a previous path.
QSet<QString> findRenames(const QString &rootPath, const QHash<QString, QString> &recorded,
                         const QSet<QString> &renamedInto, const QSet<QString> &renamedFrom, QList<Entry> &entries)
{
    QSet<QString> found;
    QSet<QString> listed;
    for (const Entry &entry : std::as_const(entries)) {
        listed.insert(entry.path);
        if (!entry.previousPath.isEmpty())
            listed.insert(entry.previousPath);
    }
    QHash<QString, QStringList> gone; // checksum -> names gone from the folder
    for (auto r = recorded.cbegin(); r != recorded.cend(); ++r)
        if (!listed.contains(r.key()) && !renamedInto.contains(r.key()) && !renamedFrom.contains(r.key())
            && !MHLHistory::isInsideHistory(r.key()) && !FileOps::exists(rootPath + QLatin1Char('/') + r.key()))
            gone[r.value().toLower()].append(r.key());
    if (gone.isEmpty())
        return found;
    for (QStringList &names : gone)
        names.sort();
    for (Entry &entry : entries) {
        if (!entry.previousPath.isEmpty() || recorded.contains(entry.path))
            continue;
        const auto names = gone.find(entry.hash.toLower());
        if (names == gone.end() || names->isEmpty())
            continue;
        entry.previousPath = names->takeFirst();
        found.insert(entry.path);
    }
    return found;
}

// The folders below `root` that hold a history of their own ("ascmhl" a
// folder, not a link), asked once each.
class ChildHistories
{
public:
    explicit ChildHistories(const QString &root)
        : m_root(root)
    {
    }

    bool holdsHistory(const QString &folder)
    {
        const auto found = m_known.constFind(folder);
        if (found != m_known.cend())
            return *found;
        // A folder named "ascmhl" holding no generation and no chain is no
        // history: its files are content of the folder above.
        const MHLHistory history(m_root + QLatin1Char('/') + folder);
        const bool holds = history.present() && (!history.generations().isEmpty() || history.readChain().present);
        m_known.insert(folder, holds);
        return holds;
    }

    // The deepest folder among the ancestors of `path` (below the root)
    // that holds a history; "" for the root.
    QString historyOf(const QString &path)
    {
        QString folder = path.section(QLatin1Char('/'), 0, -2);
        while (!folder.isEmpty()) {
            if (holdsHistory(folder))
                return folder;
            folder = folder.section(QLatin1Char('/'), 0, -2);
        }
        return QString();
    }

private:
    QString m_root;
    QHash<QString, bool> m_known;
};

} // namespace

bool isOwnSealingFile(const QString &name)
{
    return name == kRecordName || ownTemporary(name);
}

std::optional<char32_t> firstUnsealable(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
                ++i;
                continue;
            }
            return char32_t(u);
        }
        if (QChar::isLowSurrogate(u))
            return char32_t(u);
        if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF)
            return char32_t(u);
    }
    return std::nullopt;
}

QString shownName(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = i + 1 < text.size() && text.at(i).isHighSurrogate()
                                         && text.at(i + 1).isLowSurrogate()
                                     ? 2
                                     : 1;
        const QStringView one = QStringView(text).mid(i, length);
        if (firstUnsealable(one))
            out += QChar(0xFFFD);
        else
            out += one;
        i += length - 1;
    }
    return out;
}

QString escaped(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    out.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    return out;
}

namespace {

// The name under which `root` lists the folder its history's name leads to
// when that folder is spelt otherwise: on a disk that does not tell capitals
// from small letters, a folder of the card named "ASCMHL" is where "ascmhl"
// leads. Absent when nothing is there under the history's name, or when the
// root lists "ascmhl" itself.
std::optional<QString> historysNameTaken(const QString &root, const QString &historyFolder)
{
    if (!FileOps::exists(historyFolder))
        return std::nullopt;
    const QStringList names =
        QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (names.contains(MHLHistory::folderName))
        return std::nullopt;
    for (const QString &name : names)
        if (name.compare(MHLHistory::folderName, Qt::CaseInsensitive) == 0)
            return name;
    return std::nullopt;
}

} // namespace

QString writeGeneration(const QString &root, const QList<Entry> &entries, HashAlgorithm algorithm,
                        const MHLCreator &creator, const QStringList &ignore,
                        const QDateTime &date)
{
    // A name XML cannot hold would make the whole history unreadable, for
    // every later generation too: nothing is written.
    for (const Entry &entry : entries)
        if (const std::optional<char32_t> c = firstUnsealable(entry.path))
            throw EngineError::write(QStringLiteral("nom impossible à inscrire dans un manifeste (caractère U+%1) : %2")
                                         .arg(QStringLiteral("%1").arg(uint(*c), 4, 16, QLatin1Char('0')).toUpper(),
                                              shownName(entry.path)));

    const MHLHistory rootHistory(root);
    const QString rootPath = rootHistory.root();
    // A generation written through another folder's name would land among
    // that folder's files (the card's), and change those it holds already
    // read back and counted, another tool's history there among them.
    if (const std::optional<QString> taken = historysNameTaken(rootPath, rootHistory.folder()))
        throw EngineError::write(rootPath + QLatin1Char('/') + *taken
                                 + QStringLiteral(" : ce dossier de la carte tient la place de l'historique « ")
                                 + MHLHistory::folderName
                                 + QStringLiteral(" » sur ce disque, qui ne distingue pas les majuscules des "
                                                  "minuscules ; rien n'y est écrit"));
    // A first sealing that is refused or fails leaves no history folder
    // behind: an "ascmhl" folder without a chain is one other tools refuse,
    // and a root without one is a root never sealed.
    struct MadeFolder
    {
        QString path;
        bool made = false;
        ~MadeFolder()
        {
            if (made)
                QDir().rmdir(path); // only while it is empty
        }
    } madeFolder{rootHistory.folder(), !FileOps::exists(rootHistory.folder())};
    // Made, or found made, without a link in its place: a generation is
    // never written into another folder's history through one.
    FileOps::makeFoldersBeneath(rootPath, rootHistory.folder());
    FolderLock rootLock(rootHistory.folder());

    // What an earlier sealing of ours cut short is mended first.
    Repair mended;
    mendOwnSealing(rootPath, mended);

    // The root's own history is the only one this writer keeps. A history
    // that lies in a folder below (one the card holds) is the card's: its
    // files, its generations and its chain are copied and proven byte for
    // byte like the rest of the card, and never written to; what lies in
    // that folder is its to vouch for, as other readers take it, and is not
    // listed at the root. What lies inside the root's "ascmhl" folder is the
    // history itself, never content.
    ChildHistories children(rootPath);
    QHash<QString, Listing> listings;
    listings.insert(QString(), Listing{});
    for (const Entry &entry : entries) {
        if (MHLHistory::isInsideHistory(entry.path) || !children.historyOf(entry.path).isEmpty())
            continue;
        listings[QString()].entries.append(entry);
    }
    // Every history between a child that gets a generation and the root
    // gets one too, to reference it.
    for (const QString &folder : listings.keys())
        for (QString up = children.historyOf(folder); !up.isEmpty(); up = children.historyOf(up))
            listings[up].folder = up;
    QStringList order = listings.keys();
    std::sort(order.begin(), order.end(), [](const QString &a, const QString &b) {
        const qsizetype da = a.isEmpty() ? 0 : a.count(QLatin1Char('/')) + 1;
        const qsizetype db = b.isEmpty() ? 0 : b.count(QLatin1Char('/')) + 1;
        return da != db ? da > db : a < b; // the deepest first, the root last
    });

    // Every history is read whole before anything is written: one that is
    // not whole refuses the sealing.
    const QString formatElement = elementName(hashFormatOf(algorithm));
    std::vector<std::unique_ptr<FolderLock>> childLocks;
    for (const QString &folder : std::as_const(order)) {
        Listing &listing = listings[folder];
        const MHLHistory history(folder.isEmpty() ? rootPath : rootPath + QLatin1Char('/') + folder);
        if (!folder.isEmpty())
            childLocks.push_back(std::make_unique<FolderLock>(history.folder()));
        const QString shown = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
        const MHLHistory::State state = history.read(shown);
        if (!state.problems.isEmpty())
            throw EngineError::history(state.problems.join(QStringLiteral(" ; ")));
        listing.chain = state.chain;

        // The value each path last had in this format, failed checks aside,
        // the paths a generation already records as renamed into, and
        // those the history knows in another format too (another tool's
        // sealing of the card): readers follow a rename with those values
        // as well, which the bytes moved may never have had.
        // And, to tell a path whose bytes were moved aside by an attempt
        // that sealed no other bytes there: the last generation listing
        // each path, and the paths and generations listing each value.
        QHash<QString, QString> recorded;
        QSet<QString> renamedInto;
        QSet<QString> renamedFrom;
        QSet<QString> otherFormat;
        QHash<QString, int> lastListed;
        QHash<QString, QList<QPair<QString, int>>> holders;
        for (int g = 0; g < int(state.manifests.size()); ++g) {
            const MHLParser::Document &document = *state.manifests.at(g).document;
            for (const MHLParser::Item &item : document.items) {
                if (item.algorithm == formatElement) {
                    recorded.insert(item.path, item.hash);
                    holders[item.hash].append({item.path, g});
                } else {
                    otherFormat.insert(item.path);
                }
                if (!item.previousPath.isEmpty()) {
                    renamedInto.insert(item.path);
                    renamedFrom.insert(item.previousPath);
                }
                lastListed.insert(item.path, g);
            }
            for (const MHLParser::Item &item : document.failed)
                lastListed.insert(item.path, g);
        }
        // The bytes the history last recorded at `path` lie under another
        // name since (a copy set aside and sealed as a file of its own, by
        // an attempt that sealed nothing at `path` after it).
        const auto keptAside = [&](const QString &path) {
            const auto value = recorded.constFind(path);
            if (value == recorded.cend())
                return false;
            const int listed = lastListed.value(path, -1);
            for (const QPair<QString, int> &holder : holders.value(*value))
                if (holder.first != path && holder.second > listed)
                    return true;
            return false;
        };
        // Clips renamed on a card whose own history holds them: the same
        // bytes under a new name, recorded as the rename they are.
        const QSet<QString> foundRenamed =
            folder.isEmpty() ? findRenames(rootPath, recorded, renamedInto, renamedFrom, listing.entries) : QSet<QString>();
        QSet<QString> listedNow;
        for (const Entry &entry : listing.entries)
            listedNow.insert(entry.path);
        const auto actionFor = [&](const QString &path, const QString &hash) {
            const auto found = recorded.constFind(path);
            return found == recorded.cend()         ? QStringLiteral("original")
                   : *found == hash.toLower()       ? QStringLiteral("verified")
                                                    : QStringLiteral("failed");
        };
        // A path the history already holds with another checksum is a file
        // that changed since: recorded as a failed verification, as other
        // tools do, never as a new original that would vouch for the new
        // bytes at a name readers know by its first bytes. Where the job
        // moved the earlier bytes aside and wrote the new ones under another
        // name first, both moves are recorded instead: readers then find
        // each set of bytes where it lies. They follow a name through one
        // rename only, so a name renamed into once stays as it was. And
        // they hold a file renamed from a name to whatever bytes a later
        // generation records new at that name: a move aside is recorded as
        // such only with the new bytes at the name in the same generation;
        // otherwise the copy set aside is a file of its own.

        for (Entry &entry : listing.entries) {
            const QString hash = entry.hash.toLower();
            if (!entry.previousPath.isEmpty()) {
                const auto before = recorded.constFind(entry.previousPath);
                if (before != recorded.cend() && *before == hash && !renamedInto.contains(entry.previousPath)
                    && (foundRenamed.contains(entry.path)
                        || (!otherFormat.contains(entry.previousPath) && listedNow.contains(entry.previousPath)))) {
                    listing.actions.append(QStringLiteral("verified"));
                    continue;
                }
                entry.previousPath.clear();
            }
            const QString action = actionFor(entry.path, hash);
            // Bytes found at a path whose earlier ones lie under another
            // name since, sealed there, are new at that name, as if this
            // job had placed them.
            const QString from = !entry.placedFrom.isEmpty() ? entry.placedFrom
                                 : keptAside(entry.path)     ? entry.placedEarlier
                                                             : QString();
            if (action == QLatin1String("failed") && !from.isEmpty() && !renamedInto.contains(entry.path)) {
                entry.previousPath = from;
                listing.actions.append(QStringLiteral("original"));
                continue;
            }
            listing.actions.append(action);
        }

        // Other tools take the latest generation's list as the whole list:
        // what it ignored stays ignored, and our own manifests are on it.
        QStringList patterns = state.manifests.isEmpty() ? QStringList() : state.ignorePatterns();
        for (const QString &pattern : ignore + QStringList{QStringLiteral("ascmhl"), QStringLiteral("ascmhl/")})
            if (!patterns.contains(pattern) && !firstUnsealable(pattern))
                patterns.append(pattern);
        listing.ignore = patterns;
    }

    QList<Recorded> recorded;
    QString rootGeneration;
    // A generation of this sealing under its name that its chain does not
    // list yet: the record must stay for the repair.
    bool waitingForChain = false;
    // A record that cannot be written is told under the manifest's name.
    const auto record = [&](const QString &manifest) {
        try {
            writeRecord(rootHistory.folder(), recorded);
        } catch (const SystemError &e) {
            throw SystemError(e.code(), manifest);
        }
    };
    try {
        for (const QString &folder : std::as_const(order)) {
            Listing &listing = listings[folder];
            const MHLHistory history(folder.isEmpty() ? rootPath : rootPath + QLatin1Char('/') + folder);
            const QByteArray text = generationText(listing, algorithm, creator, date);
            const QString id = c4(text);
            const QString rootName = QFileInfo(history.root()).fileName();
            const QString historyFolder = history.folder();

            // The name is recorded before the bytes take it; a name taken
            // meanwhile (another tool writing in the folder) is never
            // replaced: the next free number is recorded and taken instead.
            qint64 sequence = history.nextSequence();
            QString name = generationName(sequence, rootName, date);
            recorded.append({folder, name, id});
            record(historyFolder + QLatin1Char('/') + name);
            reached(SealingStop::afterRecord);

            // The bytes go to a hidden temporary file first and are flushed,
            // so the generation appears whole under its name or not at all.
            // A failure is told under the manifest's name, never the
            // temporary one's.
            QString tempPath;
            try {
                tempPath = FileOps::writeHiddenFile(historyFolder, QStringLiteral(".ravesk-mhl-"), text);
            } catch (const SystemError &e) {
                throw SystemError(e.code(), historyFolder + QLatin1Char('/') + name);
            }
            reached(SealingStop::afterTemporary);
            QString finalPath;
            try {
                finalPath = FileOps::moveToFreeName(tempPath, [&](int attempt) -> QString {
                    if (attempt > 1) {
                        sequence = std::max(history.nextSequence(), sequence + 1);
                        name = generationName(sequence, rootName, date);
                        recorded.last().name = name;
                        record(historyFolder + QLatin1Char('/') + name);
                    }
                    return historyFolder + QLatin1Char('/') + name;
                });
            } catch (const SystemError &e) {
                FileOps::removeQuietly(tempPath);
                throw SystemError(e.code(), historyFolder + QLatin1Char('/') + name);
            } catch (...) {
                FileOps::removeQuietly(tempPath);
                throw;
            }
            waitingForChain = true;
            FileOps::syncFolder(historyFolder);
            reached(SealingStop::afterGeneration);

            // The chain keeps what it recorded and adds the new generation.
            history.writeChain(listing.chain.entries + QList<MHLHistory::ChainEntry>{{sequence, name, id}});
            waitingForChain = false;

            if (folder.isEmpty()) {
                rootGeneration = finalPath;
                continue;
            }
            // The parent's generation references this one.
            const QString parent = children.historyOf(folder);
            const QString fromParent = parent.isEmpty() ? folder : folder.mid(parent.size() + 1);
            listings[parent].references.append({fromParent + QStringLiteral("/ascmhl/") + name, id});
        }
    } catch (const SealingStopped &) {
        throw;
    } catch (...) {
        if (!waitingForChain)
            FileOps::removeQuietly(recordPath(rootHistory.folder()));
        throw;
    }

    FileOps::removeQuietly(recordPath(rootHistory.folder()));
    FileOps::syncFolder(rootHistory.folder());
    madeFolder.made = false;
    return rootGeneration;
}

Repair repairHistory(const QString &root)
{
    Repair repair;
    const MHLHistory history(root);
    // A history is a folder of its own: a link is never followed.
    if (!history.present())
        return repair;
    {
        FolderLock lock(history.folder());
        mendOwnSealing(history.root(), repair);
    }
    // Only emptied by what was removed here; a folder found empty was not
    // left by a sealing of ours.
    if ((!repair.temporariesRemoved.isEmpty() || !repair.generationsRemoved.isEmpty())
        && QDir(history.folder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        repair.folderRemoved = QDir().rmdir(history.folder());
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
    return ChecksumAccumulator::c4Of(digest);
}

void stopSealingForTesting(SealingStop where, int skip)
{
    const std::lock_guard hold(stopMutex);
    stopAt = where;
    stopSkip = skip;
}

} // namespace ravesk::ASCMHL
