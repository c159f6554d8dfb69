#pragma once

#include "app/ViewClips.h"
#include "model/CardOffload.h"
#include "model/ClipRef.h"
#include "model/IdSet.h"
#include "screens/library/ClipGroup.h"
#include "screens/library/ListColumns.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QHash>
#include <QList>
#include <QSet>

#include <memory>
#include <vector>

namespace ravesk {

class LibraryStore;
class SortKeyCache;

// One sort descriptor of the list: a column and a direction.
struct SortDescriptor
{
    ListColumns::Column column;
    Qt::SortOrder order;
    friend bool operator==(const SortDescriptor &, const SortDescriptor &) = default;
};

// The rows of the clip list: one row per clip, and, unless the grouping is
// "none", one header row before the clips of each group, whose clips are left
// out while the group is collapsed. Groups keep the order ClipGroup gives
// them; the sort order sorts the clips inside each group only, stably (rows
// equal under every descriptor keep library order). Text columns compare in
// the French natural order (case ignored, digit runs by value: clip9 before
// clip10, Clip2 equal to clip2). A row's identity is the clip's id, or for a
// header the id groupID() derives from the group's key.
//
// The list is replaced as a whole by setRefs(); when the rows it gives are
// the same rows as before, only their data is announced as changed. Main
// thread only; the file names are ranked in the collation order on a worker
// as soon as a list arrives, and a list that keeps part of the previous one
// in its order (a longer search) keeps its ranks.
class ClipListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role {
        RowKindRole = Qt::UserRole + 1, // "clip" or "header"
        RowIdRole,                      // QUuid
        ColorRole,                      // the group's colour (header), the label colour (clip)
        SortValueRole,                  // the row's sort key of the column
        ExpandedRole,                   // header: whether the group is open
        CountRole,                      // header: "<n> clip(s)"
        BadgeToolTipRole,               // clip copies: the tooltip of the source check, when shown
    };

    explicit ClipListModel(LibraryStore &store, QObject *parent = nullptr);
    ~ClipListModel() override;

    void setRefs(const QList<ClipRef> &refs);
    void setClips(const ClipRows &clips);
    const ClipRows &clips() const { return m_s.clips; }
    // "card", "day", "camera" or "none"; any other value groups by card.
    void setGroupBy(const QString &mode);
    QString groupBy() const { return m_groupBy; }
    void setCollapsed(const QSet<QString> &groupIDs);
    void setSortOrder(const QList<SortDescriptor> &order);
    const QList<SortDescriptor> &sortOrder() const { return m_sortOrder; }

    // Whether the model is adding or removing rows itself (a group opening
    // or closing, a new list): a selection change the view reports meanwhile
    // is Qt dropping rows that left, never the person's choice.
    bool changingRows() const { return m_changingRows; }

    // The rows of the current groups, for the grouping's own rules.
    const QList<ClipGroupIndex> &groups() const { return m_s.groups; }
    bool isHeader(int row) const;
    QUuid rowId(int row) const;
    // The clip of a clip row; none for a header row.
    const ClipItem *ref(int row) const;
    // The group of a header row (or of a clip row's group); none ungrouped.
    const ClipGroupIndex *group(int row) const;
    // The row of a clip; -1 when it is not shown.
    int rowOfClip(const QUuid &clipID) const;
    int requiredCopies() const { return m_s.required; }

    // The selection that a table selection of `rows` gives: a header row
    // stands for every clip of its group (collapsed or not), a clip row for
    // itself. Ids already in `previous` keep their place, new ones follow in
    // row order.
    IdSet selectionFor(const QList<int> &rows, const IdSet &previous) const;
    // All group ids, sorted and joined: what "collapse all" stores. With the
    // grouping "none" these are the card groups.
    QSet<QString> allGroupIDs() const;

    // The header row id of a group key: the key itself when it reads as a
    // UUID, else "00000000-0000-4000-8000-" and the last 12 hexadecimal
    // digits of the key's 64-bit string hash (stable for the run).
    static QUuid groupID(const QString &key);
    // The rows of `refs` at positions `members`, sorted by `order`.
    QList<int> sorted(const QList<int> &members, const QList<SortDescriptor> &order) const;

    // The header cells' texts of a group, by column; empty where the
    // column has none.
    QString headerText(int group, ListColumns::Column column) const;
    // A clip's cell; the Copies column counts against `required`.
    static QString clipText(const Clip &clip, ListColumns::Column column, int required);
    // "1/2": verified copies over the production's required copies, as the
    // inspector counts them.
    static QString copiesText(int verified, int required);
    // What a screen reader hears of a cell, where the stars drawn say
    // nothing to it: "Sans note", "1 étoile", "3 étoiles" for a clip's
    // rating, "Sans objet" for a group's; otherwise the text shown.
    static QString ratingHeard(int rating);
    static QString groupRatingHeard();

    // QAbstractItemModel
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A click on a column header: that column leads, the others break ties.
    void sort(int column, Qt::SortOrder order) override;

private:
    struct Row
    {
        int group = -1; // -1 when ungrouped
        int ref = -1;   // -1 for a header row
    };
    struct HeaderCache;
    // Everything the rows are made of, built whole and swapped in at once.
    struct State
    {
        ClipRows clips;
        QList<ClipGroupIndex> groups;
        QList<QUuid> groupIDs;
        QList<QList<int>> sortedMembers; // per group; one list when ungrouped
        QList<Row> rows;
        QList<QUuid> rowIds;
        int required = 0;
        QHash<int, std::vector<int>> ranks; // per text column
        QString groupBy;                    // the grouping the groups were made by
    };
    // A larger list left for a narrower one, with its ranks.
    struct Kept
    {
        ClipRows clips;
        QHash<int, std::vector<int>> ranks;
    };

    void rebuild(const ClipRows &refs);
    // The text ranks of `before` that still order `refs`.
    static QHash<int, std::vector<int>> carriedRanks(const State &before, const ClipRows &refs);
    static QList<Row> buildRows(const State &state, const QString &groupBy, const QSet<QString> &collapsed);
    QList<int> sortedIn(State &state, const QList<int> &members, const QList<SortDescriptor> &order) const;
    void prepareKeys(const ClipRows &refs);
    const std::vector<int> &textRanks(State &state, ListColumns::Column column) const;

    LibraryStore &m_store;
    QString m_groupBy = QStringLiteral("card");
    QSet<QString> m_collapsed;
    QList<SortDescriptor> m_sortOrder;
    mutable State m_s;
    Kept m_kept;
    CardCopyCounts m_copyCounts; // the group headers' counts, kept between groupings
    mutable QHash<QUuid, int> m_rowOfClip;
    mutable bool m_rowIndexDirty = true;
    bool m_changingRows = false;
    mutable QHash<int, std::shared_ptr<HeaderCache>> m_headerCache;
    std::shared_ptr<SortKeyCache> m_keys;
    QCollator m_collator;
};

} // namespace ravesk
