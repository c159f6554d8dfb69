#include "platform/DiskReading.h"

#include <condition_variable>
#include <vector>

namespace ravesk::DiskReading {

QString notAnswering()
{
    return QStringLiteral("ne répond pas");
}

void identify(std::shared_ptr<const Disks> disks, const QStringList &paths, QObject *receiver,
              std::function<void(const QList<DiskIdentity> &)> done, int timeoutMs)
{
    // Every path on its own thread: one that hangs leaves the others'
    // answers whole. The records are gathered under a lock and handed over
    // once, when the last has come or the time is up.
    struct Gathered
    {
        std::mutex mutex;
        std::vector<std::optional<DiskIdentity>> records;
        qsizetype missing = 0;
        QString reading;
    };
    auto gathered = std::make_shared<Gathered>();
    gathered->records.resize(size_t(paths.size()));
    gathered->missing = paths.size();
    gathered->reading = Disks::newReading();
    const auto snapshot = [gathered, paths] {
        QList<DiskIdentity> out;
        std::lock_guard<std::mutex> lock(gathered->mutex);
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const std::optional<DiskIdentity> &r = gathered->records[size_t(i)];
            out.append(r ? *r : DiskIdentity::unknownBecause(notAnswering(), gathered->reading));
        }
        return out;
    };
    if (paths.isEmpty()) {
        QTimer::singleShot(0, receiver, [done] { done({}); });
        return;
    }
    // One run waits for the last path: the paths' own threads fill the
    // records and the last to finish releases it.
    auto allIn = std::make_shared<std::condition_variable>();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString path = paths.at(i);
        try {
            std::thread([disks, gathered, allIn, path, i] {
                DiskIdentity record;
                try {
                    record = disks->identify(path, gathered->reading);
                } catch (...) {
                    record = DiskIdentity::unknownBecause(QStringLiteral("lecture impossible"), gathered->reading);
                }
                std::lock_guard<std::mutex> lock(gathered->mutex);
                gathered->records[size_t(i)] = record;
                if (--gathered->missing == 0)
                    allIn->notify_all();
            }).detach();
        } catch (...) {
            std::lock_guard<std::mutex> lock(gathered->mutex);
            gathered->records[size_t(i)] = DiskIdentity::unknownBecause(QStringLiteral("lecture impossible"),
                                                                        gathered->reading);
            if (--gathered->missing == 0)
                allIn->notify_all();
        }
    }
    run<QList<DiskIdentity>>(
        receiver,
        [gathered, allIn, snapshot] {
            {
                std::unique_lock<std::mutex> lock(gathered->mutex);
                allIn->wait(lock, [&] { return gathered->missing == 0; });
            }
            return snapshot();
        },
        [done = std::move(done)](QList<DiskIdentity> records) { done(records); }, timeoutMs, snapshot);
}

} // namespace ravesk::DiskReading
