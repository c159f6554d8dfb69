#include "screens/library/ThumbnailLoader.h"

#include "app/Tiles.h"
#include "media/ThumbnailCache.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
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

QPixmap ThumbnailLoader::cover(const std::optional<QString> &name, const QSize &size, qreal radius,
                               qreal devicePixelRatio)
{
    if (!name || name->isEmpty() || size.isEmpty())
        return {};
    const QString key = QStringLiteral("ravesk.cover:") + *name + QLatin1Char(':') + QString::number(size.width())
                        + QLatin1Char('x') + QString::number(size.height()) + QLatin1Char(':')
                        + QString::number(radius) + QLatin1Char(':') + QString::number(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    const QImage picture = image(name);
    if (picture.isNull())
        return {};
    QImage out(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(devicePixelRatio);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF area(QPointF(0, 0), QSizeF(size));
        QPainterPath path;
        path.addRoundedRect(area, radius, radius);
        p.setClipPath(path);
        p.drawImage(area, picture, ThumbFill::coverSource(picture.size(), area.size()));
    }
    pixmap = QPixmap::fromImage(std::move(out));
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void ThumbnailLoader::pump()
{
    // Each worker reads a few pictures in one go: waking a thread costs the
    // main thread more than handing it several names.
    while (!m_queue.isEmpty() && m_running < m_pool.maxThreadCount()) {
        QList<QString> batch;
        while (!m_queue.isEmpty() && batch.size() < batchSize) {
            const QString name = m_queue.takeLast();
            m_queued.remove(name);
            m_inFlight.insert(name);
            batch.append(name);
        }
        ++m_running;
        QPointer<ThumbnailLoader> self(this);
        ThumbnailCache *cache = &m_cache;
        m_pool.start([self, cache, batch] {
            QList<bool> found;
            found.reserve(batch.size());
            for (const QString &name : batch)
                found.append(!cache->image(name).isNull());
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, batch, found] {
                    if (!self)
                        return;
                    --self->m_running;
                    for (qsizetype i = 0; i < batch.size(); ++i) {
                        self->m_inFlight.remove(batch.at(i));
                        if (!found.at(i))
                            self->m_missing.insert(batch.at(i));
                    }
                    for (const QString &name : batch)
                        Q_EMIT self->loaded(name);
                    self->pump();
                },
                Qt::QueuedConnection);
        });
    }
}

} // namespace ravesk
