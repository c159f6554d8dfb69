#pragma once

#include "model/Enums.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <type_traits>

namespace ravesk {

// Feeds the fields of a record, in declaration order, into one hash:
// enumerations as their raw text, optionals as a presence marker then their
// value, lists as their count then each element, maps as their entries
// (QMap keeps them in key order, so equal maps feed alike).
class RecordHasher
{
public:
    explicit RecordHasher(size_t seed) : m_seed(seed) {}

    template<typename T>
    RecordHasher &operator<<(const T &value)
    {
        using ::qHash; // the built-in types' hashes, hidden by the records' own
        if constexpr (std::is_enum_v<T>) {
            combine(qHash(rawValue(value)));
        } else if constexpr (std::is_same_v<T, double>) {
            combine(qHash(value == 0 ? 0.0 : value)); // -0 == 0
        } else {
            combine(qHash(value));
        }
        return *this;
    }

    template<typename T>
    RecordHasher &operator<<(const std::optional<T> &value)
    {
        combine(value ? 1 : 0);
        if (value)
            *this << *value;
        return *this;
    }

    template<typename T>
    RecordHasher &operator<<(const QList<T> &list)
    {
        combine(size_t(list.size()));
        for (const T &element : list)
            *this << element;
        return *this;
    }

    template<typename T, size_t N>
    RecordHasher &operator<<(const std::array<T, N> &list)
    {
        combine(N);
        for (const T &element : list)
            *this << element;
        return *this;
    }

    RecordHasher &operator<<(const QMap<QString, QString> &map)
    {
        combine(size_t(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            *this << it.key() << it.value();
        return *this;
    }

    size_t result() const { return m_seed; }

private:
    void combine(size_t h) { m_seed = QtPrivate::QHashCombine()(m_seed, h); }

    size_t m_seed;
};

} // namespace ravesk
