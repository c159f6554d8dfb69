#include "media/MetadataService.h"

#include "media/MetadataReaderProvider.h"
#include "model/LibraryStore.h"
#include "model/Poste.h"

#include <QTimer>

namespace ravesk {

MetadataService &MetadataService::shared()
{
    static MetadataService *service =
        new MetadataService(std::make_shared<MetadataReaderProvider>());
    return *service;
}

MetadataService::MetadataService(std::shared_ptr<ClipMetadataProvider> provider, QObject *parent)
    : QObject(parent)
    , m_provider(std::move(provider))
{
}

void MetadataService::enqueue(const QUuid &cardID, const QString &root, LibraryStore *store)
{
    m_store = store;
    m_queue.append(Entry{cardID, root});
    if (m_running)
        return;
    m_running = true;
    // The drain starts from the event loop, as a task of its own.
    QTimer::singleShot(0, this, &MetadataService::nextCard);
}

void MetadataService::nextCard()
{
    while (!m_queue.isEmpty()) {
        m_current = m_queue.takeFirst();
        if (!m_store)
            continue;
        const std::optional<CardOffload> card = m_store->card(m_current.cardID);
        if (!card || card->clips.isEmpty())
            continue;
        m_clips = card->clips;
        // A copy stored under a conflict name is read there, not at its
        // path where another file stands.
        const int index = int(card->destinationPaths.indexOf(m_current.root));
        if (index >= 0) {
            const QHash<QString, QString> placed = card->displacedCopies(index);
            for (Clip &clip : m_clips)
                clip.relativePath = placed.value(clip.relativePath, clip.relativePath);
        }
        m_next = 0;
        nextClip();
        return;
    }
    m_running = false;
    m_clips.clear();
    Q_EMIT drained();
}

void MetadataService::nextClip()
{
    if (m_next >= m_clips.size()) {
        nextCard();
        return;
    }
    const Clip &clip = m_clips.at(m_next++);
    const QUuid clipID = clip.id;
    // Appended, not resolved: the clip's file stays below the copy folder.
    const QString path = m_current.root + u'/' + clip.relativePath;
    // Read again for every clip: a change of the setting applies to the next.
    const bool thumbnail = Poste::makeThumbnails();

    m_provider->read(path, clipID, thumbnail, this,
                     [this, cardID = m_current.cardID, clipID](const ClipMetadataProvider::Reading &r) {
                         if (m_store)
                             m_store->updateClip(cardID, clipID, [&r](Clip &c) { r.writeInto(c); });
                         // Through the event loop: a reading that was ready at once must
                         // not nest the next clip inside this one.
                         QMetaObject::invokeMethod(this, &MetadataService::nextClip, Qt::QueuedConnection);
                     });
}

} // namespace ravesk
