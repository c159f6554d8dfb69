#pragma once

#include "engine/OffloadOutcome.h"
#include "engine/OffloadProgress.h"
#include "engine/OffloadRequest.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace ravesk {

class ProgressBox;
class DestinationWorkers;

// Carries out one attempt of one offload: takes the inventory of the source,
// refuses destinations that cannot receive the card, copies every file to
// all destinations at once while reading it once, proves every copy, re-reads
// the source when asked and seals each destination with an ASC MHL
// generation. It never stops at a bad file: each file gets a verdict and each
// problem a French sentence in the outcome.
//
// run() is synchronous and may be called from any thread; the flags are the
// only way to steer it while it runs and may be set from any thread.
class OffloadEngine
{
public:
    using ProgressFunction = std::function<void(const OffloadProgress &)>;

    OffloadEngine() = default;

    OffloadOutcome run(const OffloadRequest &request, const ProgressFunction &progress = {});

    // A cancellation also lifts a suspension.
    void cancel();
    void setSuspended(bool suspended);
    bool cancelledFlag() const;
    bool suspendedFlag() const;

    // True when one of the shell patterns (fnmatch, no flag) matches the
    // whole file name.
    static bool matches(const QString &name, const QStringList &patterns);

    // `path` relative to `root`, compared by whole components; empty for the
    // root itself; absent when `path` is not under `root`.
    static std::optional<QString> relative(const QString &path, const QString &root);

    // The conflict name beside `path`: base + "_VN" + n (+ "." + extension),
    // for the smallest n from 2 for which nothing exists yet.
    static QString alternate(const QString &path);

    // One file of the inventory.
    struct SourceEntry
    {
        QString url;          // absolute path of the file on the source
        QString relative;     // relative to the source root, "/" separators
        QString destRelative; // relative to every destination
        qint64 size = 0;
        std::optional<QDateTime> modified;
    };

    // The inventory of the request's source, sorted in the file browser's
    // order. Symbolic links give warnings; items the walk cannot read and
    // names that are not valid UTF-8 give errors naming them. Throws
    // EngineError::source when the root is missing, not a folder or
    // unreadable.
    static QList<SourceEntry> scan(const OffloadRequest &request, QStringList &warnings,
                                   QStringList &errors);

private:
    struct Placed
    {
        OffloadedFile record;
        QStringList urls; // where each destination's copy now lies
    };

    Placed transfer(const SourceEntry &entry, const OffloadRequest &request, ProgressBox &box,
                    int index, DestinationWorkers &workers, QSet<QString> &touchedFolders);
    static void syncFolders(const QSet<QString> &folders, OffloadOutcome &outcome);
    void waitWhileSuspended(ProgressBox &box, OffloadPhase resumeTo);
    static OffloadedFile recordFor(const SourceEntry &entry);
    static OffloadedFile failedRecord(const SourceEntry &entry, const QString &message);
    static OffloadOutcome endCancelled(OffloadOutcome &outcome, ProgressBox &box);

    mutable std::mutex m_lock;
    bool m_cancelled = false;
    bool m_suspended = false;
};

} // namespace ravesk
