/*
 * Keeps the folder shown, its sorted entries and the places, and runs the disk questions behind
 * them. open() normalises a path and leads to reload(), which empties the table, announces the
 * wait and hands read() to DiskReading; the answer or the timeout fills the table again.
 * refreshPlaces() publishes the places first and adds free space as answers come. check() and
 * makeFolder() pass their results to a callback and leave the model's state alone. Work sent to a
 * lane uses copied values, and the members change in the answer callbacks.
 */
#include "app/PickPanelModel.h"

#include "model/Fmt.h"
#include "model/Pick.h"
#include "platform/DiskReading.h"
#include "platform/MountTable.h"
#include "platform/VolumeBackend.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ravesk {

namespace {

// Makes typed text absolute without touching a disk. "~/Docs" and "Docs" both become the Docs
// folder in the home folder, and empty text becomes the home folder itself. Only "~" alone or
// before a slash is expanded; "~bob" is taken as an ordinary relative name.
QString cleanAbsolute(const QString &path)
{
    QString p = path.trimmed();
    if (p == QStringLiteral("~") || p.startsWith(QStringLiteral("~/")))
        p = QDir::homePath() + p.mid(1);
    if (!QDir::isAbsolutePath(p))
        p = QDir::homePath() + QLatin1Char('/') + p;
    return QDir::cleanPath(p);
}

// The folders other file systems are mounted on, from the kernel's table in
// memory.
QSet<QString> mountPoints()
{
    QSet<QString> out;
    for (const MountEntry &e : MountTable::read())
        out.insert(e.mountPoint);
    return out;
}

} // namespace

PickPanelModel::PickPanelModel(Mode mode, const QStringList &extensions, QObject *parent)
    : QAbstractTableModel(parent), m_mode(mode)
{
    for (const QString &e : extensions) {
        // Normalises to lower case without a dot, so ".PDF" becomes "pdf"; the suffix tests
        // elsewhere compare with that form. An empty extension, or a lone dot, is dropped.
        const QString bare = (e.startsWith(QLatin1Char('.')) ? e.mid(1) : e).toLower();
        if (!bare.isEmpty())
            m_extensions.append(bare);
    }
    // The format's other extensions are listed too (a CDL picker shows .ccc).
    QStringList all;
    // Reads the patterns back out of the filter text: "Fichier CDL (*.cdl *.ccc)" yields "cdl" and
    // "ccc". Patterns not starting with "*." are ignored and repeats are kept once. Order matters,
    // as withExtension() adds the first one.
    for (const QString &filter : Pick::nameFilters(m_extensions)) {
        const qsizetype open = filter.indexOf(QLatin1Char('('));
        for (const QString &pattern :
             filter.mid(open + 1).chopped(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (pattern.startsWith(QStringLiteral("*.")) && !all.contains(pattern.mid(2)))
                all.append(pattern.mid(2));
    }
    // With no extension given the list must stay empty, since read() takes that to mean every
    // file.
    if (!m_extensions.isEmpty())
        m_extensions = all;
}

QString PickPanelModel::pathOf(int row) const
{
    if (row < 0 || row >= m_entries.size())
        return {};
    return joined(m_folder, m_entries.at(row).name);
}

QString PickPanelModel::joined(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// The signal goes out only for a different folder, but the entries are read again in either case,
// so opening the same path refreshes it. It precedes reload(), so the new path shows before the
// waiting text.
void PickPanelModel::open(const QString &path)
{
    const QString folder = cleanAbsolute(path);
    if (folder != m_folder) {
        m_folder = folder;
        Q_EMIT folderChanged();
    }
    reload();
}

void PickPanelModel::openParent()
{
    if (m_folder == QStringLiteral("/"))
        return;
    // path() only cuts the text, "/a/b" to "/a", so no disk is asked here.
    open(QFileInfo(m_folder).path());
}

void PickPanelModel::reload()
{
    // Each request gets its own number. If "/a" is asked as 5 and "/b" as 6, the answer carrying 5
    // no longer matches the member. This also tells apart two reads of the same folder, which
    // comparing paths would not.
    const quint64 generation = ++m_generation;
    beginResetModel();
    m_entries.clear();
    m_listing = Listing::reading;
    endResetModel();
    Q_EMIT listingChanged();
    // The worker gets copies instead of this, so it never reads members that the main thread may
    // be changing.
    const QString folder = m_folder;
    const Mode mode = m_mode;
    const QStringList extensions = m_extensions;
    DiskReading::runAt<Read>(
        this, folder, [folder, mode, extensions] { return read(folder, mode, extensions); },
        [this, generation](Read found) {
            // Only the folder shown now: an answer for one left is dropped.
            if (generation != m_generation)
                return;
            beginResetModel();
            m_listing = found.listing;
            m_entries = std::move(found.entries);
            endResetModel();
            Q_EMIT listingChanged();
        },
        m_timeoutMs, [] { return Read{Listing::notAnswering, {}}; });
}

QString PickPanelModel::listingText() const
{
    switch (m_listing) {
    case Listing::reading: return QStringLiteral("…");
    case Listing::notAnswering: return QStringLiteral("Le disque ") + DiskReading::notAnswering();
    case Listing::missing: return QStringLiteral("Dossier introuvable");
    case Listing::answered: break;
    }
    if (!m_entries.isEmpty())
        return {};
    return m_mode == Mode::folder ? QStringLiteral("Aucun dossier") : QStringLiteral("Dossier vide");
}

// Touches no member, so it can run on a lane. Any failure to open the folder, a refused permission
// included, is reported as missing.
PickPanelModel::Read PickPanelModel::read(const QString &folder, Mode mode, const QStringList &extensions)
{
    Read out;
    const QByteArray encoded = QFile::encodeName(folder);
    // O_DIRECTORY makes the open fail on a plain file, and O_CLOEXEC keeps the descriptor out of
    // programs started meanwhile.
    const int dirFd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        out.listing = Listing::missing;
        return out;
    }
    // On success the stream owns dirFd, and closedir() below closes both. Only on failure must the
    // descriptor be closed by hand.
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        out.listing = Listing::missing;
        return out;
    }
    const QSet<QString> mounted = mountPoints();
    // Joining an empty name gives the folder with one trailing slash: "/mnt" becomes "/mnt/",
    // while "/" stays as it is. Adding a name then matches the mount table's form.
    const QString prefix = joined(folder, QString());
    while (const dirent *d = ::readdir(dir)) {
        const QString name = QFile::decodeName(d->d_name);
        // This also drops the "." and ".." entries that readdir() returns.
        if (name.startsWith(QLatin1Char('.')))
            continue;
        Entry e;
        e.name = name;
        if (mounted.contains(prefix + name)) {
            // Another disk: a folder, and asked nothing here (it may not
            // answer, and would hold this disk's lane with it).
            e.folder = true;
        } else {
            struct stat st {};
            // Flags of 0 follow links, so a link to a folder is listed as a folder.
            if (::fstatat(dirFd, d->d_name, &st, 0) != 0)
                continue; // a link to nothing
            e.folder = S_ISDIR(st.st_mode);
            e.size = st.st_size;
            e.modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
        }
        if (!e.folder) {
            if (mode == Mode::folder)
                continue;
            if (!extensions.isEmpty() && !extensions.contains(QFileInfo(name).suffix().toLower()))
                continue;
        }
        out.entries.append(e);
    }
    ::closedir(dir);
    QCollator collator{QLocale(QLocale::French, QLocale::France)};
    // Digits compare as numbers: "Plan 2" comes before "Plan 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(out.entries.begin(), out.entries.end(), [&collator](const Entry &a, const Entry &b) {
        if (a.folder != b.folder)
            return a.folder;
        const int c = collator.compare(a.name, b.name);
        // Names differing only in case can compare equal, so the plain comparison settles them and
        // the order does not depend on readdir().
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return out;
}

void PickPanelModel::refreshPlaces()
{
    QList<Place> places;
    places.append({QStringLiteral("Dossier personnel"), QDir::homePath(), std::nullopt, false, true});
    const QString home = QDir::homePath();
    for (const MountedVolume &v : MountTable::volumes(MountTable::read(), home)) {
        // The root and the home folder have their own places, so they are left out here to avoid
        // listing them twice.
        if (!v.browsable || v.isRoot || v.mountPoint == home)
            continue;
        places.append({v.name, v.mountPoint, std::nullopt, false, true});
    }
    places.append({QStringLiteral("Système"), QStringLiteral("/"), std::nullopt, false, true});
    // The places are published before any disk is asked, so the list appears at once and each
    // answer fills in one figure. The loop below walks the local list, which the answers do not
    // change.
    m_places = places;
    Q_EMIT placesChanged();
    for (const Place &p : std::as_const(places)) {
        const QString path = p.path;
        using Room = std::pair<std::optional<qint64>, bool>;
        DiskReading::runAt<Room>(
            this, path,
            [path]() -> Room {
                struct statvfs s {};
                // A refusal is still an answer: the place is marked as read with no figure, and
                // placeText() shows its name alone.
                if (::statvfs(QFile::encodeName(path).constData(), &s) != 0)
                    return {std::nullopt, true};
                // Blocks open to ordinary users times the fragment size: 262144 × 4096 gives
                // 1073741824 bytes. Both are widened first so that the product is computed in 64
                // bits.
                return {qint64(s.f_bavail) * qint64(s.f_frsize), true};
            },
            [this, path](Room room) {
                // The place is found by path, not by position, because the list may have been
                // rebuilt since. An answer for a place no longer there changes nothing.
                for (Place &p : m_places)
                    if (p.path == path) {
                        p.read = true;
                        p.free = room.first;
                        p.answered = room.second;
                    }
                Q_EMIT placesChanged();
            },
            m_timeoutMs, []() -> Room { return {std::nullopt, false}; });
    }
}

QString PickPanelModel::placeText(const Place &place)
{
    QString room;
    // Silence is tested first, because a timeout also marks the place as read.
    if (!place.answered)
        room = DiskReading::notAnswering();
    else if (!place.read)
        room = QStringLiteral("…");
    else if (place.free)
        room = Fmt::byteCount(*place.free) + QStringLiteral(" libres");
    return room.isEmpty() ? place.name : place.name + QStringLiteral(" — ") + room;
}

void PickPanelModel::check(const QString &path, std::function<void(Verdict)> done)
{
    const QString target = cleanAbsolute(path);
    const Mode mode = m_mode;
    // Asked on the lane of the folder that holds it: a folder not made yet
    // lies on its parent's disk.
    DiskReading::runAt<Verdict>(
        this, target,
        [target, mode] {
            const QFileInfo info(target);
            // The folder test comes first, since exists() is true for folders too. For "/d/a.pdf":
            // a folder of that name gives notAFolder, no "/d" gives missing, a file gives exists,
            // anything else fine.
            if (mode == Mode::save) {
                if (info.isDir())
                    return Verdict::notAFolder;
                if (!QFileInfo(info.path()).isDir())
                    return Verdict::missing;
                return info.exists() ? Verdict::exists : Verdict::fine;
            }
            if (info.isDir())
                return Verdict::fine;
            if (info.exists())
                return Verdict::notAFolder;
            // Missing means that mkdir() has a parent to work in; parentMissing means that it does
            // not.
            return QFileInfo(info.path()).isDir() ? Verdict::missing : Verdict::parentMissing;
        },
        std::move(done), m_timeoutMs, [] { return Verdict::notAnswering; });
}

// mkdir() makes the last level only and fails if the parent is absent. The two flags keep a
// refusal, {false, true}, apart from a timeout, {false, false}, which does not tell whether the
// folder was made.
void PickPanelModel::makeFolder(const QString &path, std::function<void(bool, bool)> done)
{
    const QString target = cleanAbsolute(path);
    using Made = std::pair<bool, bool>;
    DiskReading::runAt<Made>(
        this, target, [target]() -> Made { return {QDir().mkdir(target), true}; },
        [done = std::move(done)](Made made) { done(made.first, made.second); }, m_timeoutMs,
        []() -> Made { return {false, false}; });
}

QString PickPanelModel::withExtension(const QString &name) const
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || m_extensions.isEmpty())
        return trimmed;
    // Any listed extension is accepted in any case, so "Rapport.PDF" is kept. "Rapport.v2" has the
    // suffix "v2" and becomes "Rapport.v2.pdf" for a pdf save.
    if (m_extensions.contains(QFileInfo(trimmed).suffix().toLower()))
        return trimmed;
    return trimmed + QLatin1Char('.') + m_extensions.first();
}

QString PickPanelModel::filterText() const
{
    if (m_mode == Mode::folder)
        return {};
    return Pick::nameFilters(m_extensions).first();
}

int PickPanelModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children; a tree view asks this for each of them.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int PickPanelModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant PickPanelModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &e = m_entries.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case 0: return e.name;
        case 1: return e.folder ? QString() : Fmt::byteCount(e.size);
        case 2:
            return e.folder ? QStringLiteral("Dossier")
                            : QStringLiteral("Fichier ") + QFileInfo(e.name).suffix().toUpper();
        // Mount points were never asked for a date, so theirs is invalid and the cell stays empty.
        case 3: return e.modified.isValid() ? QLocale().toString(e.modified, QLocale::ShortFormat) : QString();
        default: break;
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() == 1)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant PickPanelModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The number of titles must agree with columnCount() and the bound below, and the panel sets
    // resize modes by these positions.
    static const char *const titles[] = {"Nom", "Taille", "Type", "Modifié le"};
    return section >= 0 && section < 4 ? QString::fromUtf8(titles[section]) : QVariant();
}

} // namespace ravesk
