// The inventory of a source: which files an offload copies, in which order,
// and under which names on the destinations.

#include "engine/ASCMHL.h"
#include "engine/EngineError.h"
#include "engine/OffloadEngine.h"

#include "engine/CardReading.h"
#include "engine/Renamer.h"
#include "model/ClipBuilder.h"
#include "platform/Clock.h"
#include "platform/SystemError.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace ravesk {

namespace {

bool matchesNative(const char *name, const QList<QByteArray> &patterns)
{
    for (const QByteArray &p : patterns)
        if (::fnmatch(p.constData(), name, 0) == 0)
            return true;
    return false;
}

QList<QByteArray> nativePatterns(const QStringList &patterns)
{
    QList<QByteArray> out;
    out.reserve(patterns.size());
    for (const QString &p : patterns)
        out.append(p.toUtf8());
    return out;
}

// A name as Linux stores it (bytes) read as UTF-8; absent when the bytes
// are not valid UTF-8, since such a name could not be recorded faithfully.
std::optional<QString> strictUtf8(const char *bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString shownPath(const QByteArray &native)
{
    return QString::fromUtf8(native); // invalid bytes appear as U+FFFD
}

std::optional<QDateTime> modificationOf(const struct stat &st)
{
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Whether `name` of `dirFd` is a folder that holds no entry, or one closed
// to this user. Anything else (a file or a link of that name, a folder that
// fails to open or to list on a damaged card) is not: the walk reads it,
// or says why it cannot.
bool holdsNothing(int dirFd, const char *name)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES || errno == EPERM;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool empty = true;
    for (;;) {
        errno = 0;
        const dirent *e = ::readdir(dir);
        if (!e) {
            empty = empty && errno == 0;
            break;
        }
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

struct Walk
{
    QList<QByteArray> ignore;
    QList<QByteArray> ignoreAtRoot;
    // The root is the root of an ext2/3/4 file system, whose own
    // "lost+found" folder is no content of the card while it holds nothing
    // (or is closed to this user, as it is to all but root). Anywhere else
    // (a FAT or exFAT card), and once fsck has put files in it, a folder of
    // that name is the card's like any other.
    bool extRoot = false;
    QStringList &warnings;
    QStringList &errors;
    QList<OffloadEngine::SourceEntry> entries;
    QList<OffloadEngine::SourceFolder> folders;

    void unreadable(const QByteArray &path, int code)
    {
        errors.append(QStringLiteral("Élément illisible dans la source, non copié : ")
                      + shownPath(path) + QStringLiteral(" — ") + systemMessage(code));
    }

    // `dirPath` is the folder's absolute native path; `dirRelative` its path
    // relative to the root ("" for the root).
    void folder(int dirFd, const QByteArray &dirPath, const QString &dirRelative)
    {
        DIR *dir = ::fdopendir(dirFd);
        if (!dir) {
            unreadable(dirPath, errno);
            ::close(dirFd);
            return;
        }
        for (;;) {
            errno = 0;
            const dirent *e = ::readdir(dir);
            if (!e) {
                if (errno != 0)
                    unreadable(dirPath, errno);
                break;
            }
            const char *name = e->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            const QByteArray path = dirPath + '/' + name;
            // Ignored items are left out before anything else is asked of
            // them, folders without being entered.
            if (matchesNative(name, ignore) || (dirRelative.isEmpty() && matchesNative(name, ignoreAtRoot)))
                continue;
            if (dirRelative.isEmpty() && extRoot && std::strcmp(name, "lost+found") == 0
                && holdsNothing(::dirfd(dir), name))
                continue;
            struct stat st;
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                unreadable(path, errno);
                continue;
            }
            const std::optional<QString> text = strictUtf8(name);
            // Items left out are named by their path on the card.
            const auto shownOnCard = [&] {
                const QString shown = text ? *text : shownPath(name);
                return dirRelative.isEmpty() ? shown : dirRelative + QLatin1Char('/') + shown;
            };
            if (S_ISLNK(st.st_mode)) {
                warnings.append(QStringLiteral("Lien symbolique ignoré : ") + shownOnCard());
                continue;
            }
            if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
                // Pipes, sockets, devices: nothing a copy could hold.
                warnings.append(QStringLiteral("Élément spécial ignoré (ni fichier ni dossier) : ") + shownOnCard());
                continue;
            }
            if (!text) {
                errors.append(QStringLiteral("Nom invalide (UTF-8 incorrect), non copié : ")
                              + shownPath(path));
                continue;
            }
            // A character no manifest can hold (a control character) would
            // make the destination's history unreadable: such a name is
            // refused like an invalid one, its character shown as "�".
            if (const std::optional<char32_t> c = ASCMHL::firstUnsealable(*text)) {
                errors.append(QStringLiteral("Nom invalide (caractère de contrôle U+%1), non copié : %2")
                                  .arg(QStringLiteral("%1").arg(uint(*c), 4, 16, QLatin1Char('0')).toUpper(),
                                       ASCMHL::shownName(shownOnCard())));
                continue;
            }
            const QString relative = dirRelative.isEmpty() ? *text : dirRelative + QLatin1Char('/') + *text;
            if (S_ISDIR(st.st_mode)) {
                const int fd = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0) {
                    unreadable(path, errno);
                    continue;
                }
                folders.append({relative, modificationOf(st)});
                folder(fd, path, relative);
                continue;
            }
            OffloadEngine::SourceEntry entry;
            entry.url = QString::fromUtf8(path);
            entry.relative = relative;
            entry.destRelative = relative;
            entry.size = qint64(st.st_size);
            entry.modified = modificationOf(st);
            entries.append(entry);
        }
        ::closedir(dir);
    }
};

} // namespace

bool OffloadEngine::matches(const QString &name, const QStringList &patterns)
{
    return matchesNative(name.toUtf8().constData(), nativePatterns(patterns));
}

std::optional<QString> OffloadEngine::relative(const QString &path, const QString &root)
{
    const QString p = QDir::cleanPath(path);
    const QString r = QDir::cleanPath(root);
    if (p == r)
        return QString();
    const QString prefix = r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/');
    if (!p.startsWith(prefix))
        return std::nullopt;
    QString rest = p.mid(prefix.size());
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    return rest;
}

QList<OffloadEngine::SourceEntry> OffloadEngine::scan(const OffloadRequest &request,
                                                      QStringList &warnings, QStringList &errors,
                                                      QList<SourceFolder> *folders)
{
    const QString root = QDir::cleanPath(request.sourceRoot);
    const QByteArray nativeRoot = QFile::encodeName(root);
    struct stat st;
    // The system's reason goes with the failure: a card that went away and
    // one that cannot be read are not mended the same way.
    if (::stat(nativeRoot.constData(), &st) != 0) {
        const int code = errno;
        throw EngineError::source(root + (code == ENOENT ? QStringLiteral(" introuvable")
                                                         : QStringLiteral(" illisible — ") + systemMessage(code)));
    }
    if (!S_ISDIR(st.st_mode))
        throw EngineError::source(root + QStringLiteral(" introuvable — ") + systemMessage(ENOTDIR));
    const int fd = ::open(nativeRoot.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw EngineError::source(root + QStringLiteral(" illisible — ") + systemMessage(errno));

    struct stat parent;
    const bool fileSystemRoot = ::stat(QFile::encodeName(root + QStringLiteral("/..")).constData(), &parent) != 0
                                || parent.st_dev != st.st_dev || parent.st_ino == st.st_ino;
    constexpr decltype(statfs::f_type) extMagic = 0xEF53; // ext2, ext3 and ext4 alike
    struct statfs fs {};
    const bool extRoot = fileSystemRoot && ::fstatfs(fd, &fs) == 0 && fs.f_type == extMagic;
    Walk walk{nativePatterns(request.ignore), nativePatterns(request.ignoreAtRoot), extRoot, warnings, errors, {}};
    walk.folder(fd, nativeRoot == "/" ? QByteArray() : nativeRoot, QString());
    QList<SourceEntry> entries = std::move(walk.entries);
    if (request.only)
        entries.removeIf([&request](const SourceEntry &e) { return !request.only->contains(e.relative); });
    if (folders) {
        // The root first, then every folder below it, parents before their
        // children.
        *folders = {SourceFolder{QString(), modificationOf(st)}};
        *folders += walk.folders;
    }

    // The file browser's order: case ignored, digits by value (A2 before A10).
    QCollator collator(QLocale(QLocale::French, QLocale::France));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(), [&](const SourceEntry &a, const SourceEntry &b) {
        return collator.compare(a.relative, b.relative) < 0;
    });

    const bool renaming = Renamer::renames(request.renameTemplate);
    const QDateTime now = clock().now();
    int counter = 0;
    QSet<QString> used;
    for (SourceEntry &e : entries) {
        e.destRelative = e.relative;
        if (renaming) {
            const qsizetype dot = e.relative.lastIndexOf(QLatin1Char('.'));
            const qsizetype slash = e.relative.lastIndexOf(QLatin1Char('/'));
            const QString ext = dot > slash ? e.relative.mid(dot + 1).toLower() : QString();
            if (!ext.isEmpty() && ClipBuilder::mediaExtensions().contains(ext)) {
                ++counter;
                const QString candidate = Renamer::destination(e.relative, request.renameTemplate,
                                                               request.roll, request.camera,
                                                               counter, now);
                if (!used.contains(candidate))
                    e.destRelative = candidate;
            }
        }
        used.insert(e.destRelative);
    }
    return entries;
}

QStringList OffloadEngine::changedOnCard(const OffloadRequest &request)
{
    // Secured or not: a record's copies, wherever they lie, hold the bytes
    // the card had when it was read. Another card at the card's place
    // changes nothing of the record.
    const QList<CardReading::Listed> now = CardReading::recordedPaths(request.sourceRoot, request.skip);
    if (request.takesUpCard && CardReading::of(request.skip, now).anotherCard)
        return {};
    QHash<QString, const CardReading::Listed *> there;
    for (const CardReading::Listed &f : now)
        there.insert(f.path, &f);
    QStringList out;
    for (const OffloadedFile &f : request.skip) {
        const QString relative = CardReading::pathOnCard(f);
        const CardReading::Listed *l = there.value(relative);
        if (f.hash.isEmpty() || !l)
            continue;
        if (CardReading::changedSince(f, l->size, l->modified) && !out.contains(relative))
            out.append(relative);
    }
    return out;
}

} // namespace ravesk
