#include "media/ThumbnailCache.h"

#include "media/PictureMemory.h"
#include "model/AppPaths.h"

#include <QDir>
#include <QImageReader>
#include <QThread>

#include <algorithm>

namespace ravesk {

ThumbnailCache &ThumbnailCache::shared()
{
    static ThumbnailCache cache;
    return cache;
}

ThumbnailCache::ThumbnailCache(const QString &folder, qint64 maxBytes)
    : m_folder(folder)
    , m_cache(qMax<qint64>(1, maxBytes / 1024))
{
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 4);
    for (int i = 0; i < threads; ++i)
        m_loads.push_back(std::make_unique<BackgroundWork>(BackgroundWork::Order::inOrder));
}

ThumbnailCache::~ThumbnailCache()
{
    // The reads hold the cache: they end before it goes.
    m_loads.clear();
}

QString ThumbnailCache::folder() const
{
    return m_folder.isEmpty() ? AppPaths::thumbnails() : m_folder;
}

QImage ThumbnailCache::cachedImage(const std::optional<QString> &name)
{
    if (!name || name->isEmpty())
        return {};
    std::lock_guard lock(m_mutex);
    if (const QImage *cached = m_cache.object(*name))
        return *cached;
    return {};
}

QImage ThumbnailCache::image(const std::optional<QString> &name)
{
    if (!name || name->isEmpty())
        return {};
    {
        std::lock_guard lock(m_mutex);
        if (const QImage *cached = m_cache.object(*name))
            return *cached;
    }

    QImageReader reader(QDir(folder()).filePath(*name));
    QImage loaded = reader.read();
    if (loaded.isNull())
        return {};
    // Kept apart from the heap: the decoded picture is freed here at once,
    // and one the cache lets go gives its memory back to the system, so the
    // process holds what the bound counts (whole pages).
    qsizetype held = 0;
    loaded = heldApart(loaded, &held);

    std::lock_guard lock(m_mutex);
    if (const QImage *cached = m_cache.object(*name)) // loaded meanwhile by another thread
        return *cached;
    const qint64 cost = qMax<qint64>(1, (held + 1023) / 1024);
    m_cache.insert(*name, new QImage(loaded), cost);
    return loaded;
}

void ThumbnailCache::load(const QString &name, QObject *receiver, std::function<void(const QImage &)> done)
{
    m_loads[m_nextLoad++ % m_loads.size()]->run(
        receiver, [this, name] { return image(name); },
        [done = std::move(done)](const WorkResult<QImage> &result) { done(result.value.value_or(QImage())); });
}

} // namespace ravesk
