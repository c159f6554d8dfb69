#include "app/ViewClips.h"

#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"

#include <QTimer>

namespace ravesk {

ViewClips::ViewClips(LibraryStore *store, Navigation *nav, QObject *parent)
    : QObject(parent), m_store(store), m_nav(nav)
{
    // Any change of a card or of its clips may add, remove or edit a clip of the scope.
    connect(store, &LibraryStore::libraryChanged, this, &ViewClips::invalidate);
    connect(store, &LibraryStore::cardChanged, this, &ViewClips::invalidate);
    connect(store, &LibraryStore::clipsChanged, this, &ViewClips::invalidate);
    connect(store, &LibraryStore::projectChanged, this, &ViewClips::invalidate);
    connect(nav, &Navigation::scopeChanged, this, &ViewClips::invalidate);
    connect(nav, &Navigation::searchChanged, this, &ViewClips::invalidate);
}

const QList<ClipRef> &ViewClips::refs() const
{
    if (m_dirty) {
        m_refs = filter(m_store->clipRefs(m_nav->scope()), m_nav->search());
        m_dirty = false;
    }
    return m_refs;
}

void ViewClips::invalidate()
{
    m_dirty = true;
    if (m_announcePending)
        return;
    // A burst of changes (a card written clip by clip) is told once.
    m_announcePending = true;
    QTimer::singleShot(0, this, [this] {
        m_announcePending = false;
        Q_EMIT refsChanged();
    });
}

QString ViewClips::query(const QString &search)
{
    return Fmt::trimBlanks(search).toLower();
}

bool ViewClips::matches(const Clip &clip, const QString &query)
{
    if (query.isEmpty())
        return true;
    const QString *fields[] = {&clip.fileName, &clip.scene, &clip.take, &clip.comment, &clip.shot, &clip.label};
    for (const QString *field : fields)
        if (field->toLower().contains(query))
            return true;
    return clip.codec && clip.codec->toLower().contains(query);
}

QList<ClipRef> ViewClips::filter(const QList<ClipRef> &refs, const QString &search)
{
    const QString q = query(search);
    if (q.isEmpty())
        return refs;
    QList<ClipRef> kept;
    for (const ClipRef &ref : refs)
        if (matches(ref.clip, q))
            kept.append(ref);
    return kept;
}

} // namespace ravesk
