#include "engine/MHLVerifier.h"

#include "engine/EngineError.h"
#include "engine/FileHasher.h"
#include "engine/MHLParser.h"
#include "engine/OffloadEngine.h"
#include "model/Enums.h"
#include "model/Poste.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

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

// A manifest path that names something outside the root by itself: absolute,
// or climbing with "..".
bool leavesRootByName(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')))
        return true;
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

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
    const QDir mhlDir(rootPath + QStringLiteral("/ascmhl"));
    QStringList generations;
    const QStringList names = mhlDir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &name : names) {
        if (name.endsWith(QLatin1String(".mhl")))
            generations.append(name);
    }
    if (generations.isEmpty())
        throw EngineError::source(QStringLiteral("aucun dossier ascmhl avec des .mhl dans ")
                                  + rootPath);
    std::sort(generations.begin(), generations.end());

    MHLCheckResult result;
    result.generations = int(generations.size());

    // Later generations (by name) and later elements win; a path once
    // verifiable stays verifiable.
    QMap<QString, Expected> expected;
    QSet<QString> unsupported;
    for (const QString &name : std::as_const(generations)) {
        // Only a regular file is read: a FIFO or a device named like a
        // generation would block the check or never end.
        const int fd = ::open(QFile::encodeName(mhlDir.filePath(name)).constData(),
                              O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        QFile file;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
            || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            continue;
        }
        for (const MHLParser::Item &item : MHLParser::parse(&file)) {
            if (const auto algorithm = enumFromRaw<HashAlgorithm>(item.algorithm)) {
                expected.insert(item.path, {*algorithm, item.hash});
                unsupported.remove(item.path);
            } else if (!expected.contains(item.path)) {
                unsupported.insert(item.path);
            }
        }
    }
    result.unsupported = int(unsupported.size());
    result.total = int(expected.size());

    const QString canonicalRoot = QFileInfo(rootPath).canonicalFilePath();
    QSet<QString> algorithmsUsed;
    int index = 0;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it, ++index) {
        const QString &path = it.key();
        if (stop && stop->load())
            throw EngineError::cancelled();
        if (progress)
            progress(index, result.total, path);
        algorithmsUsed.insert(displayName(it->algorithm));

        QString resolved;
        const Target target = leavesRootByName(path)
                                  ? Target::missing
                                  : resolve(canonicalRoot, rootPath + QLatin1Char('/') + path,
                                            &resolved);
        if (target == Target::missing) {
            result.missing.append(path);
            continue;
        }
        // A FIFO or a device would block or never end: only regular files
        // are read, anything else is unreadable.
        if (target == Target::other) {
            result.mismatched.append(path + QStringLiteral(" (illisible)"));
            continue;
        }
        try {
            if (FileHasher::hash(resolved, it->algorithm, bufferSize) == it->hash)
                ++result.ok;
            else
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
