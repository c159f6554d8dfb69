#include "app/ViewClips.h"

#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"

#include <QTimer>

namespace ravesk {

ViewClips::ViewClips(LibraryStore *store, Navigation *nav, QObject *parent)
    : QObject(parent), m_store(store), m_nav(nav)
{
    // A change of a card or of its clips may add, remove or edit a clip of
    // the scope when the scope may hold that card.
    connect(store, &LibraryStore::libraryChanged, this, &ViewClips::invalidate);
    auto cardChange = [this](const QUuid &cardID) {
        if (scopeMayHold(cardID))
            invalidate();
    };
    connect(store, &LibraryStore::cardChanged, this, cardChange);
    connect(store, &LibraryStore::clipsChanged, this, cardChange);
    connect(store, &LibraryStore::projectChanged, this, [this](const QUuid &projectID) {
        // A card scope shows its card in whichever production holds it;
        // the other scopes are the current production's.
        if (m_nav->scope().kind() == LibraryScope::Kind::card || projectID == m_store->project().id)
            invalidate();
    });
    connect(nav, &Navigation::scopeChanged, this, &ViewClips::invalidate);
    connect(nav, &Navigation::searchChanged, this, &ViewClips::refilter);
}

bool ViewClips::scopeMayHold(const QUuid &cardID) const
{
    const LibraryScope &scope = m_nav->scope();
    if (scope.kind() == LibraryScope::Kind::card)
        return scope.cardID() == cardID;
    const Project p = m_store->project();
    for (const ShootDay &d : p.days) {
        if ((scope.kind() == LibraryScope::Kind::day || scope.kind() == LibraryScope::Kind::camera)
            && d.id != scope.dayID())
            continue;
        // A camera scope follows every card of its day: the card's camera
        // may be what changed.
        for (const CardOffload &c : d.cards)
            if (c.id == cardID)
                return true;
    }
    return false;
}

const QList<ClipRef> &ViewClips::refs() const
{
    if (!m_dirty)
        return m_refs;
    const QString q = query(m_nav->search());
    const bool narrower = !m_scopeDirty && !m_query.isEmpty() && q.contains(m_query);
    if (m_scopeDirty) {
        // The old lists go before the new one is read.
        m_refs.clear();
        m_scopeRefs.clear();
        m_scopeRefs = m_store->clipRefs(m_nav->scope());
        m_scopeDirty = false;
    }
    // Every clip that passes a longer query passed the shorter one.
    const QList<ClipRef> &source = narrower ? m_refs : m_scopeRefs;
    QList<ClipRef> kept = q.isEmpty() ? m_scopeRefs : keepMatching(source, q);
    m_refs = std::move(kept);
    m_query = q;
    m_dirty = false;
    return m_refs;
}

void ViewClips::invalidate()
{
    m_scopeDirty = true;
    announce();
}

void ViewClips::refilter()
{
    announce();
}

void ViewClips::announce()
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
    return keepMatching(refs, query(search));
}

QList<ClipRef> ViewClips::keepMatching(const QList<ClipRef> &refs, const QString &q)
{
    if (q.isEmpty())
        return refs;
    // The positions first: a query that every clip passes shares the list,
    // and the others copy only the clips they keep.
    QList<qsizetype> keep;
    for (qsizetype i = 0; i < refs.size(); ++i)
        if (matches(refs.at(i).clip, q))
            keep.append(i);
    if (keep.size() == refs.size())
        return refs;
    QList<ClipRef> kept;
    kept.reserve(keep.size());
    for (qsizetype i : std::as_const(keep))
        kept.append(refs.at(i));
    return kept;
}

} // namespace ravesk
