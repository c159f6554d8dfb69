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
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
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
// Whatever a reading mends (a value of another kind, a list element dropped,
// bytes that are not UTF-8, a number outside its field's range) is told to
// the json::Repairs listening on the thread, named by its record and field,
// so that a file that needed mending can be kept aside (see Repairs).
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

// How far the reading of a large text has gone, for whoever tells the user
// while it goes on (read from any thread). A document that spreads first
// finds its large array elements (scanned), then each is read into records
// (decoded, out of the bytes those elements hold).
struct ReadProgress
{
    std::atomic<qint64> total{0};    // bytes of the text
    std::atomic<qint64> scanned{0};  // bytes gone through by the first pass
    std::atomic<qint64> deferred{0}; // bytes of the large elements, once scanned
    std::atomic<qint64> decoded{0};  // bytes of those read into records

    void restart(qint64 bytes);
    // From 0 to 1: the first pass counts for a quarter, the records for the
    // rest (they take three times as long).
    double share() const;
};

class Document;
class Object;

struct Node
{
    // TooDeep: an array or object nested beyond what is read (its text was
    // skipped whole), which no field accepts.
    enum Kind : quint8 { Null, False, True, Integer, Real, String, Array, Object, TooDeep };
    Kind kind = Null;
    bool escaped = false;  // String: holds backslash escapes
    bool deferred = false; // Array, Object: children not kept (see Document)
    bool notUtf8 = false;  // String: holds bytes that are not UTF-8
    bool deep = false;     // Array, Object: holds a TooDeep value, at any depth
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
    // Is, or holds, a value nested beyond the depth read: no field takes it.
    bool isTooDeep() const { return m_node && (m_node->kind == Node::TooDeep || m_node->deep); }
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
    // String: holds bytes that are not UTF-8; toString() gives each of them
    // as U+FFFD.
    bool isUtf8() const { return !m_node->notUtf8; }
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
    // Whether `key` is there, without counting as its lookup.
    bool contains(QLatin1StringView key) const;
    qsizetype size() const { return m_count; }
    // Tells the listening Repairs (if any) of the members no lookup took
    // because their key repeats one that was taken, or is no UTF-8 (its
    // value was never read). Other keys not looked up are a newer version's
    // and pass. Meant once the record's keys were all looked up.
    void noteKeyRepairs() const;
    Value keyAt(qsizetype index) const { return Value(m_document, m_members + 2 * index, m_base); }
    Value valueAt(qsizetype index) const { return Value(m_document, m_members + 2 * index + 1, m_base); }

private:
    quint32 fullest(quint32 found, QLatin1StringView key) const;
    int occurrence(qsizetype index) const;

    const Document *m_document = nullptr;
    const Node *m_members = nullptr;
    quint32 m_count = 0;
    const Node *m_base = nullptr;
    mutable quint32 m_cursor = 0;
    mutable quint64 m_taken = 0; // the first 64 members a lookup took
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
    // `progress`, when given, hears how far the parse and the reading of
    // deferred elements have gone; it must outlive the document.
    static std::optional<Document> parse(const QByteArray &text, Threads threads = Threads::Auto,
                                         Check check = Check::Whole, ReadProgress *progress = nullptr);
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

// ---- What a reading mended -------------------------------------------------------

// One value that a reading did not take as it stood in the text.
struct Repair
{
    QString record; // the records holding it, outermost first; empty: the library itself
    QString field;  // its key, after the keys it is nested under ("cdl.slope")
    QString what;   // what was found and what was kept instead, in French

    // "production « Film » › carte « A001 » — fileCount : -5 hors de la plage …"
    QString line() const;
};

// While one listens on a thread (Listen), the readers of records there tell
// it every value they mend, in reading order: a value of another kind, null
// where a value is due, or a number outside its field's range (the field
// keeps its default); a list element dropped; a list that is no list; text
// whose bytes are not UTF-8 (read with U+FFFD in their place). A file whose
// reading needed any of this is not what was written, and its reader can
// keep it aside rather than take the mended library for the file.
//
// The first keptMost repairs are kept whole, the others counted.
class Repairs
{
public:
    static constexpr qsizetype keptMost = 40;

    qsizetype count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    const QList<Repair> &kept() const { return m_kept; }
    void clear();
    // Those of `other`, after these.
    void append(const Repairs &other);

    // Tells the listener of this thread, if any, of a repair of the value
    // being read (its record and key are those being read).
    static void note(const QString &what);
    static bool listening() { return listener != nullptr; }

    struct Frame;
    // Makes `repairs` the listener of this thread while it lives; `within`:
    // the records and keys being read around it (another thread's, when
    // this one reads an element of their list).
    class Listen
    {
    public:
        explicit Listen(Repairs &repairs, const Frame *within = nullptr);
        ~Listen();
        Listen(const Listen &) = delete;
        Listen &operator=(const Listen &) = delete;

    private:
        Repairs *m_previous;
        const Frame *m_previousTop;
    };

    // The record or key being read on this thread.
    static const Frame *top() { return frameTop; }

    // The records and keys being read, innermost on top: a repair is named
    // after them.
    struct Frame
    {
        const Frame *parent = nullptr;
        QLatin1StringView key; // a key's frame
        bool record = false;
        QString label;          // a record's frame: "carte « A001 »"
        qsizetype firstNote = 0; // a record's frame: the first repair noted inside it
    };

    static inline constinit thread_local Repairs *listener = nullptr;
    static inline constinit thread_local const Frame *frameTop = nullptr;

private:
    friend class RecordName;
    QList<Repair> m_kept;
    std::vector<bool> m_named; // per kept repair: its record named
    qsizetype m_count = 0;
};

// Names the record being read for the repairs noted inside it: `kind`
// ("clip"), then the record's own name once read. Nothing while no
// Repairs listens.
class RecordName
{
public:
    explicit RecordName(const char16_t *kind)
    {
        if (Repairs::listener)
            enter(kind);
    }
    // Also tells, as the record's, what is wrong with its keys
    // (Object::noteKeyRepairs) once it has been read.
    RecordName(const char16_t *kind, const Object &object) : RecordName(kind) { m_object = &object; }
    ~RecordName()
    {
        if (m_entered)
            leave();
    }
    // "clip « A001C001.mov »"
    void set(const QString &name)
    {
        if (m_entered)
            named(name, true);
    }
    // "jour 3": the value as written, read or not.
    void setShown(const Value &value);
    RecordName(const RecordName &) = delete;
    RecordName &operator=(const RecordName &) = delete;

private:
    void enter(const char16_t *kind);
    void leave();
    void named(const QString &name, bool quoted);

    Repairs::Frame m_frame;
    Repairs *m_listener = nullptr;
    const Object *m_object = nullptr;
    const char16_t *m_kind = nullptr;
    bool m_entered = false;
};

// The key being read, for the repairs noted while its value is read.
class KeyScope
{
public:
    explicit KeyScope(QLatin1StringView key)
    {
        if (Repairs::listener) {
            m_frame.parent = Repairs::frameTop;
            m_frame.key = key;
            Repairs::frameTop = &m_frame;
            m_entered = true;
        }
    }
    ~KeyScope()
    {
        if (m_entered)
            Repairs::frameTop = m_frame.parent;
    }
    KeyScope(const KeyScope &) = delete;
    KeyScope &operator=(const KeyScope &) = delete;

private:
    Repairs::Frame m_frame;
    bool m_entered = false;
};

// The value as a repair names it: « text », a number, null, a list, an object.
QString describe(const Value &value);
// As describe, a list or an object with how many elements or members it holds.
QString sized(const Value &value);

// The closed range a number of a record must lie in.
template<typename N>
struct Range
{
    N low;
    N high;
    bool holds(N value) const { return value >= low && value <= high; }
};

// From `low` up: no bound above but the type's.
template<typename N>
constexpr Range<N> atLeast(N low)
{
    return {low, std::numeric_limits<N>::max()};
}

namespace detail {
void noteUnreadable(const Value &value);
// `high` empty: no upper bound worth telling.
void noteOutOfRange(const QString &value, const QString &low, const QString &high);
void noteDropped(qsizetype index, const Value &element);
void noteNotAList(const Value &value);

template<typename N>
QString numberText(N value)
{
    if constexpr (std::is_floating_point_v<N>)
        return QString::number(value, 'g', 17);
    else
        return QString::number(value);
}

template<typename N>
void noteOutside(const QString &shown, const Range<N> &range)
{
    noteOutOfRange(shown, numberText(range.low),
                   range.high == std::numeric_limits<N>::max() ? QString() : numberText(range.high));
}

// `value` within `range`; noted when it is not.
template<typename N>
bool inRange(N value, const Range<N> &range)
{
    if (range.holds(value))
        return true;
    if (Repairs::listening())
        noteOutside(numberText(value), range);
    return false;
}

// A value that does not read as a number of `range`: a whole number beyond
// the type (1e30, 2^63) is refused as out of range, anything else unreadable.
template<typename N>
void noteNotInRange(const Value &value, const Range<N> &range)
{
    if (!Repairs::listening())
        return;
    const bool whole = value.isNumber()
                       && (!std::isfinite(value.toReal()) || value.toReal() == std::floor(value.toReal()));
    if (whole)
        noteOutside(describe(value), range);
    else
        noteUnreadable(value);
}
} // namespace detail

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
QList<int> softIntList(const Value &value, const Range<int> *range = nullptr);

// The elements of the array `value` (softList: of the array under `key`) that
// read as T, in file order; an element that does not read is dropped. A missing
// key, a null or a value that is no array gives an empty list. Never fails.
// Noted (Repairs): each element dropped, and a value present that is no array.
template<typename T>
QList<T> softListOf(const Value &value)
{
    if constexpr (std::is_same_v<T, int>)
        return softIntList(value);
    QList<T> list;
    if (!value.isArray()) {
        detail::noteNotAList(value);
        return list;
    }
    const qsizetype size = value.size();
    list.reserve(size);
    for (qsizetype i = 0; i < size; ++i) {
        const Value element = value.at(i);
        std::optional<T> decoded = decode<T>(element);
        if (decoded)
            list.append(std::move(*decoded));
        else if (Repairs::listening())
            detail::noteDropped(i, element);
        element.release();
    }
    return list;
}

template<typename T>
QList<T> softList(const Object &object, QLatin1StringView key)
{
    const Value value = object.value(key);
    const KeyScope scope(key);
    return softListOf<T>(value);
}

// Integers each within `range`: one outside it is dropped (and noted).
inline QList<int> softList(const Object &object, QLatin1StringView key, const Range<int> &range)
{
    const Value value = object.value(key);
    const KeyScope scope(key);
    return softIntList(value, &range);
}

// softList() for an array of large records: in a large document the elements
// are decoded on several threads, then kept in file order as softList() does.
template<typename T>
QList<T> softListSpread(const Object &object, QLatin1StringView key)
{
    const Value value = object.value(key);
    const qsizetype size = value.isArray() ? value.size() : 0;
    if (size < 2 || !value.document()->spreads())
        return softList<T>(object, key);
    const KeyScope scope(key);
    // Each element's repairs are heard on its own thread and told here in
    // file order, named after the records read around the list.
    Repairs *const listener = Repairs::listener;
    const Repairs::Frame *const within = Repairs::top();
    std::vector<Repairs> repairs(listener ? static_cast<size_t>(size) : 0);
    std::vector<std::optional<T>> decoded(static_cast<size_t>(size));
    runInParallel(size, [&](qsizetype i) {
        const SharedTexts shared;
        std::optional<Repairs::Listen> listen;
        if (listener)
            listen.emplace(repairs[size_t(i)], within);
        const Value element = value.at(i);
        decoded[size_t(i)] = decode<T>(element);
        element.release();
    });
    QList<T> list;
    list.reserve(size);
    for (qsizetype i = 0; i < size; ++i) {
        if (listener)
            listener->append(repairs[size_t(i)]);
        if (std::optional<T> &element = decoded[size_t(i)])
            list.append(std::move(*element));
        else if (listener)
            detail::noteDropped(i, value.at(i));
    }
    return list;
}

// The value under `key` when it is present and reads as T; absent when the key
// is missing, null or unreadable. Never fails. Noted: a value present that
// does not read.
template<typename T>
std::optional<T> opt(const Object &object, QLatin1StringView key)
{
    const Value value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const KeyScope scope(key);
    std::optional<T> decoded = decode<T>(value);
    if (!decoded && Repairs::listening())
        detail::noteUnreadable(value);
    return decoded;
}

namespace detail {
template<typename T>
struct Inner
{
    using Type = T;
};
template<typename T>
struct Inner<std::optional<T>>
{
    using Type = T;
};
} // namespace detail

// Replaces `target` with the value under `key` when it reads as the target's
// type; leaves `target` (the default) unchanged otherwise. For an optional
// target, a missing key or a null leave it as it is, too. Noted: a value
// present that does not read (null, for a target that is not optional).
template<typename T>
void field(const Object &object, QLatin1StringView key, T &target)
{
    const Value value = object.value(key);
    if (value.isUndefined() || (IsOptional<T>::value && value.isNull()))
        return;
    const KeyScope scope(key);
    if (std::optional<typename detail::Inner<T>::Type> decoded = decode<typename detail::Inner<T>::Type>(value))
        target = std::move(*decoded);
    else if (Repairs::listening())
        detail::noteUnreadable(value);
}

// field() for the name or path of a file. No file's name holds U+0000 on the
// systems the station runs on, so a name read with one was damaged in the
// file: each reads as U+FFFD (a name no file is opened by by mistake) and is
// noted. Typed texts keep theirs: a comment may hold any character.
void fileNameField(const Object &object, QLatin1StringView key, QString &target);
// The same check for names already read under `key` (a list's elements, a
// map's values).
void mendFileName(QString &name, QLatin1StringView key);

// field() for a number that must lie within `range`: a value outside it is
// refused as an unreadable one is (noted, the default kept).
template<typename T, typename N>
void field(const Object &object, QLatin1StringView key, T &target, const Range<N> &range)
{
    using Number = typename detail::Inner<T>::Type;
    static_assert(std::is_same_v<Number, N>, "the range is of the field's own type");
    const Value value = object.value(key);
    if (value.isUndefined() || (IsOptional<T>::value && value.isNull()))
        return;
    const KeyScope scope(key);
    const std::optional<Number> decoded = decode<Number>(value);
    if (!decoded)
        detail::noteNotInRange(value, range);
    else if (detail::inRange(*decoded, range))
        target = *decoded;
}

// The numbers under `key` when, after dropping the elements that are not
// numbers (or lie outside `range`), exactly N remain; `neutral` otherwise
// (noted).
template<size_t N>
std::array<double, N> fixedNumberList(const Object &object, QLatin1StringView key,
                                      const std::array<double, N> &neutral,
                                      const Range<double> &range = {-1e300, 1e300})
{
    const Value value = object.value(key);
    const KeyScope scope(key);
    QList<double> numbers = softListOf<double>(value);
    numbers.removeIf([&](double number) { return !detail::inRange(number, range); });
    if (numbers.size() != qsizetype(N)) {
        if (!value.isUndefined() && Repairs::listening())
            Repairs::note(QStringLiteral("%1 nombre(s) au lieu de %2 : valeur neutre retenue").arg(numbers.size()).arg(N));
        return neutral;
    }
    std::array<double, N> list;
    std::copy(numbers.cbegin(), numbers.cend(), list.begin());
    return list;
}

// ---- Strict readers -----------------------------------------------------------

// Reads the required `key` into `target`; false when it is missing, null or
// unreadable (noted), or a number outside `range` (noted).
template<typename T>
bool require(const Object &object, QLatin1StringView key, T &target)
{
    const Value value = object.value(key);
    const KeyScope scope(key);
    std::optional<T> decoded = decode<T>(value);
    if (!decoded) {
        if (Repairs::listening())
            detail::noteUnreadable(value);
        return false;
    }
    target = std::move(*decoded);
    return true;
}

template<typename T>
bool require(const Object &object, QLatin1StringView key, T &target, const Range<T> &range)
{
    T read{};
    if (!require(object, key, read))
        return false;
    const KeyScope scope(key);
    if (!detail::inRange(read, range))
        return false;
    target = read;
    return true;
}

// Reads an optional `key`: missing or null give absent; a present value must
// read (and lie within `range`), otherwise false (noted).
template<typename T>
bool requireOptional(const Object &object, QLatin1StringView key, std::optional<T> &target,
                     const Range<T> *range = nullptr)
{
    const Value value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        target.reset();
        return true;
    }
    const KeyScope scope(key);
    std::optional<T> decoded = decode<T>(value);
    if (!decoded) {
        if (Repairs::listening())
            detail::noteUnreadable(value);
        return false;
    }
    if constexpr (std::is_arithmetic_v<T>) {
        if (range && !detail::inRange(*decoded, *range))
            return false;
    }
    target = std::move(decoded);
    return true;
}

template<typename T>
bool requireOptional(const Object &object, QLatin1StringView key, std::optional<T> &target, const Range<T> &range)
{
    return requireOptional(object, key, target, &range);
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
