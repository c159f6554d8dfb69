#pragma once

#include "platform/Disks.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ravesk {

// Made-up disks for tests, the one fake of Disks: every folder at or below
// a placed one lies on that folder's disk (the longest placed folder wins).
// Other folders lie on the station's own disks when the fake is made so,
// else they are unknown. Safe to use from any thread; it remembers whether
// the main thread ever asked it, which a test may forbid.
class FakeDisks final : public Disks
{
public:
    enum class Others { unknown, station };
    explicit FakeDisks(Others others = Others::unknown);
    ~FakeDisks() override;

    // `folder` and what lies below it are a drive of its own, named by the
    // lasting name "serial:<name>" and mounted at `folder`: two folders
    // given two names are two disks, given one name one disk.
    void addDrive(const QString &folder, const QString &name);
    // `folder` and what lies below it are on `disk`, mounted at `folder`
    // unless the record says otherwise. Each read gives it the reading it is
    // read in.
    void place(const QString &folder, const DiskIdentity &disk);
    void remove(const QString &folder);
    // Free bytes under `folder` (1 TiB where none is set).
    void setFree(const QString &folder, qint64 bytes);
    // Files that may still be made under `folder` (no limit where none is set).
    void setFreeFiles(const QString &folder, qint64 files);
    // `folder` is an empty place where a disk is meant to be mounted.
    void setAwaitsDisk(const QString &folder, bool awaits);
    // While held, every read of a folder at or below `folder` waits, as on a
    // disk that no longer answers, until released.
    void hold(const QString &folder);
    void release(const QString &folder);

    using Disks::identify;
    DiskIdentity identify(const QString &path, const QString &reading) const override;
    std::optional<qint64> freeBytes(const QString &path) const override;
    std::optional<qint64> freeFiles(const QString &path) const override;
    bool awaitsDisk(const QString &folder) const override;
    // A placed or held folder is a file system of its own.
    QString laneOf(const QString &path) const override;

    // True when a read was made on the application's main thread.
    bool askedOnMainThread() const { return m_askedOnMain.load(); }
    // Reads made so far.
    int reads() const { return m_reads.load(); }

private:
    void asked(const QString &path) const;
    // The value set for the folder holding `path`, if any.
    std::optional<qint64> setFor(const QString &path, const QHash<QString, qint64> &values) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_released;
    QList<std::pair<QString, DiskIdentity>> m_placed;
    QHash<QString, qint64> m_free;
    QHash<QString, qint64> m_freeFiles;
    QSet<QString> m_awaiting;
    QSet<QString> m_held;
    Others m_others;
    std::unique_ptr<Disks> m_station;
    mutable std::atomic<bool> m_askedOnMain{false};
    mutable std::atomic<int> m_reads{0};
};

} // namespace ravesk
