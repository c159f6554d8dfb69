/*
 * Presents clips as a table, either flat or as header rows followed by their clips, sorted within
 * each group by several columns. rebuild() prepares a complete new State (clips, groups, sorted
 * members, rows, row identifiers) and swaps it in, with a reset only when the row identifiers
 * differ; setCollapsed() instead edits the rows in place. Text columns are sorted through integer
 * ranks, which are costly to make, so they are reused between lists and the file name ranks are
 * prepared by a worker. The model and that worker share a SortKeyCache, guarded by its mutex.
 */
#include "screens/library/ClipListModel.h"

#include "ui/VN.h"
#include "app/ViewClips.h"
#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/Timecode.h"

#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QScopedValueRollback>
#include <QtConcurrent>

#include <atomic>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unordered_map>

namespace ravesk {

namespace {

// The model and the worker each make their own collator here. Their sort keys end up in one shared
// cache and are compared with each other, so both collators must have the same settings.
QCollator frenchCollator()
{
    // The natural order of file browsers: case ignored, digit runs compared
    // by value. Explicit locale: the order never follows the environment.
    QCollator c{QLocale(QLocale::French, QLocale::France)};
    c.setNumericMode(true);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setIgnorePunctuation(false);
    return c;
}

bool isTextColumn(ListColumns::Column c)
{
    return c == ListColumns::clip || c == ListColumns::tc || c == ListColumns::codec || c == ListColumns::checksum;
}

// The text a column is ranked by, which can differ from the text shown: a missing codec is
// displayed as "…" or "RAW" but ranked as an empty text. sameSortText() must cover the same
// fields.
QString sortText(const Clip &clip, ListColumns::Column column)
{
    switch (column) {
    case ListColumns::clip: return clip.fileName.toLower();
    case ListColumns::tc: return clip.timecode.value_or(QString());
    case ListColumns::codec: return clip.codec.value_or(QString());
    case ListColumns::checksum: return clip.hash;
    default: return {};
    }
}

// An unknown duration is -1, so it sorts apart from a real duration of 0. The image column sorts
// by pixel count, 1920 × 1080 giving 2073600, multiplied in 64 bits so that large sizes do not
// overflow an int.
double sortNumber(const Clip &clip, ListColumns::Column column)
{
    switch (column) {
    case ListColumns::duration: return clip.duration.value_or(-1);
    case ListColumns::image: return double(qint64(clip.width.value_or(0)) * clip.height.value_or(0));
    case ListColumns::fps: return clip.fps.value_or(0);
    case ListColumns::size: return double(clip.size);
    case ListColumns::copies: return clip.verifiedCopies;
    case ListColumns::rating: return clip.rating;
    default: return 0;
    }
}

QString codecText(const Clip &clip)
{
    if (clip.codec)
        return *clip.codec;
    return clip.isPlayable() ? QStringLiteral("…") : QStringLiteral("RAW");
}

// One text for all members, "mixte" for several, empty for none.
QString distinct(const QSet<QString> &values)
{
    // A placeholder such as "—" counts as a value like the others, so one clip without a rate
    // among clips at 25 gives "mixte".
    if (values.isEmpty())
        return {};
    if (values.size() == 1)
        return *values.cbegin();
    return QStringLiteral("mixte");
}

} // namespace

// Collation keys by text, shared with the worker that prepares them, and the
// name ranks the worker made for the last list it was given.
class SortKeyCache
{
public:
    // Ranks of `texts` (0 for the first in order; equal texts, equal ranks),
    // the missing keys made with `collator`, which belongs to the calling
    // thread. The keys used are copies (they share their data), so another
    // thread may clear the cache meanwhile.
    //
    // Once abandoned (the model is gone), a worker's ranking stops early and
    // gives none: a large list takes seconds to rank, and the application's
    // end waits for its workers.
    std::vector<int> ranks(const QList<QString> &texts, const QCollator &collator)
    {
        try {
            // Abandonment travels as an exception because std::sort offers no other way to stop
            // from inside its comparison. It is caught here and does not reach callers.
            return ranksOrAbandon(texts, collator);
        } catch (const Abandoned &) {
            return {};
        }
    }

    // May be called while a worker is ranking; the flag is atomic and needs no lock.
    void abandon() { m_abandoned = true; }
    bool abandoned() const { return m_abandoned; }

    // The worker's name ranks of a list. The list is held with them, so no
    // other list can take its place in memory and be mistaken for it.
    void setNameRanks(const ClipRows &refs, std::vector<int> ranks)
    {
        QMutexLocker lock(&m_mutex);
        m_rankedList = refs;
        m_nameRanks = std::move(ranks);
    }
    std::optional<std::vector<int>> takeNameRanks(const ClipRows &refs)
    {
        QMutexLocker lock(&m_mutex);
        // Ranks are indexed by position in their list, so they mean nothing for another one. On a
        // mismatch they stay stored and the caller ranks for itself.
        if (!m_rankedList.sameList(refs))
            return std::nullopt;
        // The ranks are moved out and can be taken once, so the list they belong to is let go as
        // well.
        m_rankedList = {};
        return std::move(m_nameRanks);
    }

private:
    struct Abandoned
    {
    };
    // Every so many steps of a long loop.
    void stopIfAbandoned(size_t step) const
    {
        // The mask lets the flag be read at step 0 and then once in 4096 steps, which keeps the
        // cost out of the tight loops.
        if ((step & 0xFFF) == 0 && m_abandoned.load(std::memory_order_relaxed))
            throw Abandoned{};
    }

    // Works on distinct texts, then maps the result back to positions. For "b", "a", "b" the
    // distinct texts are "b" and "a" and `of` starts as 0, 1, 0; sorting puts "a" first, so
    // `rankOf` is 1, 0 and the result is 1, 0, 1. Many clips with the same codec therefore cost
    // one key.
    std::vector<int> ranksOrAbandon(const QList<QString> &texts, const QCollator &collator)
    {
        QHash<QString, int> distinctIndex;
        QList<QString> distinctTexts;
        std::vector<int> of(texts.size());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            stopIfAbandoned(size_t(i));
            auto it = distinctIndex.find(texts.at(i));
            if (it == distinctIndex.end()) {
                it = distinctIndex.insert(texts.at(i), int(distinctTexts.size()));
                distinctTexts.append(texts.at(i));
            }
            of[i] = *it;
        }
        // Optional because a QCollatorSortKey cannot be built empty. The gaps are filled below,
        // before the sort reads them.
        std::vector<std::optional<QCollatorSortKey>> keys(distinctTexts.size());
        QList<qsizetype> missing;
        {
            QMutexLocker lock(&m_mutex);
            // Clearing is harmless to a ranking in progress, which holds its own copies in `keys`.
            if (m_keys.size() > 600000)
                m_keys.clear(); // a long session of many large scopes
            for (qsizetype i = 0; i < distinctTexts.size(); ++i) {
                auto it = m_keys.find(distinctTexts.at(i));
                if (it != m_keys.end())
                    keys[i] = it->second;
                else
                    missing.append(i);
            }
        }
        // New keys are made outside the lock, then shared.
        for (qsizetype n = 0; n < missing.size(); ++n) {
            stopIfAbandoned(size_t(n));
            keys[missing.at(n)] = collator.sortKey(distinctTexts.at(missing.at(n)));
        }
        if (!missing.isEmpty()) {
            QMutexLocker lock(&m_mutex);
            // The other thread may have added the same text since the lock was released;
            // try_emplace then keeps the key already there.
            for (qsizetype i : std::as_const(missing))
                m_keys.try_emplace(distinctTexts.at(i), *keys[i]);
        }
        std::vector<int> order(distinctTexts.size());
        for (int i = 0; i < int(order.size()); ++i)
            order[i] = i;
        size_t compared = 0;
        // An exception thrown here leaves `order` half sorted, which does not matter since it is
        // discarded.
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            stopIfAbandoned(++compared);
            return keys[a]->compare(*keys[b]) < 0;
        });
        std::vector<int> rankOf(order.size());
        int rank = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            // The rank grows only where the collator sees a difference. Distinct texts it holds
            // equal share a rank, which lets the next sort column decide between them.
            if (i > 0 && keys[order[i - 1]]->compare(*keys[order[i]]) != 0)
                ++rank;
            rankOf[order[i]] = rank;
        }
        for (int &v : of)
            v = rankOf[v];
        return of;
    }

    std::atomic<bool> m_abandoned{false};
    QMutex m_mutex;
    std::unordered_map<QString, QCollatorSortKey> m_keys;
    ClipRows m_rankedList;
    std::vector<int> m_nameRanks;
};

struct ClipListModel::HeaderCache
{
    QString texts[ListColumns::count];
};

ClipListModel::ClipListModel(LibraryStore &store, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
    , m_keys(std::make_shared<SortKeyCache>())
    , m_collator(frenchCollator())
{
}

ClipListModel::~ClipListModel()
{
    // The worker may hold its own reference to the cache and outlive the model, so it is told to
    // stop rather than waited for.
    m_keys->abandon();
}

void ClipListModel::setRefs(const QList<ClipRef> &refs)
{
    setClips(ClipRows::of(refs));
}

void ClipListModel::setClips(const ClipRows &clips)
{
    // Rebuilding comes first: it may carry over or compute the name ranks, and then no worker is
    // needed.
    rebuild(clips);
    if (!m_s.ranks.contains(int(ListColumns::clip)))
        prepareKeys(clips);
}

void ClipListModel::setGroupBy(const QString &mode)
{
    if (mode == m_groupBy)
        return;
    m_groupBy = mode;
    rebuild(m_s.clips);
}

void ClipListModel::setSortOrder(const QList<SortDescriptor> &order)
{
    if (order == m_sortOrder)
        return;
    m_sortOrder = order;
    rebuild(m_s.clips);
}

// The chosen column becomes the first criterion and the earlier ones follow as tie-breakers,
// without a second entry for the same column. With size descending then name ascending, sorting by
// name descending gives name descending then size descending.
void ClipListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ListColumns::count)
        return;
    QList<SortDescriptor> next{{ListColumns::Column(column), order}};
    for (const SortDescriptor &d : std::as_const(m_sortOrder))
        if (d.column != column)
            next.append(d);
    setSortOrder(next);
}

// Stores the set even in the flat list, where it has no visible effect, so that it applies once
// grouping returns. Sorting is not redone: sortedMembers holds the clips of closed groups too.
void ClipListModel::setCollapsed(const QSet<QString> &groupIDs)
{
    if (groupIDs == m_collapsed)
        return;
    const QSet<QString> before = m_collapsed;
    m_collapsed = groupIDs;
    if (m_groupBy == QLatin1String("none"))
        return;
    // Stays true while views react to the row signals below, and gets its former value back on
    // return.
    const QScopedValueRollback changing(m_changingRows, true);
    // Each group that opened or closed inserts or removes its clips in
    // place, so the rows around it keep their place on screen.
    int row = 0;
    for (int g = 0; g < m_s.groups.size(); ++g) {
        const QString &id = m_s.groups.at(g).id;
        const bool was = !before.contains(id);
        const bool now = !m_collapsed.contains(id);
        const QList<int> &members = m_s.sortedMembers.at(g);
        const int n = int(members.size());
        // `row` walks the rows as they stand after the changes made so far. If the first group
        // opens with 3 clips, its header is row 0 and the next header moves from row 1 to row 4.
        const int header = row;
        row += 1;
        if (was == now) {
            row += now ? n : 0;
            continue;
        }
        if (now) {
            beginInsertRows({}, row, row + n - 1);
            QList<Row> clips;
            QList<QUuid> ids;
            for (int ref : members) {
                clips.append({g, ref});
                ids.append(m_s.clips.at(ref).id());
            }
            // A gap is opened once and then filled, which shifts the rows behind it a single time.
            // `rows` and `rowIds` must keep the same length and order.
            m_s.rows.insert(row, n, Row{});
            m_s.rowIds.insert(row, n, QUuid());
            std::copy(clips.cbegin(), clips.cend(), m_s.rows.begin() + row);
            std::copy(ids.cbegin(), ids.cend(), m_s.rowIds.begin() + row);
            // Marked before endInsertRows(), because a view answering that signal may already ask
            // for rowOfClip().
            m_rowIndexDirty = true;
            endInsertRows();
            row += n;
        } else {
            beginRemoveRows({}, row, row + n - 1);
            m_s.rows.remove(row, n);
            m_s.rowIds.remove(row, n);
            m_rowIndexDirty = true;
            endRemoveRows();
        }
        const QModelIndex h = index(header, 0);
        // The header itself neither came nor went, so its changed ExpandedRole has to be announced
        // separately.
        Q_EMIT dataChanged(h, h, {ExpandedRole});
    }
}

void ClipListModel::prepareKeys(const ClipRows &refs)
{
    // File names are the column sorted most: a worker ranks them as soon as
    // a list arrives, so a sort by name does not hold the screen. The list
    // is shared with the worker, never copied.
    std::weak_ptr<SortKeyCache> weak = m_keys;
    (void)QtConcurrent::run([weak, refs] {
        // The weak reference lets a worker that starts after the model is gone find nothing and
        // leave. Once locked, the cache lives until the ranking ends.
        std::shared_ptr<SortKeyCache> keys = weak.lock();
        if (!keys || keys->abandoned())
            return;
        QList<QString> names;
        names.reserve(refs.size());
        for (const ClipItem &ref : refs)
            names.append(sortText(*ref.clip, ListColumns::clip));
        // Made inside the worker, since the model's own collator belongs to the main thread.
        const QCollator collator = frenchCollator();
        std::vector<int> ranks = keys->ranks(names, collator);
        if (!keys->abandoned())
            keys->setNameRanks(refs, std::move(ranks));
    });
}

// Returns ranks already in the state, else takes the worker's if they are ready for this very
// list, else computes them on this thread. It does not wait for the worker.
const std::vector<int> &ClipListModel::textRanks(State &state, ListColumns::Column column) const
{
    auto it = state.ranks.find(int(column));
    if (it != state.ranks.end())
        return *it;
    if (column == ListColumns::clip)
        if (std::optional<std::vector<int>> ready = m_keys->takeNameRanks(state.clips))
            return *state.ranks.insert(int(column), std::move(*ready));
    QList<QString> texts;
    texts.reserve(state.clips.size());
    for (const ClipItem &ref : state.clips)
        texts.append(sortText(*ref.clip, column));
    return *state.ranks.insert(int(column), m_keys->ranks(texts, m_collator));
}

QList<int> ClipListModel::sorted(const QList<int> &members, const QList<SortDescriptor> &order) const
{
    return sortedIn(m_s, members, order);
}

// Sorts positions into state.clips, not clips, and leaves `members` as it was. The state is passed
// in because rebuild() sorts one that is not yet shown, and ranks made on the way are stored in it
// for later sorts.
QList<int> ClipListModel::sortedIn(State &state, const QList<int> &members, const QList<SortDescriptor> &order) const
{
    if (order.isEmpty())
        return members;
    // One key vector per descriptor over the rows, then one stable sort.
    struct Key
    {
        const std::vector<int> *ranks = nullptr;
        std::vector<double> numbers;
        bool descending = false;
    };
    std::vector<Key> keys(order.size());
    for (qsizetype k = 0; k < order.size(); ++k) {
        keys[k].descending = order.at(k).order == Qt::DescendingOrder;
        if (isTextColumn(order.at(k).column)) {
            keys[k].ranks = &textRanks(state, order.at(k).column);
        } else {
            // Sized for the whole list so that it can be indexed by clip position like the ranks,
            // though only the entries of `members` are filled and read.
            keys[k].numbers.resize(size_t(state.clips.size()));
            for (int i : members)
                keys[k].numbers[i] = sortNumber(*state.clips.at(i).clip, order.at(k).column);
        }
    }
    QList<int> out = members;
    // Descending order swaps the comparison rather than reversing the result, so clips equal in
    // every column keep their input order in both directions. The first column that differs
    // decides.
    std::stable_sort(out.begin(), out.end(), [&keys](int a, int b) {
        for (const Key &k : keys) {
            const double va = k.ranks ? (*k.ranks)[a] : k.numbers[a];
            const double vb = k.ranks ? (*k.ranks)[b] : k.numbers[b];
            if (va == vb)
                continue;
            return k.descending ? va > vb : va < vb;
        }
        return false;
    });
    return out;
}

// Builds the next state aside and leaves m_s readable until the swap, because the old ranks,
// groups and row identifiers are still consulted. Called for new clips, a new grouping and a new
// sort order alike, it works out from the differences what can be reused.
void ClipListModel::rebuild(const ClipRows &refs)
{
    State next;
    next.clips = refs;
    next.groupBy = m_groupBy;
    const bool sameClips = refs.sameList(m_s.clips);
    if (sameClips) {
        next.ranks = m_s.ranks; // the same list: its ranks still hold
    } else {
        // When ranks can be neither recovered nor carried over this is empty, and textRanks()
        // fills in the columns the sort needs.
        next.ranks = refs.sameList(m_kept.clips) ? m_kept.ranks : carriedRanks(m_s, refs);
        // The list left is kept with its ranks when it is the larger one (a
        // search narrowed it), so clearing the search finds them again; one
        // of the same size (an edit read the library anew) never comes back.
        if (m_s.clips.size() > refs.size() && !m_s.ranks.isEmpty())
            m_kept = Kept{m_s.clips, m_s.ranks};
        else if (!refs.sameList(m_kept.clips))
            m_kept = {};
    }
    const bool flat = m_groupBy == QLatin1String("none");
    if (sameClips && m_s.groupBy == m_groupBy) {
        // Only the order or the open groups changed: the groups, read from
        // the same clips of the same library, still hold.
        next.required = m_s.required;
        next.groups = m_s.groups;
        next.groupIDs = m_s.groupIDs;
    } else {
        const Project project = m_store.project();
        // Read together with the groups, so the copy counts and the header colours rest on the
        // same project.
        next.required = project.requiredCopies;
        if (!flat)
            next.groups = ClipGroupIndex::make(next.clips, m_groupBy, m_store, &m_copyCounts);
        for (const ClipGroupIndex &g : std::as_const(next.groups))
            next.groupIDs.append(groupID(g.id));
    }
    if (flat) {
        QList<int> all(next.clips.size());
        for (int i = 0; i < all.size(); ++i)
            all[i] = i;
        // The flat list is stored as a single entry at index 0, where buildRows() looks for it.
        next.sortedMembers.append(sortedIn(next, all, m_sortOrder));
    } else {
        for (const ClipGroupIndex &g : std::as_const(next.groups))
            next.sortedMembers.append(sortedIn(next, g.members, m_sortOrder));
    }
    next.rows = buildRows(next, m_groupBy, m_collapsed);
    // One identifier per row, in row order: the clip's own or its group's. The comparison below
    // relies on this to tell whether the same rows are shown.
    next.rowIds.reserve(next.rows.size());
    for (const Row &r : std::as_const(next.rows))
        next.rowIds.append(r.ref >= 0 ? next.clips.at(r.ref).id() : next.groupIDs.at(r.group));

    // The same rows as shown: only their data changed (a rating, a look, a
    // verification), and the view keeps its place and selection.
    if (next.rowIds == m_s.rowIds) {
        m_s = std::move(next);
        // The cached header texts are stored by group number and would otherwise describe the
        // former state. The row index can stay, as the identifiers have not moved.
        m_headerCache.clear();
        if (!m_s.rows.isEmpty())
            Q_EMIT dataChanged(index(0, 0), index(int(m_s.rows.size()) - 1, ListColumns::count - 1));
        return;
    }
    const QScopedValueRollback changing(m_changingRows, true);
    beginResetModel();
    m_s = std::move(next);
    m_headerCache.clear();
    m_rowIndexDirty = true;
    endResetModel();
}

namespace {

// Whether a clip's sort text of a text column is the same in two copies.
bool sameSortText(const Clip &a, const Clip &b, ListColumns::Column column)
{
    // Stricter than the ranking needs: names that differ in case alone count as changed although
    // sortText() lowers them. That costs a new ranking but cannot give a wrong order.
    switch (column) {
    case ListColumns::clip: return a.fileName == b.fileName;
    case ListColumns::tc: return a.timecode == b.timecode;
    case ListColumns::codec: return a.codec == b.codec;
    case ListColumns::checksum: return a.hash == b.hash;
    default: return false;
    }
}

} // namespace

// Ranks may have gaps, since they are only compared. If A, B, C have ranks 0, 1, 2 and the new
// list is A, C, it gets 0, 2.
QHash<int, std::vector<int>> ClipListModel::carriedRanks(const State &before, const ClipRows &refs)
{
    // A list that keeps some of the previous list's clips in their order
    // (a longer search) keeps their ranks: ranks over more texts order
    // fewer texts the same way. Any clip that is new, moved or whose text
    // changed ranks everything again.
    QHash<int, std::vector<int>> out;
    if (before.ranks.isEmpty() || refs.size() > before.clips.size())
        return out;
    std::vector<int> from(size_t(refs.size()));
    qsizetype j = 0;
    for (qsizetype i = 0; i < refs.size(); ++i) {
        const QUuid &id = refs.at(i).id();
        // Both lists are walked once, forwards. A clip that moved ahead of an earlier match is
        // therefore not found, and the empty result forces a new ranking.
        while (j < before.clips.size() && before.clips.at(j).id() != id)
            ++j;
        if (j == before.clips.size())
            return out;
        from[i] = int(j++);
    }
    for (auto it = before.ranks.cbegin(); it != before.ranks.cend(); ++it) {
        const auto column = ListColumns::Column(it.key());
        std::vector<int> ranks(size_t(refs.size()));
        // Decided column by column: a changed timecode drops the timecode ranks while the file
        // name ranks are still carried over.
        bool same = true;
        for (qsizetype i = 0; i < refs.size() && same; ++i) {
            same = sameSortText(*refs.at(i).clip, *before.clips.at(from[i]).clip, column);
            ranks[i] = (*it)[from[i]];
        }
        if (same)
            out.insert(it.key(), std::move(ranks));
    }
    return out;
}

// A row is a pair of group number and clip position, with -1 for what it lacks: {-1, 5} is a clip
// in the flat list, {2, -1} the header of group 2 and {2, 5} a clip under it. Collapsed groups are
// matched by their text id, not by the identifier of their header row.
QList<ClipListModel::Row> ClipListModel::buildRows(const State &state, const QString &groupBy,
                                                   const QSet<QString> &collapsed)
{
    QList<Row> rows;
    rows.reserve(state.clips.size() + state.groups.size());
    if (groupBy == QLatin1String("none")) {
        for (int ref : state.sortedMembers.value(0))
            rows.append({-1, ref});
        return rows;
    }
    for (int g = 0; g < state.groups.size(); ++g) {
        rows.append({g, -1});
        if (collapsed.contains(state.groups.at(g).id))
            continue;
        for (int ref : state.sortedMembers.at(g))
            rows.append({g, ref});
    }
    return rows;
}

bool ClipListModel::isHeader(int row) const
{
    return row >= 0 && row < m_s.rows.size() && m_s.rows.at(row).ref < 0;
}

QUuid ClipListModel::rowId(int row) const
{
    // A row out of range gives a null identifier, which selectionFor() skips.
    return m_s.rowIds.value(row);
}

const ClipItem *ClipListModel::ref(int row) const
{
    if (row < 0 || row >= m_s.rows.size() || m_s.rows.at(row).ref < 0)
        return nullptr;
    // Points into the current state, so it must not be kept across a change of the list.
    return &m_s.clips.at(m_s.rows.at(row).ref);
}

const ClipGroupIndex *ClipListModel::group(int row) const
{
    if (row < 0 || row >= m_s.rows.size() || m_s.rows.at(row).group < 0)
        return nullptr;
    return &m_s.groups.at(m_s.rows.at(row).group);
}

// The index is built at the first question after the rows changed, so several changes in a row
// cost one pass. Headers are left out; a clip inside a collapsed group has no row and gives -1.
int ClipListModel::rowOfClip(const QUuid &clipID) const
{
    if (m_rowIndexDirty) {
        m_rowOfClip.clear();
        m_rowOfClip.reserve(m_s.rows.size());
        for (int i = 0; i < m_s.rows.size(); ++i)
            if (m_s.rows.at(i).ref >= 0)
                m_rowOfClip.insert(m_s.rowIds.at(i), i);
        m_rowIndexDirty = false;
    }
    return m_rowOfClip.value(clipID, -1);
}

// Turns selected rows into clip identifiers. A header stands for the clips of its group, even when
// it is collapsed, and its own identifier is not added. Identifiers already in `previous` come
// first in their old order, then the new ones from top to bottom: with C, A selected before and
// rows A, B, C now, the result is C, A, B. The first clip, which other views describe, thus stays
// first while it remains selected.
IdSet ClipListModel::selectionFor(const QList<int> &rows, const IdSet &previous) const
{
    QHash<QUuid, int> groupOfHeader;
    for (int g = 0; g < m_s.groupIDs.size(); ++g)
        if (!groupOfHeader.contains(m_s.groupIDs.at(g)))
            groupOfHeader.insert(m_s.groupIDs.at(g), g);
    QList<int> ordered = rows;
    // The rows may arrive in the order they were clicked.
    std::sort(ordered.begin(), ordered.end());
    QSet<QUuid> wanted;
    QList<QUuid> inRowOrder;
    auto add = [&](const QUuid &id) {
        if (!wanted.contains(id)) {
            wanted.insert(id);
            inRowOrder.append(id);
        }
    };
    for (int row : ordered) {
        const QUuid id = rowId(row);
        if (id.isNull())
            continue;
        const auto g = groupOfHeader.constFind(id);
        if (isHeader(row) && g != groupOfHeader.cend()) {
            for (int ref : m_s.sortedMembers.at(*g))
                add(m_s.clips.at(ref).id());
        } else {
            add(id);
        }
    }
    IdSet out;
    for (const QUuid &id : previous)
        if (wanted.contains(id))
            out.insert(id);
    for (const QUuid &id : std::as_const(inRowOrder))
        out.insert(id);
    return out;
}

QSet<QString> ClipListModel::allGroupIDs() const
{
    QSet<QString> ids;
    const QString mode = m_groupBy == QLatin1String("none") ? QStringLiteral("card") : m_groupBy;
    // The flat list has no groups of its own, so the card groups are worked out for the occasion
    // and not stored.
    const QList<ClipGroupIndex> groups =
        mode == m_groupBy ? m_s.groups : ClipGroupIndex::make(m_s.clips, mode, m_store);
    for (const ClipGroupIndex &g : groups)
        ids.insert(g.id);
    return ids;
}

// Gives a header row an identifier of the same type as a clip's. Cards and days have a UUID as
// their key and keep it; other keys, such as a camera's name, are hashed.
QUuid ClipListModel::groupID(const QString &key)
{
    const QUuid asUuid = QUuid::fromString(key);
    if (!asUuid.isNull())
        return asUuid;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(qHash(key)));
    // The hash is written as 16 hexadecimal digits and the first 4 are skipped, because the last
    // part of a UUID holds 12.
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-") + QString::fromLatin1(hex + 4));
}

QString ClipListModel::copiesText(int verified, int required)
{
    // The count the inspector gives: verified copies over the copies the
    // production requires. Copies made on one disk, or on disks that cannot
    // be told apart, never make "1/1" look complete.
    return QString::number(verified) + QLatin1Char('/') + QString::number(required);
}

QString ClipListModel::ratingHeard(int rating)
{
    // Bounded as in clipText(), so what is heard agrees with the stars shown.
    rating = qBound(0, rating, 5);
    if (rating == 0)
        return QStringLiteral("Sans note");
    return rating == 1 ? QStringLiteral("1 étoile") : QString::number(rating) + QStringLiteral(" étoiles");
}

QString ClipListModel::groupRatingHeard()
{
    return QStringLiteral("Sans objet");
}

QString ClipListModel::clipText(const Clip &clip, ListColumns::Column column, int required)
{
    switch (column) {
    case ListColumns::clip: return clip.fileName;
    case ListColumns::duration: return Timecode::duration(clip.duration, clip.fps);
    case ListColumns::tc: return clip.timecode.value_or(QStringLiteral("—"));
    case ListColumns::codec: return codecText(clip);
    case ListColumns::image: return clip.resolution().value_or(QStringLiteral("—"));
    case ListColumns::fps: return clip.fps ? Fmt::number(*clip.fps, 3) : QStringLiteral("—");
    case ListColumns::size: return Fmt::byteCount(clip.size);
    case ListColumns::copies: return copiesText(clip.verifiedCopies, required);
    case ListColumns::rating: return QString(qBound(0, clip.rating, 5), QChar(0x2605));
    case ListColumns::checksum: return clip.hash.isEmpty() ? QStringLiteral("—") : clip.hash.left(16);
    case ListColumns::count: break;
    }
    return {};
}

// Sums up the whole group, whether it is open or collapsed, and fills the texts of a header row in
// one pass over its clips. Rating and checksum have no summary and stay empty.
QString ClipListModel::headerText(int g, ListColumns::Column column) const
{
    if (g < 0 || g >= m_s.groups.size())
        return {};
    std::shared_ptr<HeaderCache> &cache = m_headerCache[g];
    if (!cache) {
        // Computed once per group and list, when the header first shows.
        cache = std::make_shared<HeaderCache>();
        const ClipGroupIndex &group = m_s.groups.at(g);
        double duration = 0;
        std::optional<QString> firstTC;
        QSet<QString> codecs, images, rates;
        qint64 bytes = 0;
        int least = std::numeric_limits<int>::max();
        for (int i : group.members) {
            const Clip &c = *m_s.clips.at(i).clip;
            if (c.duration)
                duration += *c.duration;
            // Timecodes are compared as text, which follows time as long as they are written with
            // the same number of digits.
            if (c.timecode && (!firstTC || *c.timecode < *firstTC))
                firstTC = c.timecode;
            codecs.insert(codecText(c));
            images.insert(c.resolution().value_or(QStringLiteral("—")));
            rates.insert(c.fps ? Fmt::number(*c.fps, 3) : QStringLiteral("—"));
            bytes += c.size;
            // The weakest clip speaks for the group: counts of 2, 2 and 1 with 2 required show
            // "1/2".
            least = std::min(least, c.verifiedCopies);
        }
        if (group.members.isEmpty())
            least = 0;
        const Clip *first = group.members.isEmpty() ? nullptr : m_s.clips.at(group.members.first()).clip;
        cache->texts[ListColumns::clip] = group.title;
        // A timecode duration needs one rate, and the first clip in input order lends its own to
        // the total.
        cache->texts[ListColumns::duration] =
            duration > 0 ? Timecode::duration(duration, first ? first->fps : std::nullopt) : QString();
        cache->texts[ListColumns::tc] = firstTC.value_or(QString());
        cache->texts[ListColumns::codec] = distinct(codecs);
        cache->texts[ListColumns::image] = distinct(images);
        cache->texts[ListColumns::fps] = distinct(rates);
        cache->texts[ListColumns::size] = Fmt::byteCount(bytes);
        cache->texts[ListColumns::copies] = copiesText(least, m_s.required);
    }
    return cache->texts[column];
}

int ClipListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_s.rows.size());
}

int ClipListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ListColumns::count);
}

QVariant ClipListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Past checkIndex() the row and column are within range, so both halves below may use at()
    // without testing again.
    const Row &row = m_s.rows.at(index.row());
    const auto column = ListColumns::Column(index.column());
    if (row.ref < 0) {
        const ClipGroupIndex &group = m_s.groups.at(row.group);
        switch (role) {
        case Qt::DisplayRole: return headerText(row.group, column);
        case Qt::AccessibleTextRole:
            return column == ListColumns::rating ? groupRatingHeard() : headerText(row.group, column);
        case RowKindRole: return QStringLiteral("header");
        case RowIdRole: return m_s.rowIds.at(index.row());
        case ColorRole: return group.color;
        case ExpandedRole: return !m_collapsed.contains(group.id);
        case CountRole: {
            const qsizetype n = group.members.size();
            return QString(QString::number(n) + QStringLiteral(" clip") + (n >= 2 ? QStringLiteral("s") : QString()));
        }
        case Qt::ToolTipRole:
            if (column == ListColumns::tc)
                return QStringLiteral("Premier timecode du groupe");
            if (column == ListColumns::copies)
                return QStringLiteral("Copies vérifiées du clip le moins couvert");
            return {};
        case Qt::ForegroundRole: {
            if (column == ListColumns::clip)
                return VN::text;
            if (column == ListColumns::copies) {
                const QString t = headerText(row.group, column);
                // Takes the verified count back out of the cached text: "1/2" gives 1, amber when
                // 2 are required. A change to copiesText() must keep the count before the slash.
                return t.section(QLatin1Char('/'), 0, 0).toInt() < m_s.required ? VN::amber : VN::lime;
            }
            if (column == ListColumns::duration || column == ListColumns::size)
                return VN::text2;
            return VN::text3;
        }
        case SortValueRole: return {};
        default: return {};
        }
    }
    const ClipItem &ref = m_s.clips.at(row.ref);
    const Clip &clip = *ref.clip;
    switch (role) {
    case Qt::DisplayRole: return clipText(clip, column, m_s.required);
    case Qt::AccessibleTextRole:
        return column == ListColumns::rating ? ratingHeard(clip.rating) : clipText(clip, column, m_s.required);
    case RowKindRole: return QStringLiteral("clip");
    case RowIdRole: return clip.id;
    case ColorRole: return VN::labelColor(clip.label);
    // Gives the value the sort works from, not the displayed one: a size in bytes, for instance,
    // rather than its formatted text.
    case SortValueRole:
        if (isTextColumn(column))
            return sortText(clip, column);
        return sortNumber(clip, column);
    case Qt::ToolTipRole:
        if (column == ListColumns::copies)
            return QStringLiteral("Copies vérifiées / copies requises");
        return {};
    case BadgeToolTipRole:
        if (column == ListColumns::copies && clip.sourceVerified)
            return QStringLiteral("Carte relue après copie : identique");
        return {};
    case Qt::ForegroundRole:
        if (column == ListColumns::copies)
            return clip.verifiedCopies < m_s.required ? VN::amber : VN::lime;
        if (column == ListColumns::checksum)
            return VN::text2;
        return VN::text;
    default: return {};
    }
}

QVariant ClipListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ListColumns::count)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return ListColumns::info(ListColumns::Column(section)).title;
    return {};
}

Qt::ItemFlags ClipListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A clip's checksum is text to select and copy: its cell opens a
    // read-only field.
    const Row &row = m_s.rows.at(index.row());
    // The display shows the first 16 characters of the checksum, while this test looks at the
    // stored one. Header rows and clips without a checksum stay read-only.
    if (index.column() == ListColumns::checksum && row.ref >= 0 && !m_s.clips.at(row.ref).clip->hash.isEmpty())
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace ravesk
