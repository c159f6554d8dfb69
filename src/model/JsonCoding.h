#pragma once

#include "model/Enums.h"
#include "model/LibraryEncodingError.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <array>
#include <cmath>
#include <optional>
#include <type_traits>

// The JSON forms shared by every record of the library file, and the readers
// that make decoding lenient.
//
// Forms:
//  - identifier: the 36-character UUID text with hyphens, written upper case
//    (lower case is accepted on reading);
//  - instant: ISO 8601 in UTC to whole seconds with the suffix "Z"
//    ("2024-05-17T08:30:00Z"); a text with a fraction of a second, or a date
//    without a time, does not read;
//  - integer: a JSON number holding a whole value that fits the field
//    (2.5, "2" or 3e10 for an int field do not read); 64-bit sizes stay exact;
//  - real: a finite JSON number; a value that is not finite never enters a
//    record (it reads as unreadable) and makes encoding throw;
//  - enumeration: the raw value text;
//  - map: a JSON object whose values are all texts.
//
// Records follow one of two patterns. A lenient record's fromJson fails only
// when the value is no JSON object; each field keeps its default when its key
// is missing, null or unreadable (json::field), the lists named lenient are
// read with json::softList (bad elements dropped) and the optionals named
// lenient with json::opt. A strict record's fromJson fails as soon as one
// required key is missing or unreadable (json::require), or an optional one is
// present with a wrong value (json::requireOptional); lists inside it are read
// whole.

namespace ravesk::json {

// ---- Forms ------------------------------------------------------------------

QString uuidText(const QUuid &id);
std::optional<QUuid> parseUuid(QStringView text);

QString instantText(const QDateTime &instant);
std::optional<QDateTime> parseInstant(QStringView text);

// The value itself when finite, otherwise `fallback`. Every place that takes a
// real number from outside the program into a record goes through it.
inline double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// ---- Reading one value --------------------------------------------------------

template<typename T>
struct IsList : std::false_type {};
template<typename T>
struct IsList<QList<T>> : std::true_type { using Element = T; };

template<typename T>
struct IsStdArray : std::false_type {};
template<typename T, size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

template<typename T>
struct IsOptional : std::false_type {};
template<typename T>
struct IsOptional<std::optional<T>> : std::true_type { using Value = T; };

template<typename T>
std::optional<T> decode(const QJsonValue &value);

std::optional<QString> decodeText(const QJsonValue &value);
std::optional<bool> decodeBool(const QJsonValue &value);
std::optional<qint64> decodeInt64(const QJsonValue &value);
std::optional<int> decodeInt(const QJsonValue &value);
std::optional<double> decodeReal(const QJsonValue &value);
std::optional<QUuid> decodeUuid(const QJsonValue &value);
std::optional<QDateTime> decodeInstant(const QJsonValue &value);
std::optional<QMap<QString, QString>> decodeTextMap(const QJsonValue &value);

// Reads `value` as T: text, Boolean, int, qint64, double, QUuid, QDateTime, an
// enumeration, a QMap of texts, a record with a static fromJson, or a QList of
// any of these read whole (one bad element fails the list). None when the
// value cannot be read as T.
template<typename T>
std::optional<T> decode(const QJsonValue &value)
{
    if constexpr (std::is_same_v<T, QString>) {
        return decodeText(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return decodeBool(value);
    } else if constexpr (std::is_same_v<T, int>) {
        return decodeInt(value);
    } else if constexpr (std::is_same_v<T, qint64>) {
        return decodeInt64(value);
    } else if constexpr (std::is_same_v<T, double>) {
        return decodeReal(value);
    } else if constexpr (std::is_same_v<T, QUuid>) {
        return decodeUuid(value);
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return decodeInstant(value);
    } else if constexpr (std::is_enum_v<T>) {
        if (!value.isString())
            return std::nullopt;
        return enumFromRaw<T>(value.toString());
    } else if constexpr (std::is_same_v<T, QMap<QString, QString>>) {
        return decodeTextMap(value);
    } else if constexpr (IsList<T>::value) {
        using Element = typename IsList<T>::Element;
        if (!value.isArray())
            return std::nullopt;
        const QJsonArray array = value.toArray();
        T list;
        list.reserve(array.size());
        for (const QJsonValue &element : array) {
            std::optional<Element> decoded = decode<Element>(element);
            if (!decoded)
                return std::nullopt;
            list.append(std::move(*decoded));
        }
        return list;
    } else {
        return T::fromJson(value);
    }
}

// ---- Lenient readers of a record's keys --------------------------------------

// The elements of the array under `key` that read as T, in file order; an
// element that does not read is dropped. A missing key, a null or a value that
// is no array gives an empty list. Never fails.
template<typename T>
QList<T> softList(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    QList<T> list;
    if (!value.isArray())
        return list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue &element : array) {
        std::optional<T> decoded = decode<T>(element);
        if (decoded)
            list.append(std::move(*decoded));
    }
    return list;
}

// The value under `key` when it is present and reads as T; absent when the key
// is missing, null or unreadable. Never fails.
template<typename T>
std::optional<T> opt(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return decode<T>(value);
}

// Replaces `target` with the value under `key` when it reads as the target's
// type; leaves `target` (the default) unchanged otherwise. For an optional
// target, a missing key or a null leave it as it is, too.
template<typename T>
void field(const QJsonObject &object, QLatin1StringView key, T &target)
{
    if constexpr (IsOptional<T>::value) {
        if (std::optional<typename IsOptional<T>::Value> decoded
            = opt<typename IsOptional<T>::Value>(object, key))
            target = std::move(decoded);
    } else {
        if (std::optional<T> decoded = decode<T>(object.value(key)))
            target = std::move(*decoded);
    }
}

// The numbers under `key` when, after dropping the elements that are not
// numbers, exactly N remain; `neutral` otherwise.
template<size_t N>
std::array<double, N> fixedNumberList(const QJsonObject &object, QLatin1StringView key,
                                      const std::array<double, N> &neutral)
{
    const QList<double> numbers = softList<double>(object, key);
    if (numbers.size() != qsizetype(N))
        return neutral;
    std::array<double, N> list;
    std::copy(numbers.cbegin(), numbers.cend(), list.begin());
    return list;
}

// ---- Strict readers -----------------------------------------------------------

// Reads the required `key` into `target`; false when it is missing, null or
// unreadable.
template<typename T>
bool require(const QJsonObject &object, QLatin1StringView key, T &target)
{
    std::optional<T> decoded = decode<T>(object.value(key));
    if (!decoded)
        return false;
    target = std::move(*decoded);
    return true;
}

// Reads an optional `key`: missing or null give absent; a present value must
// read, otherwise false.
template<typename T>
bool requireOptional(const QJsonObject &object, QLatin1StringView key, std::optional<T> &target)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        target.reset();
        return true;
    }
    std::optional<T> decoded = decode<T>(value);
    if (!decoded)
        return false;
    target = std::move(decoded);
    return true;
}

// ---- Writing ------------------------------------------------------------------

// A real number as JSON; throws LibraryEncodingError when it is not finite.
QJsonValue encodeReal(double value);
QJsonValue encodeTextMap(const QMap<QString, QString> &map);

template<typename T>
QJsonValue encode(const T &value)
{
    if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, bool>) {
        return QJsonValue(value);
    } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, qint64>) {
        return QJsonValue(qint64(value));
    } else if constexpr (std::is_same_v<T, double>) {
        return encodeReal(value);
    } else if constexpr (std::is_same_v<T, QUuid>) {
        return QJsonValue(uuidText(value));
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return QJsonValue(instantText(value));
    } else if constexpr (std::is_enum_v<T>) {
        return QJsonValue(rawValue(value));
    } else if constexpr (std::is_same_v<T, QMap<QString, QString>>) {
        return encodeTextMap(value);
    } else if constexpr (IsList<T>::value || IsStdArray<T>::value) {
        QJsonArray array;
        for (const auto &element : value)
            array.append(encode(element));
        return array;
    } else {
        return value.toJson();
    }
}

// Writes `value` under `key`.
template<typename T>
void put(QJsonObject &object, QLatin1StringView key, const T &value)
{
    object.insert(key, encode(value));
}

// Writes an optional only when present: an absent one leaves no key.
template<typename T>
void put(QJsonObject &object, QLatin1StringView key, const std::optional<T> &value)
{
    if (value)
        object.insert(key, encode(*value));
}

} // namespace ravesk::json
