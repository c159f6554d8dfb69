// Copying one file to every destination: one read of each block for all of
// them, the copies written side by side through hidden temporary files,
// flushed, moved into place without ever replacing a file, then proven.

#include "engine/ChecksumAccumulator.h"
#include "engine/DestinationWorkers.h"
#include "engine/EngineError.h"
#include "engine/FileHasher.h"
#include "engine/LockedBag.h"
#include "engine/OffloadEngine.h"
#include "engine/ProgressBox.h"
#include "platform/DirectReader.h"
#include "platform/DirectWriter.h"
#include "platform/FileOps.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <unistd.h>
#include <vector>

namespace ravesk {

namespace {

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QStringLiteral("/");
}

QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString messageOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// One destination while the file is written.
struct Target
{
    QString tmp;
    QString final;
    DirectWriter writer;
    bool created = false;
};

// Whatever way the transfer leaves before its copies are committed, no
// temporary file stays behind.
struct TargetsGuard
{
    std::vector<std::unique_ptr<Target>> &targets;
    bool committed = false;
    ~TargetsGuard()
    {
        if (committed)
            return;
        for (auto &t : targets) {
            t->writer.close();
            if (t->created)
                FileOps::removeQuietly(t->tmp);
        }
    }
};

} // namespace

QString OffloadEngine::alternate(const QString &path)
{
    const QString folder = parentOf(path);
    const QString name = nameOf(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? name.left(dot) : name;
    const QString ext = dot >= 0 ? name.mid(dot + 1) : QString();
    for (int n = 2;; ++n) {
        QString candidate = base + QStringLiteral("_VN") + QString::number(n);
        if (!ext.isEmpty())
            candidate += QLatin1Char('.') + ext;
        const QString full = folder + QLatin1Char('/') + candidate;
        if (!FileOps::exists(full))
            return full;
    }
}

OffloadEngine::Placed OffloadEngine::transfer(const SourceEntry &entry, const OffloadRequest &request,
                                              ProgressBox &box, int index,
                                              DestinationWorkers &workers,
                                              QSet<QString> &touchedFolders)
{
    const int count = int(request.destinations.size());
    const std::size_t bufferSize = std::size_t(std::max<qint64>(1, request.bufferSize));
    QStringList finals;
    for (const QString &d : request.destinations)
        finals.append(QDir::cleanPath(d + QLatin1Char('/') + entry.destRelative));

    // 1. Refused before anything is opened or created; whatever stands at
    //    the path counts, an identical file or a link included.
    if (request.conflict == ConflictPolicy::fail) {
        for (const QString &f : finals)
            if (FileOps::exists(f))
                throw EngineError::write(f + QStringLiteral(" existe déjà (politique : échec si un fichier existe)"));
    }

    // 2. The source, read with the cache bypassed.
    DirectReader source;
    try {
        source.open(entry.url);
    } catch (const SystemError &e) {
        throw EngineError::source(e.message());
    }

    // 3. The hidden temporary files.
    std::vector<std::unique_ptr<Target>> targets;
    TargetsGuard guard{targets};
    for (int k = 0; k < count; ++k) {
        auto t = std::make_unique<Target>();
        t->final = finals.at(k);
        const QString folder = parentOf(t->final);
        FileOps::makePath(folder);
        t->tmp = folder + QStringLiteral("/.") + nameOf(t->final) + QStringLiteral(".vnpart");
        if (FileOps::exists(t->tmp) && ::unlink(QFile::encodeName(t->tmp).constData()) != 0)
            throw SystemError(errno, t->tmp);
        try {
            t->writer.create(t->tmp);
        } catch (const SystemError &) {
            throw EngineError::cannotCreate(t->tmp);
        }
        t->created = true;
        targets.push_back(std::move(t));
    }

    // 4.
    ChecksumAccumulator sum(request.algorithm);
    if (cancelledFlag())
        throw EngineError::cancelled();

    // 5. Each block is read once, hashed here, and written to every
    //    destination at once before the next block is read.
    for (;;) {
        std::span<const char> block;
        try {
            block = source.next(bufferSize);
        } catch (const SystemError &e) {
            throw EngineError::source(entry.url + QStringLiteral(" : ") + e.message());
        }
        if (block.empty())
            break;
        sum.update(block.data(), block.size());
        ErrorBag failures;
        workers.runOnAll([&](int k) {
            Target &t = *targets[std::size_t(k)];
            try {
                t.writer.write(block.data(), block.size());
            } catch (const std::exception &e) {
                failures.add(t.final + QStringLiteral(" — ") + messageOf(e));
            }
        });
        const QStringList failed = failures.items();
        if (!failed.isEmpty())
            throw EngineError::write(failed.first());
        box.addBytes(qint64(block.size()), ProgressBox::Counter::source);
        if (cancelledFlag())
            throw EngineError::cancelled();
    }
    source.close();

    // 6. Every copy's data reaches the disk before it is placed.
    const QString checksum = sum.hexDigest();
    {
        std::vector<std::exception_ptr> errors(static_cast<std::size_t>(count));
        workers.runOnAll([&](int k) {
            Target &t = *targets[std::size_t(k)];
            try {
                t.writer.finish();
            } catch (...) {
                errors[std::size_t(k)] = std::current_exception();
            }
            t.writer.close();
        });
        for (const auto &e : errors)
            if (e)
                std::rethrow_exception(e);
    }

    // 7. Placing, destination by destination. A move never replaces a file:
    //    a name taken meanwhile is an error, never a loss.
    FileStatus status = FileStatus::verified;
    std::optional<QString> note;
    QStringList placed;
    for (auto &tp : targets) {
        Target &t = *tp;
        QString where = t.final;
        bool moved = false;
        if (!FileOps::exists(t.final)) {
            FileOps::moveNoReplace(t.tmp, t.final);
            moved = true;
        } else {
            // Only a regular file standing there may be the same copy; a
            // link is never followed, anything else is simply in the way.
            bool identical = false;
            if (FileOps::isRegularFile(t.final))
                identical = FileHasher::hash(t.final, request.algorithm, bufferSize) == checksum;
            if (identical) {
                if (::unlink(QFile::encodeName(t.tmp).constData()) != 0)
                    throw SystemError(errno, t.tmp);
                if (status != FileStatus::conflictKept)
                    status = FileStatus::alreadyPresent;
            } else {
                for (;;) {
                    where = alternate(t.final);
                    try {
                        FileOps::moveNoReplace(t.tmp, where);
                        break;
                    } catch (const SystemError &e) {
                        if (e.code() != EEXIST)
                            throw;
                    }
                }
                moved = true;
                note = QStringLiteral("un fichier différent portait déjà ce nom ; la copie est rangée sous ")
                    + nameOf(where);
                status = FileStatus::conflictKept;
            }
        }
        t.created = false; // moved into place or removed: nothing left to clean
        if (entry.modified)
            FileOps::setModificationTime(where, *entry.modified);
        if (moved)
            touchedFolders.insert(parentOf(where));
        placed.append(where);
    }
    guard.committed = true;

    // 8. The copy is committed.
    OffloadedFile record = recordFor(entry);
    record.hash = checksum;
    record.status = status;
    record.note = note;
    // A copy stored under a conflict name is found by the jobs that read it
    // later through the record, not at relativePath where another file lies.
    for (int k = 0; k < count; ++k)
        if (placed.at(k) != finals.at(k))
            record.setPathOn(k, relative(placed.at(k), request.destinations.at(k)).value_or(QString()));

    // 9.
    if (request.verifyMode == VerifyMode::sourceOnly) {
        for (int k = 0; k < count; ++k)
            record.verifiedDestinations.append(k);
        return {record, placed};
    }

    // 10. Every copy read back from its device, all destinations at once.
    box.setPhase(OffloadPhase::verifying);
    box.setTask(index, TaskCode::verifying);
    ErrorBag problems;
    IndexBag proven;
    workers.runOnAll([&](int k) {
        const QString &url = placed.at(k);
        try {
            const QString copy = FileHasher::hash(
                url, request.algorithm, bufferSize, [this] { return cancelledFlag(); },
                [&box, k](qint64 n) { box.addBytes(n, ProgressBox::Counter::verified, k); });
            if (copy == checksum)
                proven.add(k);
            else
                problems.add(url + QStringLiteral(" : source ") + checksum + QStringLiteral(", copie ") + copy);
        } catch (const std::exception &e) {
            problems.add(url + QStringLiteral(" : relecture impossible — ") + messageOf(e));
        }
    });
    if (cancelledFlag())
        throw EngineError::cancelled();
    QList<int> indices = proven.items();
    std::sort(indices.begin(), indices.end());
    record.verifiedDestinations = indices;
    const QStringList found = problems.items();
    if (!found.isEmpty()) {
        record.status = FileStatus::mismatch;
        record.note = found.join(QStringLiteral(" · "));
    }
    return {record, placed};
}

} // namespace ravesk
