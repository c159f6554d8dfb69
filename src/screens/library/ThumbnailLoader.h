#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <optional>

namespace ravesk {

class ThumbnailCache;

// Hands the list and the grid their clips' thumbnails without reading a file
// or resampling a picture on the main thread. cover() answers from the
// process's pixmap cache; a miss is made by a worker (the file read through
// the thumbnail cache, then scaled and its corners rounded), newest requests
// first (what scrolled past is dropped once the queue is long), and announced
// by loaded(). Memory is the thumbnail cache's, the bounded pixmap cache's,
// and this object's own bounded cache of small covers. Main thread only.
//
// Small covers (a list's) are kept apart from the pixmap cache, where the
// larger ones (a grid's) are: a grid's cover would otherwise push out some
// twenty of them, and the first screens of the grid after the list would
// let go of a thousand small pictures in a few events (each one, long out
// of the processor's caches, costs microseconds to free).
class ThumbnailLoader : public QObject
{
    Q_OBJECT

public:
    explicit ThumbnailLoader(ThumbnailCache &cache, QObject *parent = nullptr);
    ~ThumbnailLoader() override;

    static ThumbnailLoader &shared();

    // The picture scaled to cover `size` (in device-independent pixels),
    // its corners rounded by `radius`, when it has been made; otherwise a
    // null pixmap, and it is made in the background.
    QPixmap cover(const std::optional<QString> &name, const QSize &size, qreal radius, qreal devicePixelRatio);

    // What cover() makes, on any thread: a null image for a null picture.
    static QImage makeCover(const QImage &picture, const QSize &size, qreal radius, qreal devicePixelRatio);

    static constexpr int maxQueued = 192;
    // Small covers (those that share mappings, see sharedMappingBelow) are
    // kept here up to this many bytes.
    static constexpr int smallCoversBytes = 2 * 1024 * 1024;
    // Covers a worker makes, at most, before it reports them.
    static constexpr int maxBatch = 12;

Q_SIGNALS:
    void loaded(const QString &name);

private:
    struct Request
    {
        QString key;  // in the pixmap cache
        QString name; // the thumbnail file
        QSize size;
        qreal radius = 0;
        qreal devicePixelRatio = 1;
    };
    // Hands the queue to the workers once the current event is done, so a
    // paint's requests wake each worker once.
    void schedulePump();
    void pump();
    // Keeps a cover made: a small one here, a larger one in the pixmap cache.
    void keep(const QString &key, const QPixmap &cover);

    ThumbnailCache &m_cache;
    QThreadPool m_pool;
    QList<Request> m_queue;      // newest last
    QSet<QString> m_queued;      // keys
    QSet<QString> m_inFlight;    // keys
    int m_running = 0;           // workers started and not yet reported
    bool m_pumpScheduled = false;
    QSet<QString> m_missing;     // names without a readable file: not asked again this run
    struct Shape
    {
        QSize size;
        qreal radius = -1;
        qreal devicePixelRatio = 0;
        QString suffix; // of the pixmap cache's key
    };
    Shape m_shape;
    QCache<QString, QPixmap> m_small{smallCoversBytes / 1024}; // cost: KiB
};

} // namespace ravesk
