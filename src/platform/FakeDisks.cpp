/*
 * Answers disk questions from tables that a test fills in, choosing the longest listed folder that
 * holds the path. Queries that stand for disk reads pass through asked() first, which counts them,
 * notes the main thread and waits while the path is held; laneOf() skips it and so never waits for
 * a release. One mutex guards the tables, while the two records of past reads are atomics. Folders
 * are cleaned on the way in and on lookup, so spellings such as "/a/" and "/a" meet.
 */
#include "platform/FakeDisks.h"

#include "platform/SystemDisks.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

namespace ravesk {

namespace {

bool isAtOrBelow(const QString &path, const QString &folder)
{
    // The root needs its own case: adding a slash would give "//", which no cleaned absolute path
    // below it starts with.
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The added slash keeps siblings apart: "/media/a" holds "/media/a/x" but not "/media/ab".
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The longest of `folders` holding `path`; empty when none does.
template<typename Folders>
QString holderOf(const QString &path, const Folders &folders)
{
    QString best;
    for (const QString &f : folders)
        if (isAtOrBelow(path, f) && f.size() > best.size())
            best = f;
    return best;
}

} // namespace

FakeDisks::FakeDisks(Others others) : m_others(others)
{
    if (others == Others::station)
        m_station = std::make_unique<SystemDisks>();
}

FakeDisks::~FakeDisks() = default;

void FakeDisks::addDrive(const QString &folder, const QString &name)
{
    DiskIdentity d;
    d.store = DiskIdentity::Store::disk;
    d.fileSystemType = QStringLiteral("ext4");
    d.fileSystem = QStringLiteral("uuid:fake-") + name;
    d.drives = {DriveName{{QStringLiteral("serial:") + name}, {}}};
    place(folder, d);
}

void FakeDisks::place(const QString &folder, const DiskIdentity &disk)
{
    const QString clean = QDir::cleanPath(folder);
    DiskIdentity d = disk;
    if (d.mountRoot.isEmpty())
        d.mountRoot = clean;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Drops an earlier record for the same folder, so that placing twice replaces it and a folder
    // has at most one entry.
    m_placed.removeIf([&](const auto &entry) { return entry.first == clean; });
    m_placed.append({clean, d});
}

void FakeDisks::remove(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_placed.removeIf([&](const auto &entry) { return entry.first == clean; });
}

void FakeDisks::setFree(const QString &folder, qint64 bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free.insert(QDir::cleanPath(folder), bytes);
}

void FakeDisks::setFreeFiles(const QString &folder, qint64 files)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_freeFiles.insert(QDir::cleanPath(folder), files);
}

std::optional<qint64> FakeDisks::freeFiles(const QString &path) const
{
    return setFor(path, m_freeFiles);
}

std::optional<qint64> FakeDisks::setFor(const QString &path, const QHash<QString, qint64> &values) const
{
    // Must come before the lock below: asked() takes the same mutex, which is not recursive, and
    // may wait long.
    asked(path);
    const QString clean = QDir::cleanPath(path);
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString folder = holderOf(clean, values.keys());
    // The folder is tested, not the value, so a stored 0 is returned as 0 and not taken for unset.
    if (!folder.isEmpty())
        return values.value(folder);
    return std::nullopt;
}

void FakeDisks::setAwaitsDisk(const QString &folder, bool awaits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (awaits)
        m_awaiting.insert(QDir::cleanPath(folder));
    else
        m_awaiting.remove(QDir::cleanPath(folder));
}

void FakeDisks::hold(const QString &folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.insert(QDir::cleanPath(folder));
}

void FakeDisks::release(const QString &folder)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.remove(QDir::cleanPath(folder));
    }
    // Wakes every waiter, since each may be held by a different folder and must check its own path
    // again.
    m_released.notify_all();
}

void FakeDisks::asked(const QString &path) const
{
    ++m_reads;
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        m_askedOnMain = true;
    const QString clean = QDir::cleanPath(path);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The wait gives up the mutex, so other threads can still change the tables and release the
    // folder. A path under two held folders goes on waiting until both are released.
    m_released.wait(lock, [&] { return holderOf(clean, m_held).isEmpty(); });
}

DiskIdentity FakeDisks::identify(const QString &path, const QString &reading) const
{
    asked(path);
    const QString clean = QDir::cleanPath(path);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::pair<QString, DiskIdentity> *best = nullptr;
        for (const auto &entry : m_placed)
            if (isAtOrBelow(clean, entry.first) && (!best || entry.first.size() > best->first.size()))
                best = &entry;
        if (best) {
            // Copied while the lock is held: `best` points into m_placed, which another thread may
            // change afterwards.
            DiskIdentity d = best->second;
            d.reading = reading;
            return d;
        }
    }
    // Asked after the lock is gone, as a real disk may be slow and would otherwise stall every
    // user of the fake.
    if (m_station)
        return m_station->identify(path, reading);
    return DiskIdentity::unknownBecause(QStringLiteral("hors des disques du test"), reading);
}

std::optional<qint64> FakeDisks::freeBytes(const QString &path) const
{
    return setFor(path, m_free).value_or(qint64(1) << 40);
}

QString FakeDisks::laneOf(const QString &path) const
{
    const QString clean = QDir::cleanPath(path);
    QStringList folders;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &entry : m_placed)
            folders.append(entry.first);
        // Held folders count too, so a held folder that was never placed still gets a lane apart
        // from its neighbours.
        for (const QString &f : m_held)
            folders.append(f);
    }
    const QString holder = holderOf(clean, folders);
    return holder.isEmpty() ? Disks::laneOf(path) : QStringLiteral("fake:") + holder;
}

bool FakeDisks::awaitsDisk(const QString &folder) const
{
    asked(folder);
    const QString clean = QDir::cleanPath(folder);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_awaiting.contains(clean))
            return true;
    }
    return m_station && m_station->awaitsDisk(folder);
}

} // namespace ravesk
