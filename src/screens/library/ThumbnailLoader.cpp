#include "screens/library/ThumbnailLoader.h"

#include "app/Tiles.h"
#include "ui/VN.h"
#include "media/PictureMemory.h"
#include "media/ThumbnailCache.h"
#include "platform/BackgroundWork.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>

#include <algorithm>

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

QPixmap ThumbnailLoader::cover(const std::optional<QString> &name, const QSize &size, qreal radius,
                               qreal devicePixelRatio)
{
    if (!name || name->isEmpty() || size.isEmpty() || m_missing.contains(*name))
        return {};
    // The key's end, written once for a run of covers of one shape: the
    // numbers cost more to format than the lookup.
    if (size != m_shape.size || radius != m_shape.radius || devicePixelRatio != m_shape.devicePixelRatio) {
        m_shape = {size, radius, devicePixelRatio,
                   QLatin1Char(':') + QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height())
                       + QLatin1Char(':') + QString::number(radius) + QLatin1Char(':')
                       + QString::number(devicePixelRatio)};
    }
    const QString key = QStringLiteral("ravesk.cover:") + *name + m_shape.suffix;
    QPixmap pixmap;
    if (const QPixmap *small = m_small.object(key))
        return *small;
    if (QPixmapCache::find(key, &pixmap) || m_inFlight.contains(key))
        return pixmap;
    if (m_queued.contains(key)) {
        // Asked again: it is on screen now, so it goes to the front.
        const auto it = std::find_if(m_queue.begin(), m_queue.end(), [&](const Request &r) { return r.key == key; });
        if (it != m_queue.end()) {
            Request r = std::move(*it);
            m_queue.erase(it);
            m_queue.append(std::move(r));
        }
    } else {
        m_queue.append(Request{key, *name, size, radius, devicePixelRatio});
        m_queued.insert(key);
        while (m_queue.size() > maxQueued)
            m_queued.remove(m_queue.takeFirst().key);
    }
    schedulePump();
    return {};
}

QImage ThumbnailLoader::makeCover(const QImage &picture, const QSize &size, qreal radius, qreal devicePixelRatio)
{
    if (picture.isNull() || size.isEmpty())
        return {};
    // The pixmap cache keeps a cover long after this worker's passing
    // allocations are gone: its pixels live apart from the heap, so a cover
    // let go gives its memory back to the system, and the worker's heap does
    // not grow around the covers still kept.
    QImage out = imageApart(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(devicePixelRatio);
    out.fill(VN::clear);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    QPainterPath path;
    path.addRoundedRect(area, radius, radius);
    p.setClipPath(path);
    p.drawImage(area, picture, ThumbFill::coverSource(picture.size(), area.size()));
    p.end();
    return out;
}

void ThumbnailLoader::keep(const QString &key, const QPixmap &cover)
{
    // A small cover's pixels take whole pages of memory: it costs those.
    const qsizetype held = heldBytes(qsizetype(cover.width()) * cover.height() * cover.depth() / 8);
    if (held < sharedMappingBelow)
        m_small.insert(key, new QPixmap(cover), int(held / 1024));
    else
        QPixmapCache::insert(key, cover);
}

void ThumbnailLoader::schedulePump()
{
    if (m_pumpScheduled || m_running >= m_pool.maxThreadCount())
        return;
    m_pumpScheduled = true;
    QMetaObject::invokeMethod(this, [this] {
        m_pumpScheduled = false;
        pump();
    }, Qt::QueuedConnection);
}

void ThumbnailLoader::pump()
{
    // The queue is shared out between the idle workers: waking a thread
    // costs the main thread more than handing it several requests.
    while (!m_queue.isEmpty() && m_running < m_pool.maxThreadCount()) {
        const int idle = m_pool.maxThreadCount() - m_running;
        const int share = std::clamp(int((m_queue.size() + idle - 1) / idle), 1, maxBatch);
        QList<Request> batch;
        while (!m_queue.isEmpty() && batch.size() < share) {
            Request r = m_queue.takeLast();
            m_queued.remove(r.key);
            m_inFlight.insert(r.key);
            batch.append(std::move(r));
        }
        ++m_running;
        QPointer<ThumbnailLoader> self(this);
        ThumbnailCache *cache = &m_cache;
        m_pool.start([self, cache, batch] {
            // The covers yield to the main thread: on a station with few
            // cores, a scroll step must not wait for them.
            lowerThreadPriority();
            QList<QImage> covers;
            covers.reserve(batch.size());
            for (const Request &r : batch)
                covers.append(makeCover(cache->image(r.name), r.size, r.radius, r.devicePixelRatio));
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, batch, covers = std::move(covers)]() mutable {
                    if (!self)
                        return;
                    --self->m_running;
                    for (qsizetype i = 0; i < batch.size(); ++i) {
                        const Request &r = batch.at(i);
                        self->m_inFlight.remove(r.key);
                        if (covers.at(i).isNull())
                            self->m_missing.insert(r.name);
                        else
                            self->keep(r.key, QPixmap::fromImage(std::move(covers[i])));
                    }
                    for (const Request &r : batch)
                        Q_EMIT self->loaded(r.name);
                    self->pump();
                },
                Qt::QueuedConnection);
        });
    }
}

} // namespace ravesk
