#include "engine/MHLVerifier.h"

#include "engine/EngineError.h"
#include "engine/FileHasher.h"
#include "engine/HashFormat.h"
#include "engine/IgnoreSpec.h"
#include "engine/MHLHistory.h"
#include "engine/MHLParser.h"
#include "engine/OffloadEngine.h"
#include "model/Enums.h"
#include "model/Poste.h"
#include "platform/DirectReadAhead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QScopeGuard>
#include <QSet>

#include <QElapsedTimer>

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravesk::MHLVerifier {

namespace {

struct Expected
{
    HashFormat format;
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

// What the walk of the root found: its regular files and the folders that
// hold a history of their own, relative to the root, in walk order.
struct Tree
{
    QStringList files;
    QStringList histories;
    QStringList stationIgnored; // regular files the station's patterns leave out
};

// The regular files under `folder` (links neither counted nor followed), for
// the count of what the station's patterns leave out.
void filesBelow(const QString &folder, const QString &relative, QStringList &out)
{
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode))
            out.append(relative + QLatin1Char('/') + name);
        else if (S_ISDIR(st.st_mode) && name != MHLHistory::folderName)
            filesBelow(path, relative + QLatin1Char('/') + name, out);
    }
}

// Depth-first walk of the root, hidden items included, links neither
// reported nor followed. What the station ignores (by name), what the
// root's history ignores (by path) and every "ascmhl" folder are left out,
// ignored folders without being entered.
void walk(const QString &folder, const QString &relative, const QStringList &station, const IgnoreSpec &history,
          Tree &tree)
{
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        // The root's own history is not content; a history deeper down is
        // read as one, and its files are content like any other.
        if (name == MHLHistory::folderName) {
            if (relative.isEmpty())
                continue;
            if (MHLHistory(folder).present())
                tree.histories.append(relative);
        }
        const QString path = (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + name;
        const QString inside = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        struct stat st {};
        if (OffloadEngine::matches(name, station)) {
            // Left out, but counted, unless the history ignores it too.
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
                continue;
            if (S_ISREG(st.st_mode) && !history.ignores(inside))
                tree.stationIgnored.append(inside);
            else if (S_ISDIR(st.st_mode) && !history.ignores(inside, true)) {
                QStringList below;
                filesBelow(path, inside, below);
                for (const QString &file : std::as_const(below))
                    if (!history.ignores(file))
                        tree.stationIgnored.append(file);
            }
            continue;
        }
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            if (!history.ignores(inside))
                tree.files.append(inside);
        } else if (S_ISDIR(st.st_mode)) {
            if (!history.ignores(inside, true))
                walk(path, inside, station, history, tree);
        }
    }
}

// What the histories of a folder expect: its own and those of the folders
// below that hold one.
struct Histories
{
    QMap<QString, Expected> expected;
    QSet<QString> listed; // every path a history lists, history files aside
    // Paths a generation records as renamed since (its "previousPath"): the
    // file is expected under its new name, not at the old one any more.
    QSet<QString> renamed;
    QSet<QString> folders;     // the folders a history records (<directoryhash>)
    QSet<QString> renamedHere; // by the generation being read
    QSet<QString> listedHere;
    QSet<QString> present; // the folders whose history was read ("" for the root)
    QHash<QString, QString> identifiers; // "<folder/>ascmhl/<name>" -> C4 of its bytes
    int generations = 0;
    QStringList errors;

    struct Referenced
    {
        QString manifest; // the generation that references
        QString child;    // the child's folder, "" never
        QString path;     // "<child>/ascmhl/<name>", as the root sees it
        QString c4;
    };
    QList<Referenced> references;

    // By "<prefix><path>" and format: the first value a history recorded,
    // from the generations read so far; and what the one being read records.
    QHash<QPair<QString, QString>, QString> firstValues;
    QHash<QPair<QString, QString>, QString> thisGeneration;
    QSet<QString> changed; // "<prefix><path>" recorded with two values

    // A path renamed into by this generation, with the value its bytes had
    // under their earlier name (or this one, when they had none): from
    // now on that path names those bytes, whatever it named before.
    QHash<QPair<QString, QString>, QString> renamedValues;
    // Paths renamed into once: readers follow a name through one rename
    // only, so a second one is a change like any other.
    QSet<QString> renamedInto;

    void noteValue(const QString &prefix, const QString &shown, const MHLParser::Item &item)
    {
        const std::optional<QString> relative = normalised(item.path);
        if (!relative)
            return;
        const QString path = prefix + *relative;
        const QPair<QString, QString> key{path, item.algorithm};
        // One generation that records a path with two values vouches for
        // neither: which one a reader takes is a matter of its reading order.
        const auto already = thisGeneration.constFind(key);
        if (already != thisGeneration.cend() && *already != item.hash) {
            if (!changed.contains(path)) {
                changed.insert(path);
                errors.append(QStringLiteral("Deux empreintes pour un même fichier : %1 (%2)").arg(path, shown));
            }
            return;
        }
        thisGeneration.insert(key, item.hash);
        // A file recorded as renamed is the one its earlier name knew: its
        // first value is that name's.
        const std::optional<QString> before =
            item.previousPath.isEmpty() ? std::nullopt : normalised(item.previousPath);
        if (before && !renamedInto.contains(path)) {
            const QPair<QString, QString> earlier{prefix + *before, item.algorithm};
            const QString value = firstValues.value(earlier, thisGeneration.value(earlier, item.hash));
            renamedValues.insert(key, value);
            if (value == item.hash)
                return;
        } else {
            const auto first = firstValues.constFind(key);
            if (first == firstValues.cend() || *first == item.hash)
                return;
        }
        if (!changed.contains(path)) {
            changed.insert(path);
            errors.append(QStringLiteral("Empreinte changée d'une génération à l'autre : %1 (%2)").arg(path, shown));
        }
    }

    // Once a generation is read: its values become the earlier ones.
    void endGeneration()
    {
        for (auto it = thisGeneration.cbegin(); it != thisGeneration.cend(); ++it)
            if (!firstValues.contains(it.key()))
                firstValues.insert(it.key(), it.value());
        for (auto it = renamedValues.cbegin(); it != renamedValues.cend(); ++it) {
            firstValues.insert(it.key(), it.value());
            renamedInto.insert(it.key().first);
        }
        thisGeneration.clear();
        renamedValues.clear();
    }

    // Reads one history: the folder at `prefix` ("" or ending with "/").
    // Later generations win; the histories are read from the root down, so
    // a child history wins over its parent for its own files.
    void read(const QString &prefix, const MHLHistory::State &state)
    {
        present.insert(prefix);
        generations += int(state.manifests.size());
        errors += state.problems;
        for (const MHLHistory::Manifest &manifest : state.manifests) {
            const QString shown = prefix + MHLHistory::folderName + QLatin1Char('/') + manifest.generation.name;
            identifiers.insert(shown, manifest.c4);
            if (!manifest.document)
                continue;
            for (const QString &folder : manifest.document->folders)
                if (const std::optional<QString> relative = normalised(folder))
                    folders.insert(prefix + *relative);
            // A checksum that a later generation of the same history
            // records otherwise (a new value, or a failed check) is a file
            // that changed since it was first sealed: the history no longer
            // vouches for one set of bytes, whatever the latest value says.
            for (const MHLParser::Item &item : manifest.document->failed)
                noteValue(prefix, shown, item);
            for (const MHLParser::Item &item : manifest.document->items) {
                noteValue(prefix, shown, item);
                const std::optional<QString> relative = normalised(item.path);
                if (!relative) {
                    errors.append(QStringLiteral("Chemin refusé dans %1 : « %2 » sort du dossier")
                                      .arg(shown, item.path));
                    continue;
                }
                // A history's own files are proven by its chain, never hashed
                // as content; a history deeper down is content here.
                if (MHLHistory::isInsideHistory(*relative))
                    continue;
                const std::optional<HashFormat> format = hashFormatOfElement(item.algorithm);
                if (!format)
                    continue;
                const QString path = prefix + *relative;
                // A file is held to the format it was first sealed in, as
                // other readers hold it: a later generation in another
                // format (a card's own history continued by the station)
                // cannot stand for bytes the first one no longer matches.
                // A file renamed into its path (followed once) is held to
                // what its earlier name was, whatever this path was before.
                const std::optional<QString> before =
                    item.previousPath.isEmpty() ? std::nullopt : normalised(item.previousPath);
                if (before && !renamedInto.contains(path))
                    expected.insert(path, expected.value(prefix + *before, {*format, item.hash}));
                else if (const auto there = expected.constFind(path); there == expected.cend() || there->format == *format)
                    expected.insert(path, {*format, item.hash});
                listed.insert(path);
                listedHere.insert(path);
                if (!item.previousPath.isEmpty())
                    if (const std::optional<QString> before = normalised(item.previousPath))
                        renamedHere.insert(prefix + *before);
            }
            endGeneration();
            // A name the bytes left is no longer looked for, unless the
            // generation that records the move lists other bytes there.
            renamed += renamedHere - listedHere;
            renamed -= listedHere;
            renamedHere.clear();
            listedHere.clear();
            for (const MHLParser::Reference &reference : manifest.document->references) {
                // "<child>/ascmhl/<generation>.mhl": the child is the folder
                // that holds that history.
                const std::optional<QString> relative = normalised(reference.path);
                const QStringList parts = relative ? relative->split(QLatin1Char('/')) : QStringList();
                if (parts.size() < 3 || parts[parts.size() - 2] != MHLHistory::folderName) {
                    errors.append(QStringLiteral("Référence refusée dans %1 : « %2 »").arg(shown, reference.path));
                    continue;
                }
                references.append({shown, prefix + parts.mid(0, parts.size() - 2).join(QLatin1Char('/')) + QLatin1Char('/'),
                                   prefix + *relative, reference.c4});
            }
        }
    }

    // Each reference leads to a history that was read, to a generation of
    // it, whose bytes are still those the reference recorded.
    void checkReferences()
    {
        for (const Referenced &r : std::as_const(references)) {
            if (!present.contains(r.child)) {
                errors.append(QStringLiteral("Historique référencé introuvable : %1ascmhl").arg(r.child));
                continue;
            }
            const auto found = identifiers.constFind(r.path);
            if (found == identifiers.cend())
                errors.append(QStringLiteral("Manifeste référencé introuvable : %1 (dans %2)").arg(r.path, r.manifest));
            else if (!found->isEmpty() && *found != r.c4)
                errors.append(QStringLiteral("Manifeste référencé modifié : %1 (son identifiant C4 n’est plus celui "
                                             "que %2 a enregistré)")
                                  .arg(r.path, r.manifest));
        }
    }
};

enum class Target { missing, regular, other, outside };

// Where a listed path leads, links followed; what resolves outside the root
// (through a link) is never read: it is no part of the folder.
Target resolve(const QString &canonicalRoot, const QString &location, QString *resolved,
               qint64 *size)
{
    const QString canonical = QFileInfo(location).canonicalFilePath();
    if (canonical.isEmpty())
        return Target::missing;
    if (canonical != canonicalRoot && !canonical.startsWith(canonicalRoot + QLatin1Char('/'))
        && canonicalRoot != QLatin1String("/")) {
        *resolved = canonical;
        return Target::outside;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(canonical).constData(), &st) != 0)
        return Target::other;
    *resolved = canonical;
    *size = qint64(st.st_size);
    return S_ISREG(st.st_mode) ? Target::regular : Target::other;
}

std::atomic<bool> secondLaneAlways{false};

} // namespace

Vouch vouch(const MHLCheckResult &result, const QString &path)
{
    if (!result.formats.contains(path))
        return Vouch::silent;
    if (!result.rootWhole || !result.matched.contains(path) || result.changed.contains(path))
        return Vouch::contradicts;
    return Vouch::vouches;
}

void secondLaneForTesting(bool always)
{
    secondLaneAlways = always;
}

MHLCheckResult verify(const QString &root, std::size_t bufferSize, const Progress &progress,
                      const std::atomic<bool> *stop, const Known *known)
{
    const QString rootPath = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const MHLHistory rootHistory(rootPath);
    // A chain that records generations all gone is a history that lost
    // them, which the result names; no generation and no such chain is no
    // history at all.
    if (rootHistory.generations().isEmpty() && rootHistory.readChain().entries.isEmpty())
        throw EngineError::copy(QStringLiteral("aucun dossier ascmhl avec des .mhl dans ")
                                  + rootPath);

    // The root's history first, whose ignore patterns say what the walk
    // leaves out; then the histories found below it, parents before their
    // children, each checked against its chain.
    Histories histories;
    const MHLHistory::State rootState = rootHistory.read();
    histories.read(QString(), rootState);
    Tree tree;
    walk(rootPath, QString(), Poste::ignorePatterns(), IgnoreSpec(rootState.ignorePatterns()), tree);
    QStringList childFolders = tree.histories;
    childFolders.sort();
    QStringList children;
    for (const QString &child : std::as_const(childFolders)) {
        const QString prefix = child + QLatin1Char('/');
        const MHLHistory history(rootPath + QLatin1Char('/') + child);
        const MHLHistory::State state = history.read(prefix);
        if (state.manifests.isEmpty() && !state.chain.present)
            histories.errors.append(QStringLiteral("Historique sans génération ni chaîne : %1ascmhl").arg(prefix));
        else
            children.append(prefix);
        histories.read(prefix, state);
    }
    histories.checkReferences();
    // A folder a history records is part of what it vouches for, an empty
    // one included: other readers find it missing when it is gone.
    {
        const IgnoreSpec ignored(rootState.ignorePatterns());
        QStringList folders(histories.folders.cbegin(), histories.folders.cend());
        folders.sort();
        for (const QString &folder : std::as_const(folders)) {
            struct stat st {};
            if (ignored.ignores(folder, true))
                continue;
            if (::lstat(QFile::encodeName(rootPath + QLatin1Char('/') + folder).constData(), &st) != 0
                || !S_ISDIR(st.st_mode))
                histories.errors.append(QStringLiteral("Dossier manquant : %1 (un historique l'enregistre)").arg(folder));
        }
    }
    // A file renamed since it was listed is looked for under its new name
    // only; one still standing at its old name is verified there too.
    for (const QString &old : std::as_const(histories.renamed)) {
        struct stat st {};
        if (histories.expected.contains(old)
            && ::lstat(QFile::encodeName(rootPath + QLatin1Char('/') + old).constData(), &st) != 0)
            histories.expected.remove(old);
    }
    // Only what was read, when the caller asks: the rest is not judged.
    if (known && known->onlyKnown)
        histories.expected.removeIf([&](const QMap<QString, Expected>::iterator &it) {
            return !known->reads.contains(it.key());
        });
    const QMap<QString, Expected> &expected = histories.expected;

    MHLCheckResult result;
    result.childHistories = children;
    result.generations = histories.generations;
    result.errors = histories.errors;
    result.rootWhole = rootState.problems.isEmpty();
    result.changed = QStringList(histories.changed.cbegin(), histories.changed.cend());
    result.changed.sort();
    result.total = int(expected.size());

    const QString canonicalRoot = QFileInfo(rootPath).canonicalFilePath();
    QSet<QString> algorithmsUsed;

    // The listed files are hashed in the order of their paths by one lane
    // (this thread and a reader of its own that reads ahead of the hash, a
    // few files ahead). When the device keeps ahead of that lane (the lane
    // hardly ever waits for a read: the hash is the slower), a second lane
    // on a thread of its own takes the next files too, so that two cores
    // hash; the lanes take files in path order from one list. A slow device
    // keeps one lane, and so one sequential stream of reads.
    const QList<QString> paths = expected.keys();
    const int count = int(paths.size());
    struct Planned
    {
        Target target = Target::missing;
        QString resolved;
        qint64 size = 0;
        enum class Found { pending, identical, different, unreadable } found = Found::pending;
        QString hash; // when identical
    };
    std::vector<Planned> plan(static_cast<std::size_t>(count));
    for (const QString &path : paths) {
        const HashFormat format = expected.find(path).value().format;
        algorithmsUsed.insert(displayName(format));
        result.formats.insert(path, format);
    }

    std::mutex mutex; // the list's next file and the lanes' end
    int planned = 0;
    std::atomic<bool> abandoned{false};
    // The next file a lane hashes, or -1 when none is left; the paths
    // before it that are missing or not regular files are set aside on
    // the way.
    const auto claim = [&]() -> int {
        const std::lock_guard hold(mutex);
        while (planned < count) {
            const int index = planned++;
            Planned &p = plan[std::size_t(index)];
            const Expected &wanted = expected.find(paths.at(index)).value();
            if (known && known->format == wanted.format) {
                const auto read = known->reads.constFind(paths.at(index));
                if (read != known->reads.cend()) {
                    p.target = read->why == ProofWhy::missing ? Target::missing : Target::regular;
                    if (read->why == ProofWhy::unreadable)
                        p.found = Planned::Found::unreadable;
                    else if (read->checksum == wanted.hash) {
                        p.found = Planned::Found::identical;
                        p.hash = read->checksum;
                    } else
                        p.found = Planned::Found::different;
                    continue;
                }
            }
            p.target = resolve(canonicalRoot, rootPath + QLatin1Char('/') + paths.at(index), &p.resolved, &p.size);
            if (p.target == Target::regular)
                return index;
        }
        return -1;
    };
    const auto stopped = [&] { return abandoned.load() || (stop && stop->load()); };

    // One lane: claims files a little ahead of the one it hashes, as many
    // as its reader may read ahead into (so that a second lane finds files
    // left to take), queues them on its reader, hashes them in turn.
    // `beforeEach` runs before each file and may end the lane (false).
    constexpr int filesAhead = 16;
    const auto lane = [&](DirectReadAhead &reader, const std::function<bool(int)> &beforeEach) {
        std::deque<int> queued;
        const qint64 ahead = qint64(reader.bufferCount() * reader.blockSize());
        qint64 queuedBytes = 0; // of the files queued after the one hashed
        // (Tests that force the second lane keep one file ahead, so that
        // the lanes take turns even over a few small files.)
        const int mostAhead = secondLaneAlways ? 1 : filesAhead;
        const auto fill = [&] {
            while (!stopped() && (queued.empty()
                                  || (int(queued.size()) < mostAhead && queuedBytes < ahead))) {
                const int index = claim();
                if (index < 0)
                    break;
                reader.add(plan[std::size_t(index)].resolved);
                queuedBytes += plan[std::size_t(index)].size;
                queued.push_back(index);
            }
        };
        fill();
        while (!queued.empty()) {
            const int index = queued.front();
            queued.pop_front();
            queuedBytes -= plan[std::size_t(index)].size;
            if (stopped() || !beforeEach(index))
                return;
            fill();
            Planned &p = plan[std::size_t(index)];
            const Expected &wanted = expected.find(paths.at(index)).value();
            try {
                reader.nextFile();
                const QString found = FileHasher::hash(reader, wanted.format, bufferSize);
                if (found == wanted.hash) {
                    p.found = Planned::Found::identical;
                    p.hash = found;
                } else {
                    p.found = Planned::Found::different;
                }
            } catch (const std::exception &) {
                p.found = Planned::Found::unreadable;
            }
        }
    };

    constexpr int firstLaneReads = readsInFlight;
    static_assert(DirectReadAhead::memoryBytesFor(firstLaneReads)
                      + DirectReadAhead::memoryBytesFor(secondLaneReads)
                  <= std::size_t(64) << 20);
    std::thread second;
    std::exception_ptr secondFault;
    const auto endSecond = [&] {
        if (second.joinable())
            second.join();
    };
    // On every way out, the second lane is told to end and joined.
    const auto ending = qScopeGuard([&] {
        abandoned = true;
        endSecond();
    });

    int reported = 0; // the paths reported to `progress`
    {
        DirectReadAhead reader(bufferSize, firstLaneReads);
        QElapsedTimer clock;
        clock.start();
        qint64 readBytes = 0;
        const bool twoCores = std::thread::hardware_concurrency() > 1;
        lane(reader, [&](int index) {
            if (stop && stop->load())
                throw EngineError::cancelled();
            // Every path is reported in order, those the other lane took
            // or that lead nowhere as this lane passes them.
            // A stop raised by one of these reports ends the check there:
            // nothing after it is reported, nor hashed.
            for (; progress && reported <= index; ++reported) {
                if (stop && stop->load())
                    throw EngineError::cancelled();
                progress(reported, result.total, paths.at(reported));
            }
            // Measured once the lane has read enough to tell: the time
            // it waited for the device against the time it ran.
            if (!second.joinable()
                && (secondLaneAlways
                    || (twoCores && readBytes >= (qint64(32) << 20)))) {
                const qint64 ran = clock.nsecsElapsed();
                if (secondLaneAlways || reader.waitedNs() * 10 < ran) {
                    second = std::thread([&] {
                        try {
                            DirectReadAhead own(bufferSize, secondLaneReads);
                            lane(own, [](int) { return true; });
                        } catch (...) {
                            secondFault = std::current_exception();
                        }
                    });
                }
            }
            readBytes += plan[std::size_t(index)].size;
            return true;
        });
        endSecond();
    }
    if (secondFault)
        std::rethrow_exception(secondFault);
    if (stop && stop->load())
        throw EngineError::cancelled();
    for (; progress && reported < count; ++reported)
        progress(reported, result.total, paths.at(reported));

    for (int index = 0; index < count; ++index) {
        const QString &path = paths.at(index);
        const Planned &p = plan[std::size_t(index)];
        if (p.target == Target::missing) {
            result.missing.append(path);
        } else if (p.target == Target::outside) {
            result.unverifiable.insert(path, QStringLiteral("non vérifiable : un lien mène hors du dossier (vers ")
                                                 + p.resolved + QStringLiteral("), ce qu'il désigne n'est pas lu"));
        } else if (p.target == Target::other) {
            // A FIFO or a device would block or never end: only regular
            // files are read, anything else is unreadable.
            result.unreadable.append(path);
        } else if (p.found == Planned::Found::identical) {
            ++result.ok;
            result.matched.insert(path, p.hash);
        } else if (p.found == Planned::Found::different) {
            result.mismatched.append(path);
        } else {
            result.unreadable.append(path);
        }
    }
    QStringList used(algorithmsUsed.begin(), algorithmsUsed.end());
    used.sort();
    result.algorithmUsed = used.join(QStringLiteral(", "));

    for (const QString &file : std::as_const(tree.files))
        if (!histories.listed.contains(file))
            result.extra.append(file);
    for (const QString &file : std::as_const(tree.stationIgnored))
        if (!histories.listed.contains(file))
            ++result.ignored;

    if (progress)
        progress(result.total, result.total, QString());
    return result;
}

} // namespace ravesk::MHLVerifier
