#pragma once

#include "model/Enums.h"
#include "model/LibraryEncodingError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

// The JSON coding shared by every record of the library file.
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
// Records follow one of two patterns. A lenient record's decoder fails only
// when the value is no JSON object; each field keeps its default when its key
// is missing, null or unreadable (json::field), the lists named lenient are
// read with json::softList (bad elements dropped) and the optionals named
// lenient with json::opt. A strict record's decoder fails as soon as one
// required key is missing or unreadable (json::require), or an optional one is
// present with a wrong value (json::requireOptional); lists inside it are read
// whole.
//
// The library file is large (hundreds of thousands of clips and files), so
// records are read from a compact document tree (json::Document) and written
// by a streaming writer (json::Writer) rather than through QJsonValue trees;
// each record's fromJson/toJson on Qt's types goes through the same code.
//
// A large library is read and written on several threads: the cards of each
// shoot day are decoded, and written to texts joined in order, each on its
// own. The records and the text are exactly those of one thread; a small
// library stays on the calling thread.

namespace ravesk::json {

// Whether a document or writer may spread a large array over threads.
enum class Threads { One, Auto };

// When a document that spreads checks the text of its large array elements
// after the first: all of it while parsing, or each element's when it is read
// (Document::wholeTextRead() then says whether the whole text was JSON).
enum class Check { Whole, WhenRead };

// Below these sizes an array is read or written on the calling thread: a
// document's text, in bytes, and the records nested in the array written.
inline constexpr qsizetype spreadTextBytes = qsizetype(4) << 20;
inline constexpr qsizetype spreadRecords = 4000;

// Runs work(i) for every i in [0, count), on the global thread pool with the
// calling thread taking part, and returns once all are done. An exception
// never leaves the thread it was thrown on: each is caught there, and the one
// of the lowest index is thrown again on the calling thread
// (LibraryEncodingError as itself).
void runInParallel(qsizetype count, const std::function<void(qsizetype)> &work);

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

// ---- Document tree ------------------------------------------------------------

class Document;
class Object;

struct Node
{
    enum Kind : quint8 { Null, False, True, Integer, Real, String, Array, Object };
    Kind kind = Null;
    bool escaped = false;  // String: holds backslash escapes
    bool deferred = false; // Array, Object: children not kept (see Document)
    quint32 count = 0;     // Array: elements; Object: members; String: bytes
    union {
        qint64 integer;
        double real;
        // String: byte offset in the text; Array, Object: first child, or
        // when deferred the index of its text among the document's deferred
        quint64 offset;
    };
    Node() : integer(0) {}
};

// One value of a parsed document, or "undefined" (a key that is not there).
class Value
{
public:
    Value() = default;
    // `base`: the nodes that the container offsets of `node` count from.
    Value(const Document *document, const Node *node, const Node *base)
        : m_document(document), m_node(node), m_base(base)
    {
    }

    bool isUndefined() const { return m_node == nullptr; }
    bool isNull() const { return m_node && m_node->kind == Node::Null; }
    bool isBool() const { return m_node && (m_node->kind == Node::False || m_node->kind == Node::True); }
    bool isNumber() const { return m_node && (m_node->kind == Node::Integer || m_node->kind == Node::Real); }
    bool isString() const { return m_node && m_node->kind == Node::String; }
    bool isArray() const { return m_node && m_node->kind == Node::Array; }
    bool isObject() const { return m_node && m_node->kind == Node::Object; }
    const Document *document() const { return m_document; }

    bool toBool() const { return m_node->kind == Node::True; }
    // A whole number within 64 bits (a real only when it has no fraction).
    std::optional<qint64> toInteger() const;
    // Any number as a real (may be infinite when the text overflowed).
    double toReal() const;
    QString toString() const;
    // String: the bytes between the quotes, escapes as written.
    QByteArrayView rawText() const;
    // String: holds backslash escapes (its text differs from rawText()).
    bool hasEscapes() const { return m_node->escaped; }
    // The text equals `text` (both compared as exact texts).
    bool textEquals(QLatin1StringView text) const;

    qsizetype size() const { return m_node ? m_node->count : 0; } // array elements
    Value at(qsizetype index) const;                                 // array element
    json::Object toObject() const;
    // Says that no value inside this one will be read again: what reading it
    // built may be reused. The value itself can still be read.
    void release() const;

private:
    const Document *m_document = nullptr;
    const Node *m_node = nullptr;
    const Node *m_base = nullptr;
};

// The members of an object. Lookups start where the previous one matched, so
// reading the keys in the order they were written costs one comparison each.
class Object
{
public:
    Object() = default;
    Object(const Document *document, const Node *members, quint32 count, const Node *base)
        : m_document(document), m_members(members), m_count(count), m_base(base)
    {
    }

    Value value(QLatin1StringView key) const;
    qsizetype size() const { return m_count; }
    Value keyAt(qsizetype index) const { return Value(m_document, m_members + 2 * index, m_base); }
    Value valueAt(qsizetype index) const { return Value(m_document, m_members + 2 * index + 1, m_base); }

private:
    const Document *m_document = nullptr;
    const Node *m_members = nullptr;
    quint32 m_count = 0;
    const Node *m_base = nullptr;
    mutable quint32 m_cursor = 0;
};

// A parsed JSON text (UTF-8). Strict JSON; none when the text is not JSON.
//
// In a document that spreads, the tree of a large array element (a card of a
// library: thousands of values) is not kept after the whole text was checked:
// the element is parsed again when it is read, into storage that
// Value::release() hands on to the next element. The tree of a large library
// is then never built whole, and reading it touches little fresh memory. What
// the values read is the same either way.
//
// Checked WhenRead, the document finds those elements by their brackets only
// (outside texts), which is much quicker than checking them: their text is
// checked when they are built, on the threads that read them, so that each is
// parsed once instead of twice. Such a document may be returned for a text
// that is not JSON; its reader must ask wholeTextRead() once it has read what
// it needs, and give up what it read when that says no.
class Document
{
public:
    static std::optional<Document> parse(const QByteArray &text, Threads threads = Threads::Auto,
                                         Check check = Check::Whole);
    Value root() const { return Value(this, &m_root, m_nodes.data()); }

    const char *text() const { return m_text.constData(); }
    // The children of an array or object node (its members as key, value),
    // and the nodes that their own offsets count from. `base`: those of the
    // container.
    struct Children
    {
        const Node *first;
        const Node *base;
    };
    Children children(const Node *container, const Node *base) const
    {
        return container->deferred ? expanded(container) : Children{base + container->offset, base};
    }
    void release(const Node *container) const;
    // Large enough, and allowed, to read an array's elements on several threads.
    bool spreads() const
    {
        return m_threads == Threads::Auto && m_text.size() >= spreadTextBytes;
    }

    // True once an element read again found the text no longer what was
    // checked (a mapped file rewritten in place), or checked WhenRead, not
    // JSON: what was read of the document can no longer be trusted, and its
    // reader must give it up.
    bool textChanged() const;
    // Builds the large elements never read (on several threads), and says
    // whether every one parsed as it was found: the whole text is JSON and
    // did not change. Always true for a document checked whole, unless its
    // text changed.
    bool wholeTextRead() const;

private:
    struct Deferred;
    Children expanded(const Node *container) const;

    QByteArray m_text;
    std::vector<Node> m_nodes;
    Node m_root;
    Threads m_threads = Threads::Auto;
    std::shared_ptr<Deferred> m_deferred; // none when nothing was deferred
};

// Streaming JSON writer. Pretty output puts one member or element per line,
// indented by two spaces per level.
class Writer
{
public:
    enum class Style { Compact, Pretty };
    explicit Writer(Style style = Style::Compact, qsizetype reserveBytes = 0);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(QLatin1StringView key);   // a record's own (ASCII) key
    void keyText(QStringView key);     // any text as key, escaped
    void string(QStringView text);
    void boolean(bool value);
    void integer(qint64 value);
    // Throws LibraryEncodingError when `value` is not finite.
    void real(double value);

    // Writing an open array's elements apart (on other threads): forkElement()
    // gives a writer that writes one element as it would stand here, and
    // appendElements() joins their texts in order after the elements already
    // written, copying on several threads. The joined texts' buffers go back
    // to this writer and its forks, so the next elements are written into
    // memory already in use rather than into fresh pages.
    Writer forkElement() const;
    void appendElements(std::vector<QByteArray> &elements);

    void setThreads(Threads threads) { m_threads = threads; }
    Threads threads() const { return m_threads; }

    QByteArray take();

private:
    void beforeValue();
    void memberPrefix();
    void newline();
    // Room for `bytes` more bytes at m_data + m_size.
    char *room(qsizetype bytes)
    {
        if (m_size + bytes > m_out.size())
            grow(bytes);
        return m_data + m_size;
    }
    void grow(qsizetype bytes);
    void append(char c) { *room(1) = c; ++m_size; }
    void append(const char *text, qsizetype length);

    // Buffers of joined element texts, kept for the next elements.
    struct Spare
    {
        std::mutex mutex;
        std::vector<QByteArray> buffers;
    };

    // m_out is grown ahead and written through m_data; only the first m_size
    // bytes are the text (take() cuts it there).
    QByteArray m_out;
    mutable std::shared_ptr<Spare> m_spare;
    char *m_data = nullptr;
    qsizetype m_size = 0;
    Style m_style;
    std::vector<bool> m_levelHasMembers;
    bool m_afterKey = false;
    Threads m_threads = Threads::Auto;
};

// ---- Reading one value --------------------------------------------------------

// While one lives on a thread, the texts, text maps and lists of integers
// decoded there share one copy where their JSON text is the same (Qt's
// implicit sharing).
// A library repeats short texts many times (codecs, keys, the paths listed by
// a clip and again by its files, a file's hash and its clip's): each copy of
// its own would be one more block of memory to fill, and a large library read
// in a fresh process pays for each block it fills. What is read is the same.
class SharedTexts
{
public:
    SharedTexts();
    ~SharedTexts();
    SharedTexts(const SharedTexts &) = delete;
    SharedTexts &operator=(const SharedTexts &) = delete;
};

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

std::optional<QString> decodeText(const Value &value);
std::optional<bool> decodeBool(const Value &value);
std::optional<qint64> decodeInt64(const Value &value);
std::optional<int> decodeInt(const Value &value);
std::optional<double> decodeReal(const Value &value);
std::optional<QUuid> decodeUuid(const Value &value);
std::optional<QDateTime> decodeInstant(const Value &value);
std::optional<QMap<QString, QString>> decodeTextMap(const Value &value);

// Reads `value` as T: text, Boolean, int, qint64, double, QUuid, QDateTime, an
// enumeration, a QMap of texts, a record with a static decode, or a QList of
// any of these read whole (one bad element fails the list). None when the
// value cannot be read as T.
template<typename T>
std::optional<T> decode(const Value &value)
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
        T list;
        const qsizetype size = value.size();
        list.reserve(size);
        for (qsizetype i = 0; i < size; ++i) {
            const Value element = value.at(i);
            std::optional<Element> decoded = decode<Element>(element);
            element.release();
            if (!decoded)
                return std::nullopt;
            list.append(std::move(*decoded));
        }
        return list;
    } else {
        return T::decode(value);
    }
}

// ---- Lenient readers of a record's keys --------------------------------------

// softListOf<int>, whose lists are shared while a SharedTexts lives.
QList<int> softIntList(const Value &value);

// The elements of the array `value` (softList: of the array under `key`) that
// read as T, in file order; an element that does not read is dropped. A missing
// key, a null or a value that is no array gives an empty list. Never fails.
template<typename T>
QList<T> softListOf(const Value &value)
{
    if constexpr (std::is_same_v<T, int>)
        return softIntList(value);
    QList<T> list;
    if (!value.isArray())
        return list;
    const qsizetype size = value.size();
    list.reserve(size);
    for (qsizetype i = 0; i < size; ++i) {
        const Value element = value.at(i);
        std::optional<T> decoded = decode<T>(element);
        element.release();
        if (decoded)
            list.append(std::move(*decoded));
    }
    return list;
}

template<typename T>
QList<T> softList(const Object &object, QLatin1StringView key)
{
    return softListOf<T>(object.value(key));
}

// softList() for an array of large records: in a large document the elements
// are decoded on several threads, then kept in file order as softList() does.
template<typename T>
QList<T> softListSpread(const Object &object, QLatin1StringView key)
{
    const Value value = object.value(key);
    const qsizetype size = value.isArray() ? value.size() : 0;
    if (size < 2 || !value.document()->spreads())
        return softListOf<T>(value);
    std::vector<std::optional<T>> decoded(static_cast<size_t>(size));
    runInParallel(size, [&](qsizetype i) {
        const SharedTexts shared;
        const Value element = value.at(i);
        decoded[size_t(i)] = decode<T>(element);
        element.release();
    });
    QList<T> list;
    list.reserve(size);
    for (std::optional<T> &element : decoded)
        if (element)
            list.append(std::move(*element));
    return list;
}

// The value under `key` when it is present and reads as T; absent when the key
// is missing, null or unreadable. Never fails.
template<typename T>
std::optional<T> opt(const Object &object, QLatin1StringView key)
{
    const Value value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return decode<T>(value);
}

// Replaces `target` with the value under `key` when it reads as the target's
// type; leaves `target` (the default) unchanged otherwise. For an optional
// target, a missing key or a null leave it as it is, too.
template<typename T>
void field(const Object &object, QLatin1StringView key, T &target)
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
std::array<double, N> fixedNumberList(const Object &object, QLatin1StringView key,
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
bool require(const Object &object, QLatin1StringView key, T &target)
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
bool requireOptional(const Object &object, QLatin1StringView key, std::optional<T> &target)
{
    const Value value = object.value(key);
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

void writeTextMap(Writer &writer, const QMap<QString, QString> &map);

template<typename T>
void write(Writer &writer, const T &value)
{
    if constexpr (std::is_same_v<T, QString>) {
        writer.string(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        writer.boolean(value);
    } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, qint64>) {
        writer.integer(value);
    } else if constexpr (std::is_same_v<T, double>) {
        writer.real(value);
    } else if constexpr (std::is_same_v<T, QUuid>) {
        writer.string(uuidText(value));
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        writer.string(instantText(value));
    } else if constexpr (std::is_enum_v<T>) {
        writer.string(rawValue(value));
    } else if constexpr (std::is_same_v<T, QMap<QString, QString>>) {
        writeTextMap(writer, value);
    } else if constexpr (IsList<T>::value || IsStdArray<T>::value) {
        writer.beginArray();
        for (const auto &element : value)
            write(writer, element);
        writer.endArray();
    } else {
        value.write(writer);
    }
}

// Writes `value` under `key`.
template<typename T>
void put(Writer &writer, QLatin1StringView key, const T &value)
{
    writer.key(key);
    write(writer, value);
}

// Writes `list` under `key` as put() does, its elements written on several
// threads when the writer allows it and `records` (the records nested in the
// list, a measure of the work) reaches spreadRecords. The text is the same.
template<typename T>
void putSpread(Writer &writer, QLatin1StringView key, const QList<T> &list, qsizetype records)
{
    if (writer.threads() != Threads::Auto || list.size() < 2 || records < spreadRecords) {
        put(writer, key, list);
        return;
    }
    writer.key(key);
    writer.beginArray();
    std::vector<QByteArray> texts(static_cast<size_t>(list.size()));
    runInParallel(list.size(), [&](qsizetype i) {
        Writer element = writer.forkElement();
        write(element, list[i]);
        texts[size_t(i)] = element.take();
    });
    writer.appendElements(texts);
    writer.endArray();
}

// Writes an optional only when present: an absent one leaves no key.
template<typename T>
void put(Writer &writer, QLatin1StringView key, const std::optional<T> &value)
{
    if (value)
        put(writer, key, *value);
}

// ---- Bridges to Qt's JSON types -----------------------------------------------

// Re-reads a QJsonValue in this coding. None when it is no object.
std::optional<Document> documentOf(const QJsonValue &value);
// Turns what a Writer wrote (one object) into a QJsonObject.
QJsonObject qtObject(const QByteArray &compactJson);

// Decodes a record from a QJsonValue.
template<typename T>
std::optional<T> fromQt(const QJsonValue &value)
{
    const std::optional<Document> document = documentOf(value);
    if (!document)
        return std::nullopt;
    return T::decode(document->root());
}

// Encodes a record as a QJsonObject; throws LibraryEncodingError like write().
template<typename T>
QJsonObject toQt(const T &record)
{
    Writer writer;
    record.write(writer);
    return qtObject(writer.take());
}

} // namespace ravesk::json
