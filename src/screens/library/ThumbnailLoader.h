#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <optional>

namespace ravesk {

class ThumbnailCache;

// Hands the list and the grid their clips' thumbnails without reading a file
// on the main thread: image() answers from the thumbnail cache's memory, and
// a miss is read by a worker, newest requests first (what scrolled past is
// dropped once the queue is long), then announced by loaded(). Memory is the
// cache's and the bounded pixmap cache's: this object keeps no picture. Main
// thread only.
class ThumbnailLoader : public QObject
{
    Q_OBJECT

public:
    explicit ThumbnailLoader(ThumbnailCache &cache, QObject *parent = nullptr);
    ~ThumbnailLoader() override;

    static ThumbnailLoader &shared();

    // The picture when it is in memory; otherwise a null image, and the file
    // is read in the background.
    QImage image(const std::optional<QString> &name);

    // The picture scaled to cover `size` (in device-independent pixels),
    // its corners rounded by `radius`, drawn once and then kept in the
    // process's pixmap cache, so a scroll only copies pixels; a null pixmap
    // while the picture is not in memory (it is then read as image() reads).
    QPixmap cover(const std::optional<QString> &name, const QSize &size, qreal radius, qreal devicePixelRatio);

    static constexpr int maxQueued = 192;
    // Pictures a worker reads before it reports them.
    static constexpr int batchSize = 4;

Q_SIGNALS:
    void loaded(const QString &name);

private:
    void pump();

    ThumbnailCache &m_cache;
    QThreadPool m_pool;
    QList<QString> m_queue;      // newest last
    QSet<QString> m_queued;
    QSet<QString> m_inFlight;
    int m_running = 0;           // workers started and not yet reported
    QSet<QString> m_missing;     // no readable file: not asked again this run
};

} // namespace ravesk
