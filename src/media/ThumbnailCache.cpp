#include "media/ThumbnailCache.h"

#include "media/PictureMemory.h"
#include "model/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>

namespace ravesk {

namespace {

// The largest decoded picture a reading thread keeps for the next read.
constexpr qsizetype keptDecodedBytes = 1 << 20;

} // namespace

ThumbnailCache &ThumbnailCache::shared()
{
    static ThumbnailCache cache;
    // Its threads end with the application, not among the statics.
    static const bool joined = [] {
        if (QCoreApplication::instance())
            qAddPostRoutine([] { ThumbnailCache::shared().join(); });
        return true;
    }();
    Q_UNUSED(joined);
    return cache;
}

void ThumbnailCache::join()
{
    for (const std::unique_ptr<BackgroundWork> &loads : m_loads)
        loads->join();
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

    // The file is decoded into a picture this thread keeps from one read to
    // the next, and what the cache keeps is copied apart from the heap (when
    // the cache lets it go, its memory serves the next picture or goes back
    // to the system, so the process holds what the bound counts, whole
    // pages, and a few megabytes more). A fresh decoded
    // picture per read would leave, once freed, a hole among the small
    // records the kept pictures need, and the heap would keep growing to
    // find room for the next one.
    thread_local QImage decoded;
    QImageReader reader(QDir(folder()).filePath(*name));
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    if (size.isValid() && format != QImage::Format_Invalid
        && (decoded.size() != size || decoded.format() != format))
        decoded = QImage(size, format);
    const bool read = reader.read(&decoded);
    const auto forgetLarge = qScopeGuard([] {
        // A picture larger than a thumbnail is not kept for the next read.
        if (decoded.sizeInBytes() > keptDecodedBytes)
            decoded = QImage();
    });
    if (!read || decoded.isNull())
        return {};
    qsizetype held = 0;
    const QImage loaded = heldApart(decoded, &held);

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
