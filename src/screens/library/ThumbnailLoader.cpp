#include "screens/library/ThumbnailLoader.h"

#include "media/ThumbnailCache.h"

#include <QCoreApplication>
#include <QPointer>

namespace ravesk {

ThumbnailLoader::ThumbnailLoader(ThumbnailCache &cache, QObject *parent)
    : QObject(parent)
    , m_cache(cache)
{
    m_pool.setMaxThreadCount(2);
}

ThumbnailLoader::~ThumbnailLoader()
{
    m_queue.clear();
    m_pool.waitForDone();
}

ThumbnailLoader &ThumbnailLoader::shared()
{
    static ThumbnailLoader *loader = new ThumbnailLoader(ThumbnailCache::shared(), QCoreApplication::instance());
    return *loader;
}

QImage ThumbnailLoader::image(const std::optional<QString> &name)
{
    if (!name || name->isEmpty())
        return {};
    QImage image = m_cache.cachedImage(name);
    if (!image.isNull() || m_missing.contains(*name) || m_inFlight.contains(*name))
        return image;
    if (m_queued.contains(*name)) {
        // Asked again: it is on screen now, so it goes to the front.
        m_queue.removeOne(*name);
        m_queue.append(*name);
    } else {
        m_queue.append(*name);
        m_queued.insert(*name);
        while (m_queue.size() > maxQueued)
            m_queued.remove(m_queue.takeFirst());
    }
    pump();
    return {};
}

void ThumbnailLoader::pump()
{
    while (!m_queue.isEmpty() && m_inFlight.size() < m_pool.maxThreadCount()) {
        const QString name = m_queue.takeLast();
        m_queued.remove(name);
        m_inFlight.insert(name);
        QPointer<ThumbnailLoader> self(this);
        ThumbnailCache *cache = &m_cache;
        m_pool.start([self, cache, name] {
            const bool found = !cache->image(name).isNull();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, name, found] {
                    if (!self)
                        return;
                    self->m_inFlight.remove(name);
                    if (!found)
                        self->m_missing.insert(name);
                    Q_EMIT self->loaded(name);
                    self->pump();
                },
                Qt::QueuedConnection);
        });
    }
}

} // namespace ravesk
