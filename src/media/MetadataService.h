#pragma once

#include "workflow/ClipMetadataProvider.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>

namespace ravesk {

class LibraryStore;

// Reads the metadata and thumbnails of every clip of a card again, on the
// user's request ("Relire les métadonnées et vignettes"), outside the
// workflow's jobs. Cards wait in a first-in, first-out queue and are read one
// clip at a time off the main thread; each result goes into the library
// through the store as soon as its clip is read. No progress, no cancel.
// Main thread only.
class MetadataService : public QObject
{
    Q_OBJECT

public:
    // The application's service, reading with the media readers into the
    // application's thumbnails folder; made on first use.
    static MetadataService &shared();

    explicit MetadataService(std::shared_ptr<ClipMetadataProvider> provider,
                             QObject *parent = nullptr);

    // Queues the card `cardID`, whose clips' relative paths start at the copy
    // folder `root`, to be read into `store` (which replaces the store of
    // earlier requests). A drain already running reaches it in turn.
    void enqueue(const QUuid &cardID, const QString &root, LibraryStore *store);

    // A drain is under way.
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    // The queue is empty and the drain has ended.
    void drained();

private:
    struct Entry
    {
        QUuid cardID;
        QString root;
    };

    void nextCard();
    void nextClip();

    std::shared_ptr<ClipMetadataProvider> m_provider;
    QList<Entry> m_queue;
    bool m_running = false;
    QPointer<LibraryStore> m_store;

    // The card being read: its clips as they were when it was taken.
    Entry m_current;
    QList<Clip> m_clips;
    qsizetype m_next = 0;
};

} // namespace ravesk
