#include "engine/MHLVerifier.h"

#include "engine/EngineError.h"
#include "engine/FileHasher.h"
#include "engine/MHLParser.h"
#include "engine/OffloadEngine.h"
#include "model/Enums.h"
#include "model/Poste.h"
#include "platform/DirectReadAhead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravesk::MHLVerifier {

namespace {

struct Expected
{
    HashAlgorithm algorithm;
    QString hash;
};

// A manifest path as a relative path of the folder: empty and "."
// components dropped ("A/./one.txt" and "A//one.txt" name "A/one.txt").
// None when it names nothing or leaves the folder by itself (absolute, or
// climbing with ".."): such a path is never read.
std::optional<QString> normalised(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return std::nullopt;
    return parts.join(QLatin1Char('/'));
}

// The ".mhl" names of a history folder, in ascending order.
QStringList generationNames(const QDir &folder)
{
    QStringList generations;
    const QStringList names = folder.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &name : names) {
        if (name.endsWith(QLatin1String(".mhl")))
            generations.append(name);
    }
    std::sort(generations.begin(), generations.end());
    return generations;
}

// What the histories of a folder expect, its own and the child histories
// they reference.
struct Histories
{
    QString rootPath;
    QMap<QString, Expected> expected;
    QSet<QString> unsupported;
    QSet<QString> read; // the folders whose history was read, relative ("" for the root)
    int generations = 0;
    QStringList errors;

    // Reads the history of the folder at `prefix` (relative to the root,
    // "" or ending with "/"), then the children it references, whose
    // checksums then stand for the files under them.
    void readHistory(const QString &prefix, const QStringList &names)
    {
        read.insert(prefix);
        generations += int(names.size());
        const QDir mhlDir(rootPath + QLatin1Char('/') + prefix + QStringLiteral("ascmhl"));
        QStringList children;
        for (const QString &name : names) {
            const QString manifest = prefix + QStringLiteral("ascmhl/") + name;
            // Only a regular file is read: a FIFO or a device named like a
            // generation would block the check or never end.
            const int fd = ::open(QFile::encodeName(mhlDir.filePath(name)).constData(),
                                  O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            struct stat st {};
            QFile file;
            if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
                || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
                if (fd >= 0)
                    ::close(fd);
                errors.append(QStringLiteral("Manifeste illisible : %1").arg(manifest));
                continue;
            }
            const MHLParser::Document document = MHLParser::read(&file);
            if (document.fault)
                errors.append(QStringLiteral("Manifeste illisible : %1 (%2)").arg(manifest, *document.fault));
            for (const MHLParser::Item &item : document.items) {
                const std::optional<QString> relative = normalised(item.path);
                if (!relative) {
                    errors.append(QStringLiteral("Chemin refusé dans %1 : « %2 » sort du dossier")
                                      .arg(manifest, item.path));
                    continue;
                }
                const QString path = prefix + *relative;
                if (const auto algorithm = enumFromRaw<HashAlgorithm>(item.algorithm)) {
                    expected.insert(path, {*algorithm, item.hash});
                    unsupported.remove(path);
                } else if (!expected.contains(path)) {
                    unsupported.insert(path);
                }
            }
            for (const QString &reference : document.references) {
                // "<child>/ascmhl/<generation>.mhl": the child is the folder
                // that holds that history.
                const std::optional<QString> relative = normalised(reference);
                const QStringList parts = relative ? relative->split(QLatin1Char('/')) : QStringList();
                if (parts.size() < 3 || parts[parts.size() - 2] != QLatin1String("ascmhl")) {
                    errors.append(QStringLiteral("Référence refusée dans %1 : « %2 »").arg(manifest, reference));
                    continue;
                }
                const QString child = prefix + parts.mid(0, parts.size() - 2).join(QLatin1Char('/')) + QLatin1Char('/');
                if (!children.contains(child))
                    children.append(child);
            }
        }
        children.sort();
        for (const QString &child : std::as_const(children)) {
            if (read.contains(child))
                continue;
            const QStringList childNames = generationNames(QDir(rootPath + QLatin1Char('/') + child + QStringLiteral("ascmhl")));
            if (childNames.isEmpty()) {
                errors.append(QStringLiteral("Historique référencé introuvable : %1ascmhl").arg(child));
                continue;
            }
            readHistory(child, childNames);
        }
    }
};

enum class Target { missing, regular, other };

// Where a listed path leads, links followed; what resolves outside the root
// (through a link) is treated as absent, so it is never read.
Target resolve(const QString &canonicalRoot, const QString &location, QString *resolved)
{
    const QString canonical = QFileInfo(location).canonicalFilePath();
    if (canonical.isEmpty())
        return Target::missing;
    if (canonical != canonicalRoot && !canonical.startsWith(canonicalRoot + QLatin1Char('/'))
        && canonicalRoot != QLatin1String("/"))
        return Target::missing;
    struct stat st {};
    if (::stat(QFile::encodeName(canonical).constData(), &st) != 0)
        return Target::other;
    *resolved = canonical;
    return S_ISREG(st.st_mode) ? Target::regular : Target::other;
}

// Depth-first walk of the root, hidden items included, links neither
// reported nor followed.
void walk(const QString &root, const QString &folder, const QStringList &ignore,
          const QSet<QString> &known, QStringList &extra)
{
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        if (name == QLatin1String("ascmhl") || OffloadEngine::matches(name, ignore))
            continue;
        const QString path =
            (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + name;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            const auto relative = OffloadEngine::relative(path, root);
            if (relative && !known.contains(*relative))
                extra.append(*relative);
        } else if (S_ISDIR(st.st_mode)) {
            walk(root, path, ignore, known, extra);
        }
    }
}

} // namespace

MHLCheckResult verify(const QString &root, std::size_t bufferSize, const Progress &progress,
                      const std::atomic<bool> *stop)
{
    const QString rootPath = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QStringList generations = generationNames(QDir(rootPath + QStringLiteral("/ascmhl")));
    if (generations.isEmpty())
        throw EngineError::source(QStringLiteral("aucun dossier ascmhl avec des .mhl dans ")
                                  + rootPath);

    // Later generations (by name) and later elements win; a path once
    // verifiable stays verifiable; a child history wins over its parent.
    Histories histories;
    histories.rootPath = rootPath;
    histories.readHistory(QString(), generations);
    const QMap<QString, Expected> &expected = histories.expected;
    const QSet<QString> &unsupported = histories.unsupported;

    MHLCheckResult result;
    result.generations = histories.generations;
    result.errors = histories.errors;
    result.unsupported = int(unsupported.size());
    result.total = int(expected.size());

    const QString canonicalRoot = QFileInfo(rootPath).canonicalFilePath();
    QSet<QString> algorithmsUsed;

    // The listed files are hashed in the order of their paths, each read
    // from the device while the one before it is hashed: where a path leads
    // is found a few files ahead, and the regular files among them queued
    // on the reader.
    struct Planned
    {
        Target target = Target::missing;
        QString resolved;
    };
    const QList<QString> paths = expected.keys();
    std::vector<Planned> plan(std::size_t(paths.size()));
    DirectReadAhead reader(bufferSize);
    int planned = 0;
    const auto planUpTo = [&](int end) {
        for (; planned < std::min(end, int(paths.size())); ++planned) {
            Planned &p = plan[std::size_t(planned)];
            p.target = resolve(canonicalRoot, rootPath + QLatin1Char('/') + paths.at(planned), &p.resolved);
            if (p.target == Target::regular)
                reader.add(p.resolved);
        }
    };
    constexpr int filesAhead = 16;

    for (int index = 0; index < int(paths.size()); ++index) {
        const QString &path = paths.at(index);
        const Expected &wanted = expected.find(path).value();
        if (stop && stop->load())
            throw EngineError::cancelled();
        if (progress)
            progress(index, result.total, path);
        algorithmsUsed.insert(displayName(wanted.algorithm));

        planUpTo(index + 1 + filesAhead);
        const Planned &p = plan[std::size_t(index)];
        if (p.target == Target::missing) {
            result.missing.append(path);
            continue;
        }
        // A FIFO or a device would block or never end: only regular files
        // are read, anything else is unreadable.
        if (p.target == Target::other) {
            result.mismatched.append(path + QStringLiteral(" (illisible)"));
            continue;
        }
        try {
            reader.nextFile();
            if (FileHasher::hash(reader, wanted.algorithm, bufferSize) == wanted.hash) {
                ++result.ok;
                result.matched.insert(path, wanted.hash.toLower());
            } else
                result.mismatched.append(path);
        } catch (const std::exception &) {
            result.mismatched.append(path + QStringLiteral(" (illisible)"));
        }
    }
    QStringList used(algorithmsUsed.begin(), algorithmsUsed.end());
    used.sort();
    result.algorithmUsed = used.join(QStringLiteral(", "));

    QSet<QString> known(unsupported);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        known.insert(it.key());
    walk(rootPath, rootPath, Poste::ignorePatterns(), known, result.extra);

    if (progress)
        progress(result.total, result.total, QString());
    return result;
}

} // namespace ravesk::MHLVerifier
