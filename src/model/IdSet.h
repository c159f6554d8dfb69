#pragma once

#include <QList>
#include <QSet>
#include <QUuid>

#include <initializer_list>
#include <optional>

namespace ravesk {

// A set of identifiers that remembers the order in which they joined it: the
// clip selection and the sets handed between screens. Iterating, first() and
// values() follow that order, so "the first selected clip" is the same from
// one redraw to the next and from one run to the next, never a hash order.
// Two sets are equal when they hold the same identifiers, in any order.
class IdSet
{
public:
    IdSet() = default;
    IdSet(std::initializer_list<QUuid> ids)
    {
        for (const QUuid &id : ids)
            insert(id);
    }
    explicit IdSet(const QList<QUuid> &ids)
    {
        for (const QUuid &id : ids)
            insert(id);
    }
    // From an unordered set: its own iteration order becomes the order.
    IdSet(const QSet<QUuid> &ids)
    {
        for (const QUuid &id : ids)
            insert(id);
    }

    bool contains(const QUuid &id) const { return m_members.contains(id); }
    qsizetype size() const { return m_order.size(); }
    qsizetype count() const { return m_order.size(); }
    bool isEmpty() const { return m_order.isEmpty(); }
    // False when the identifier was already there (its place is kept).
    bool insert(const QUuid &id)
    {
        if (m_members.contains(id))
            return false;
        m_members.insert(id);
        m_order.append(id);
        return true;
    }
    bool remove(const QUuid &id)
    {
        if (!m_members.remove(id))
            return false;
        m_order.removeOne(id);
        return true;
    }
    void clear()
    {
        m_members.clear();
        m_order.clear();
    }

    const QList<QUuid> &values() const { return m_order; }
    std::optional<QUuid> first() const
    {
        if (m_order.isEmpty())
            return std::nullopt;
        return m_order.first();
    }
    QSet<QUuid> toSet() const { return m_members; }

    QList<QUuid>::const_iterator begin() const { return m_order.cbegin(); }
    QList<QUuid>::const_iterator end() const { return m_order.cend(); }

    friend bool operator==(const IdSet &a, const IdSet &b) { return a.m_members == b.m_members; }
    friend bool operator!=(const IdSet &a, const IdSet &b) { return !(a == b); }

private:
    QSet<QUuid> m_members;
    QList<QUuid> m_order;
};

} // namespace ravesk
