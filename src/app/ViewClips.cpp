#include "app/ViewClips.h"

#include "model/Fmt.h"
#include "model/LibraryScope.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtConcurrent>

#include <array>
#include <functional>

namespace ravesk {

// ---- Rows ---------------------------------------------------------------------------

namespace {

// The text fields a search looks in, besides the optional codec.
std::array<const QString *, 6> searchedFields(const Clip &clip)
{
    return {&clip.fileName, &clip.scene, &clip.take, &clip.comment, &clip.shot, &clip.label};
}

} // namespace

ClipRows ClipRows::of(const QList<ClipRef> &refs)
{
    auto kept = std::make_shared<const QList<ClipRef>>(refs);
    auto items = std::make_shared<std::vector<ClipItem>>();
    items->reserve(size_t(kept->size()));
    for (const ClipRef &ref : *kept)
        items->push_back(ClipItem{ref.cardID, &ref.clip});
    ClipRows rows;
    rows.m_items = std::move(items);
    rows.m_keep = std::move(kept);
    return rows;
}

ClipRows ClipRows::of(const LibraryStore &store, const LibraryScope &scope)
{
    // The items point into the store's library, read in place: the copy kept
    // shares its lists, which the store copies before it changes them, so
    // nothing is copied here and nothing moves under the rows.
    auto kept = std::make_shared<const Library>(store.library());
    auto items = std::make_shared<std::vector<ClipItem>>();
    // Items are small: the list grows as it is read.
    store.forEachClipOf(scope, [&items](const CardOffload &card, const Clip &clip) {
        items->push_back(ClipItem{card.id, &clip});
    });
    ClipRows rows;
    rows.m_items = std::move(items);
    rows.m_keep = std::move(kept);
    return rows;
}

ClipRows ClipRows::subset(const std::vector<int> &positions) const
{
    auto items = std::make_shared<std::vector<ClipItem>>();
    items->reserve(positions.size());
    for (int i : positions)
        items->push_back(at(i));
    ClipRows rows;
    rows.m_items = std::move(items);
    rows.m_keep = m_keep;
    return rows;
}

QList<ClipRef> ClipRows::refs() const
{
    QList<ClipRef> out;
    out.reserve(size());
    for (const ClipItem &item : *this)
        out.emplaceBack(item.cardID, *item.clip);
    return out;
}

// ---- Search keys --------------------------------------------------------------------

// The searched fields of a card's clips, lower-cased and joined by a null
// character (a query holding none cannot match across two fields), for the
// list of clips they were read from, which they keep.
struct ViewClips::CardKeys
{
    QList<Clip> clips;
    QString text;
    std::vector<qsizetype> start; // of each clip's fields in `text`, and the end

    explicit CardKeys(const QList<Clip> &from)
        : clips(from)
    {
        start.reserve(size_t(clips.size()) + 1);
        for (const Clip &clip : std::as_const(clips)) {
            start.push_back(text.size());
            for (const QString *field : searchedFields(clip)) {
                text += field->toLower();
                text += QChar(0);
            }
            if (clip.codec)
                text += clip.codec->toLower();
        }
        start.push_back(text.size());
    }

    // Whether `clip` is one of the clips of `list` (not an equal copy).
    static bool holds(const QList<Clip> &list, const Clip *clip)
    {
        const std::less<const Clip *> before;
        return !before(clip, list.constData()) && before(clip, list.constData() + list.size());
    }

    // The folded fields of a clip of `clips`; none for another clip.
    std::optional<QStringView> of(const Clip *clip) const
    {
        if (!holds(clips, clip))
            return std::nullopt;
        const size_t i = size_t(clip - clips.constData());
        return QStringView(text).sliced(start[i], start[i + 1] - start[i]);
    }
};

// ---- View clips ---------------------------------------------------------------------

ViewClips::ViewClips(LibraryStore *store, Navigation *nav, QObject *parent)
    : QObject(parent), m_store(store), m_nav(nav)
{
    // A change of a card or of its clips may add, remove or edit a clip of
    // the scope when the scope may hold that card.
    connect(store, &LibraryStore::libraryChanged, this, [this] {
        m_keys.clear();
        invalidate();
    });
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

ViewClips::~ViewClips() = default;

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

const ClipRows &ViewClips::rows() const
{
    if (!m_dirty)
        return m_rows;
    // The old lists go before the new ones are made.
    m_refs.clear();
    m_refsMade = false;
    const bool scopeRead = m_scopeDirty;
    if (m_scopeDirty) {
        m_rows = {};
        m_scopeRefs.clear();
        m_scopeRefsMade = false;
        m_scopeRows = ClipRows::of(*m_store, m_nav->scope());
        m_scopeDirty = false;
    }
    const QString q = query(m_nav->search());
    if (q.isEmpty()) {
        m_rows = m_scopeRows;
    } else {
        const std::vector<int> kept = matching(q);
        // A query that every clip passes shares the scope's list.
        m_rows = qsizetype(kept.size()) == m_scopeRows.size() ? m_scopeRows : m_scopeRows.subset(kept);
    }
    // After a search, which made the keys it needed here: the worker only
    // makes those still missing.
    if (scopeRead)
        prepareKeys();
    m_dirty = false;
    return m_rows;
}

const QList<ClipRef> &ViewClips::refs() const
{
    const ClipRows &shown = rows();
    if (m_refsMade)
        return m_refs;
    if (shown.sameList(m_scopeRows)) {
        if (!m_scopeRefsMade) {
            m_scopeRefs = m_scopeRows.refs();
            m_scopeRefsMade = true;
        }
        m_refs = m_scopeRefs;
    } else {
        m_refs = shown.refs();
    }
    m_refsMade = true;
    return m_refs;
}

std::vector<int> ViewClips::matching(const QString &q) const
{
    std::vector<int> kept;
    // Fields are joined by a null character: a query holding one is
    // matched field by field.
    const bool joinedKeys = !q.contains(QChar(0));
    const CardKeys *keys = nullptr;
    QUuid keysCard;
    bool keysLooked = false;
    for (qsizetype i = 0; i < m_scopeRows.size(); ++i) {
        const ClipItem &item = m_scopeRows.at(i);
        if (joinedKeys && (!keysLooked || item.cardID != keysCard)) {
            keysCard = item.cardID;
            keysLooked = true;
            keys = keysFor(item);
        }
        const std::optional<QStringView> folded = keys ? keys->of(item.clip) : std::nullopt;
        if (folded ? folded->contains(q) : matches(*item.clip, q))
            kept.push_back(int(i));
    }
    return kept;
}

const ViewClips::CardKeys *ViewClips::keysFor(const ClipItem &item) const
{
    auto it = m_keys.constFind(item.cardID);
    if (it != m_keys.cend() && (*it)->of(item.clip))
        return it->get();
    // Keys made for the card's clips as the store holds them now, which are
    // the ones the scope reads unless the card changed since.
    const std::optional<CardOffload> card = m_store->card(item.cardID);
    if (!card || !CardKeys::holds(card->clips, item.clip))
        return nullptr;
    auto made = std::make_shared<CardKeys>(card->clips);
    m_keys.insert(item.cardID, made);
    return made.get();
}

void ViewClips::prepareKeys() const
{
    // The cards of the scope whose search keys are missing or out of date,
    // with their clips as the store holds them (the ones the rows read).
    QHash<QUuid, QList<Clip>> current;
    const Project p = m_store->project();
    for (const ShootDay &d : p.days)
        for (const CardOffload &c : d.cards)
            if (!current.contains(c.id))
                current.insert(c.id, c.clips);
    std::vector<std::pair<QUuid, QList<Clip>>> missing;
    QSet<QUuid> seen;
    QUuid last;
    for (const ClipItem &item : m_scopeRows) {
        if (item.cardID == last)
            continue;
        last = item.cardID;
        if (seen.contains(item.cardID))
            continue;
        seen.insert(item.cardID);
        auto it = m_keys.constFind(item.cardID);
        if (it != m_keys.cend() && (*it)->of(item.clip))
            continue;
        auto c = current.constFind(item.cardID);
        if (c != current.cend() && CardKeys::holds(*c, item.clip))
            missing.emplace_back(item.cardID, *c);
    }
    if (missing.empty())
        return;
    // Folded on a worker as soon as the scope opens, so the first letter
    // typed finds them made; a search before they arrive makes its own.
    QPointer<const ViewClips> self(this);
    (void)QtConcurrent::run([self, missing = std::move(missing)] {
        auto made = std::make_shared<std::vector<std::pair<QUuid, std::shared_ptr<CardKeys>>>>();
        made->reserve(missing.size());
        for (const auto &[cardID, clips] : missing)
            made->emplace_back(cardID, std::make_shared<CardKeys>(clips));
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(app, [self, made] {
            if (!self)
                return;
            for (const auto &[cardID, keys] : *made) {
                // Kept when they are still the card's (its clips are the
                // store's), in place of keys of an older state of the card,
                // unless keys of this state were made meanwhile.
                const std::optional<CardOffload> card = self->m_store->card(cardID);
                if (!card || card->clips.constData() != keys->clips.constData())
                    continue;
                auto it = self->m_keys.find(cardID);
                if (it != self->m_keys.end() && (*it)->clips.constData() == keys->clips.constData())
                    continue;
                self->m_keys.insert(cardID, keys);
            }
        }, Qt::QueuedConnection);
    });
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
    for (const QString *field : searchedFields(clip))
        if (field->toLower().contains(query))
            return true;
    return clip.codec && clip.codec->toLower().contains(query);
}

} // namespace ravesk
