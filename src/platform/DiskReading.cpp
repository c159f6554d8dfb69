#include "platform/DiskReading.h"

#include "platform/MountTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ravesk::DiskReading {

namespace {

struct Task
{
    std::function<void()> body;
    std::shared_ptr<std::atomic<bool>> settled;
};

struct Lane
{
    std::deque<Task> queue;
    bool running = false;      // a thread reads for the lane
    bool notAnswering = false; // its read under way outlived its asker's patience
};

struct Lanes
{
    std::mutex mutex;
    QHash<QString, std::shared_ptr<Lane>> lanes;
    std::atomic<int> threads{0};
};

Lanes &lanes()
{
    static Lanes *all = new Lanes; // never destroyed: a hung lane's thread may outlive main()
    return *all;
}

void drain(QString name, std::shared_ptr<Lane> lane)
{
    Lanes &all = lanes();
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(all.mutex);
            // A read whose asker was answered meanwhile is not made at all.
            while (!lane->queue.empty() && lane->queue.front().settled && *lane->queue.front().settled)
                lane->queue.pop_front();
            if (lane->queue.empty()) {
                lane->running = false;
                lane->notAnswering = false;
                --all.threads;
                return;
            }
            task = std::move(lane->queue.front());
            lane->queue.pop_front();
        }
        task.body();
        std::lock_guard<std::mutex> lock(all.mutex);
        lane->notAnswering = false;
    }
}

// The mount points of the kernel's table, longest first, read again each
// time the kernel flags a change of the table (the table is the kernel's
// memory, not a disk): a share mounted a moment ago has its own lane at once.
QStringList mountPoints()
{
    static std::mutex mutex;
    static QStringList points;
    static int watch = -2; // not opened yet
    static QElapsedTimer age;
    std::lock_guard<std::mutex> lock(mutex);
    if (watch == -2)
        watch = ::open(MountTable::defaultPath, O_RDONLY | O_CLOEXEC);
    bool stale = !age.isValid();
    if (!stale && watch >= 0) {
        pollfd changed{watch, POLLPRI, 0};
        stale = ::poll(&changed, 1, 0) > 0 && (changed.revents & (POLLPRI | POLLERR));
    } else if (!stale) {
        stale = age.elapsed() > 1000; // no way to be told: read again now and then
    }
    if (stale) {
        QStringList read;
        for (const MountEntry &e : MountTable::read())
            if (!read.contains(e.mountPoint))
                read.append(e.mountPoint);
        std::sort(read.begin(), read.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        points = read;
        age.start();
    }
    return points;
}

} // namespace

namespace detail {

bool enqueue(const QString &name, std::function<void()> body, std::shared_ptr<std::atomic<bool>> settled,
             bool mayRefuse)
{
    Lanes &all = lanes();
    std::shared_ptr<Lane> lane;
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        std::shared_ptr<Lane> &slot = all.lanes[name];
        if (!slot)
            slot = std::make_shared<Lane>();
        lane = slot;
        if (lane->notAnswering && mayRefuse)
            return false;
        lane->queue.push_back({std::move(body), std::move(settled)});
        if (lane->running)
            return true;
        lane->running = true;
        ++all.threads;
    }
    try {
        std::thread(drain, name, lane).detach();
    } catch (...) {
        // No thread to be had: the reads queued are answered as reads that never came.
        std::lock_guard<std::mutex> lock(all.mutex);
        lane->running = false;
        --all.threads;
        const bool refused = mayRefuse;
        if (refused)
            lane->queue.pop_back();
        return !refused;
    }
    return true;
}

void timedOut(const QString &name)
{
    Lanes &all = lanes();
    std::lock_guard<std::mutex> lock(all.mutex);
    const auto it = all.lanes.constFind(name);
    if (it != all.lanes.cend() && (*it)->running)
        (*it)->notAnswering = true;
}

} // namespace detail

QString laneOf(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    for (const QString &m : mountPoints()) {
        if (m == QLatin1String("/") ? clean.startsWith(QLatin1Char('/'))
                                    : clean == m || clean.startsWith(m + QLatin1Char('/')))
            return m;
    }
    return QStringLiteral("/");
}

QString notAnswering()
{
    return QStringLiteral("ne répond pas");
}

int threads()
{
    return lanes().threads.load();
}

void identify(std::shared_ptr<const Disks> disks, const QStringList &paths, QObject *receiver,
              std::function<void(const QList<DiskIdentity> &)> done, int timeoutMs)
{
    // Every path on its disk's lane: one that hangs leaves the others'
    // answers whole; it reads "ne répond pas" once its time is up.
    QStringList lanes;
    for (const QString &path : paths)
        lanes.append(disks->laneOf(path));
    const QString reading = Disks::newReading();
    each<DiskIdentity>(
        receiver, lanes,
        [disks, paths, reading](qsizetype i) {
            try {
                return disks->identify(paths.at(i), reading);
            } catch (...) {
                return DiskIdentity::unknownBecause(QStringLiteral("lecture impossible"), reading);
            }
        },
        std::move(done), timeoutMs, [reading](qsizetype) { return DiskIdentity::unknownBecause(notAnswering(), reading); });
}

} // namespace ravesk::DiskReading
