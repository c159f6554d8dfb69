#pragma once

#include "platform/BackgroundWork.h"

#include <QCache>
#include <QImage>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ravesk {

// The decoded thumbnails the interface shows, by file name. An image is
// loaded from the thumbnails folder on its first successful lookup and kept,
// so a scrolled grid reads each file once. The cache holds at most
// `maxBytes` of pixels (whole pages: each image is kept in memory of its
// own, which goes back to the system when the image goes) and lets the least
// recently used images go beyond that. A file that is missing or unreadable is not remembered: the next
// lookup tries it again. Safe to use from several threads.
class ThumbnailCache
{
public:
    static constexpr qint64 defaultMaxBytes = 256LL * 1024 * 1024;

    // The application's cache, over AppPaths::thumbnails(); made on first use.
    // Its reads under way are waited for when the application object goes.
    static ThumbnailCache &shared();
    // Waits for the reads under way and queued (their results go nowhere
    // once the receivers are gone).
    void join();

    // `folder` empty: the application's thumbnails folder, looked up anew.
    explicit ThumbnailCache(const QString &folder = {}, qint64 maxBytes = defaultMaxBytes);
    ~ThumbnailCache();

    // The image of a thumbnail file name; a null image when there is no name
    // or no readable file of that name.
    QImage image(const std::optional<QString> &name);

    // The image of that name when it is already in memory; a null image
    // otherwise. Never reads a file, so the interface can call it while it
    // paints and leave a miss to image() on a worker.
    QImage cachedImage(const std::optional<QString> &name);

    // Reads the image of `name` as image() does, on one of the cache's
    // threads, and hands it to `done` on the main thread while `receiver`
    // lives.
    void load(const QString &name, QObject *receiver, std::function<void(const QImage &)> done);

    ThumbnailCache(const ThumbnailCache &) = delete;
    ThumbnailCache &operator=(const ThumbnailCache &) = delete;

private:
    QString folder() const;

    const QString m_folder;
    std::mutex m_mutex;
    QCache<QString, QImage> m_cache; // cost in KiB
    // Last: destroyed first, they wait for the reads under way. A few
    // threads, each reading its share in the order asked.
    std::vector<std::unique_ptr<BackgroundWork>> m_loads;
    std::atomic<unsigned> m_nextLoad{0};
};

} // namespace ravesk
