#include "model/JsonCoding.h"

#include "platform/BackgroundWork.h"
#include "platform/MemoryAdvice.h"

#include <QJsonDocument>
#include <QThreadPool>
#include <QVarLengthArray>
#include <QtEndian>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <atomic>
#include <bit>
#include <exception>
#include <limits>
#include <numeric>
#include <string>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ravesk::json {

namespace {

constexpr char16_t hexDigits[] = u"0123456789ABCDEF";

int hexValue(char16_t u)
{
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The four hexadecimal digits at `p` (checked) as a number.
unsigned hex4(const char *p)
{
    unsigned value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 4 | unsigned(hexValue(uchar(p[i])));
    return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's civil calendar algorithms).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

void civilFromDays(qint64 z, qint64 &y, unsigned &m, unsigned &d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<qint64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool isLeap(qint64 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(qint64 y, unsigned m)
{
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// The UTF-16 unit, or byte, at `pos`.
char16_t unitAt(QStringView text, qsizetype pos)
{
    return text[pos].unicode();
}

char16_t unitAt(QByteArrayView text, qsizetype pos)
{
    return uchar(text[pos]);
}

// Reads `count` ASCII digits at `pos`; -1 when one is not a digit.
template<typename Text>
int digits(Text text, qsizetype pos, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = unitAt(text, pos + i);
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

void appendDigits(char16_t *&out, qint64 value, int width)
{
    char16_t buffer[24];
    int n = 0;
    do {
        buffer[n++] = char16_t('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i)
        *out++ = u'0';
    while (n > 0)
        *out++ = buffer[--n];
}

} // namespace

QString uuidText(const QUuid &id)
{
    // 8-4-4-4-12 upper-case hexadecimal digits.
    const QByteArray bytes = id.toRfc4122();
    QString text(36, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = u'-';
        const auto byte = static_cast<unsigned char>(bytes[i]);
        *out++ = hexDigits[byte >> 4];
        *out++ = hexDigits[byte & 0xF];
    }
    return text;
}

namespace {

// The forms below are ASCII: they read the same from UTF-16 text and from the
// UTF-8 bytes of a document (where any byte outside ASCII fails them, as its
// character does).
template<typename Text>
std::optional<QUuid> uuidOf(Text text)
{
    if (text.size() != 36)
        return std::nullopt;
    uchar bytes[16];
    int b = 0;
    for (qsizetype i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (unitAt(text, i) != u'-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hexValue(unitAt(text, i));
        const int lo = hexValue(unitAt(text, i + 1));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[b++] = static_cast<uchar>(hi << 4 | lo);
        i += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(bytes, 16));
}

} // namespace

std::optional<QUuid> parseUuid(QStringView text)
{
    return uuidOf(text);
}

QString instantText(const QDateTime &instant)
{
    // An invalid date has no instant to write; it is written as the epoch.
    const qint64 ms = instant.isValid() ? instant.toMSecsSinceEpoch() : 0;
    qint64 secs = ms / 1000;
    if (ms % 1000 < 0)
        --secs; // floor: the fraction is dropped, never rounded up
    qint64 days = secs / 86400;
    qint64 rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    qint64 year;
    unsigned month, day;
    civilFromDays(days, year, month, day);

    char16_t buffer[40];
    char16_t *out = buffer;
    if (year < 0) {
        *out++ = u'-';
        year = -year;
    }
    appendDigits(out, year, 4);
    *out++ = u'-';
    appendDigits(out, month, 2);
    *out++ = u'-';
    appendDigits(out, day, 2);
    *out++ = u'T';
    appendDigits(out, rest / 3600, 2);
    *out++ = u':';
    appendDigits(out, rest / 60 % 60, 2);
    *out++ = u':';
    appendDigits(out, rest % 60, 2);
    *out++ = u'Z';
    return QString(reinterpret_cast<const QChar *>(buffer), out - buffer);
}

namespace {

template<typename Text>
std::optional<QDateTime> instantOf(Text text)
{
    // yyyy-MM-ddTHH:mm:ss followed by Z or a ±HH:mm offset. No fraction of a
    // second, no date without a time.
    if (text.size() != 20 && text.size() != 25)
        return std::nullopt;
    if (unitAt(text, 4) != u'-' || unitAt(text, 7) != u'-' || unitAt(text, 10) != u'T'
        || unitAt(text, 13) != u':' || unitAt(text, 16) != u':')
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1
        || day > static_cast<int>(daysInMonth(year, month)) || hour < 0 || hour > 23
        || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    qint64 offsetSecs = 0;
    if (text.size() == 20) {
        if (unitAt(text, 19) != u'Z')
            return std::nullopt;
    } else {
        const char16_t sign = unitAt(text, 19);
        if ((sign != u'+' && sign != u'-') || unitAt(text, 22) != u':')
            return std::nullopt;
        const int offH = digits(text, 20, 2);
        const int offM = digits(text, 23, 2);
        if (offH < 0 || offH > 23 || offM < 0 || offM > 59)
            return std::nullopt;
        offsetSecs = (offH * 3600 + offM * 60) * (sign == u'+' ? 1 : -1);
    }
    const qint64 secs = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60
        + second - offsetSecs;
    return QDateTime::fromMSecsSinceEpoch(secs * 1000, Qt::UTC);
}

} // namespace

std::optional<QDateTime> parseInstant(QStringView text)
{
    return instantOf(text);
}

// ---- Document tree ------------------------------------------------------------

namespace {

constexpr int maxDepth = 512; // deeper nesting is refused, never a stack overflow

// An array element whose tree holds at least this many values, and no
// element already deferred, is deferred in a document that spreads.
constexpr size_t deferredNodes = 2048;

struct Span
{
    quint64 begin;
    quint64 end;
    int depth;       // of the element in the document
    Node::Kind kind; // as found
    quint32 count;
};

class Parser
{
public:
    // Parses [from, end) of the text that starts at `begin` (string offsets
    // count from there), a value at `depth` in its document. Large array
    // elements are deferred into `deferred` when it is given; with `check`
    // WhenRead, most of them only by their brackets (see Document).
    Parser(const char *begin, const char *from, const char *end, std::vector<Node> &nodes,
           std::vector<Node> &scratch, std::vector<Span> *deferred, int depth = 0,
           Check check = Check::Whole, ReadProgress *progress = nullptr)
        : m_begin(begin), m_p(from), m_end(end), m_nodes(nodes), m_scratch(scratch), m_deferred(deferred),
          m_depth(depth), m_checkWhenRead(deferred && check == Check::WhenRead), m_progress(progress)
    {
    }

    bool parseDocument(Node &root)
    {
        // A file saved by another editor may start with the UTF-8
        // byte-order mark; it is no part of the document.
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        if (!parseValue(root, m_depth))
            return false;
        skipSpace();
        return m_p == m_end;
    }

private:
    // Eight bytes of the text at `p`, the first in the lowest byte.
    static quint64 word(const char *p)
    {
        quint64 w;
        std::memcpy(&w, p, 8);
        if constexpr (std::endian::native == std::endian::big)
            w = qbswap(w);
        return w;
    }
    static constexpr quint64 ones = 0x0101010101010101ULL;
    static constexpr quint64 highs = 0x8080808080808080ULL;
    // The high bit of each byte of `w` equal to `c`; only the lowest flagged
    // byte is sure to be one (a borrow may flag bytes above it).
    static quint64 equalBytes(quint64 w, char c)
    {
        const quint64 x = w ^ (ones * quint8(c));
        return (x - ones) & ~x & highs;
    }

    void skipSpace()
    {
        // Indentation comes in long runs of spaces: eight at a time.
        while (m_p < m_end) {
            if (m_end - m_p >= 8) {
                const quint64 other = word(m_p) ^ (ones * ' ');
                if (other == 0) {
                    m_p += 8;
                    continue;
                }
                m_p += std::countr_zero(other) / 8;
            }
            const char c = *m_p;
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                return;
            ++m_p;
        }
    }

    bool literal(const char *word, size_t length)
    {
        if (size_t(m_end - m_p) < length || std::memcmp(m_p, word, length) != 0)
            return false;
        m_p += length;
        return true;
    }

    bool parseValue(Node &out, int depth)
    {
        skipSpace();
        if (m_p >= m_end)
            return false;
        switch (*m_p) {
        case '{':
            return parseContainer(out, depth, true);
        case '[':
            return parseContainer(out, depth, false);
        case '"':
            return parseString(out);
        case 't':
            out.kind = Node::True;
            return literal("true", 4);
        case 'f':
            out.kind = Node::False;
            return literal("false", 5);
        case 'n':
            out.kind = Node::Null;
            return literal("null", 4);
        default:
            return parseNumber(out);
        }
    }

    // The bytes of the UTF-8 character at `p` (RFC 3629: no overlong form,
    // no surrogate, nothing past U+10FFFF); 0 when none starts there.
    static int utf8Length(const char *p, const char *end)
    {
        const auto at = [&](int i) { return p + i < end ? uchar(p[i]) : 0u; };
        const auto tail = [&](int i, unsigned low, unsigned high) { return at(i) >= low && at(i) <= high; };
        const unsigned lead = at(0);
        if (lead >= 0xC2 && lead <= 0xDF)
            return tail(1, 0x80, 0xBF) ? 2 : 0;
        if (lead >= 0xE0 && lead <= 0xEF) {
            const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned high = lead == 0xED ? 0x9F : 0xBF;
            return tail(1, low, high) && tail(2, 0x80, 0xBF) ? 3 : 0;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
            return tail(1, low, high) && tail(2, 0x80, 0xBF) && tail(3, 0x80, 0xBF) ? 4 : 0;
        }
        return 0;
    }

    static bool isHex(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool parseString(Node &out)
    {
        ++m_p; // opening quote
        const char *start = m_p;
        bool escaped = false;
        bool notUtf8 = false;
        while (true) {
            // Plain bytes eight at a time, up to a quote, a backslash or a
            // control character (the first byte flagged is a true one).
            if (m_end - m_p >= 8) {
                const quint64 w = word(m_p);
                // Bytes above ASCII are flagged too, to be checked as UTF-8.
                const quint64 flagged = equalBytes(w, '"') | equalBytes(w, '\\') | ((w - ones * 0x20) & ~w & highs)
                                        | (w & highs);
                if (flagged == 0) {
                    m_p += 8;
                    continue;
                }
                m_p += std::countr_zero(flagged) / 8;
            }
            if (m_p >= m_end)
                return false;
            const char c = *m_p;
            if (c == '"')
                break;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (static_cast<unsigned char>(c) >= 0x80) {
                // A character of several bytes; a byte that starts none, or
                // a sequence cut short, is no UTF-8: the text still reads,
                // with U+FFFD in its place, and says so.
                const int length = utf8Length(m_p, m_end);
                if (length == 0) {
                    notUtf8 = true;
                    ++m_p;
                } else {
                    m_p += length;
                }
                continue;
            }
            if (c == '\\') {
                escaped = true;
                if (++m_p >= m_end)
                    return false;
                switch (*m_p) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                    break;
                case 'u': {
                    if (m_end - m_p < 5 || !isHex(m_p[1]) || !isHex(m_p[2]) || !isHex(m_p[3])
                        || !isHex(m_p[4]))
                        return false;
                    const unsigned code = hex4(m_p + 1);
                    m_p += 4;
                    // Half of a character (a surrogate) stands only as the
                    // first of a pair: alone, it reads as U+FFFD, as bytes
                    // that are no UTF-8 do, and says so.
                    if (code >= 0xD800 && code <= 0xDBFF && m_end - m_p >= 7 && m_p[1] == '\\' && m_p[2] == 'u'
                        && isHex(m_p[3]) && isHex(m_p[4]) && isHex(m_p[5]) && isHex(m_p[6])
                        && hex4(m_p + 3) >= 0xDC00 && hex4(m_p + 3) <= 0xDFFF)
                        m_p += 6;
                    else if (code >= 0xD800 && code <= 0xDFFF)
                        notUtf8 = true;
                    break;
                }
                default:
                    return false;
                }
            }
            ++m_p;
        }
        const qint64 length = m_p - start;
        if (length > std::numeric_limits<quint32>::max())
            return false;
        out.kind = Node::String;
        out.escaped = escaped;
        out.notUtf8 = notUtf8;
        out.count = quint32(length);
        out.offset = quint64(start - m_begin);
        ++m_p; // closing quote
        return true;
    }

    bool parseNumber(Node &out)
    {
        // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const char *start = m_p;
        const auto digit = [this] { return m_p < m_end && *m_p >= '0' && *m_p <= '9'; };
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        if (!digit())
            return false;
        if (*m_p == '0')
            ++m_p;
        else
            while (digit())
                ++m_p;
        bool whole = true;
        if (m_p < m_end && *m_p == '.') {
            whole = false;
            ++m_p;
            if (!digit())
                return false;
            while (digit())
                ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            whole = false;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (!digit())
                return false;
            while (digit())
                ++m_p;
        }
        if (m_counting) {
            out.kind = whole ? Node::Integer : Node::Real; // a number's text always converts
            return true;
        }
        if (whole) {
            qint64 value = 0;
            const auto [end, error] = std::from_chars(start, m_p, value);
            if (error == std::errc() && end == m_p) {
                out.kind = Node::Integer;
                out.integer = value;
                return true;
            }
        }
        double value = 0;
        const auto [end, error] = std::from_chars(start, m_p, value);
        if (error == std::errc::result_out_of_range) {
            // Too large for a double: keep it as an infinity (or a zero for a
            // tiny value), which no real field accepts.
            value = *start == '-' ? -HUGE_VAL : HUGE_VAL;
            for (const char *q = start; q < m_p; ++q) {
                if ((*q == 'e' || *q == 'E') && q + 1 < m_p && q[1] == '-') {
                    value = 0;
                    break;
                }
            }
        } else if (error != std::errc() || end != m_p) {
            return false;
        }
        out.kind = Node::Real;
        out.real = value;
        return true;
    }

    bool parseContainer(Node &out, int depth, bool isObject)
    {
        if (depth >= maxDepth)
            return skipTooDeep(out);
        const char close = isObject ? '}' : ']';
        ++m_p;
        const size_t base = m_scratch.size();
        quint32 count = 0;
        bool lastLarge = false;
        bool deep = false;
        skipSpace();
        if (m_p < m_end && *m_p == close) {
            ++m_p;
        } else {
            while (true) {
                if (isObject) {
                    skipSpace();
                    if (m_p >= m_end || *m_p != '"')
                        return false;
                    Node key;
                    if (!parseString(key))
                        return false;
                    keep(key);
                    skipSpace();
                    if (m_p >= m_end || *m_p != ':')
                        return false;
                    ++m_p;
                }
                Node element;
                if (isObject || !m_deferred || m_counting) {
                    if (!parseValue(element, depth + 1))
                        return false;
                } else if (!parseArrayElement(element, depth + 1, lastLarge)) {
                    return false;
                }
                deep = deep || element.kind == Node::TooDeep || element.deep;
                keep(element);
                ++count;
                skipSpace();
                if (m_p >= m_end)
                    return false;
                if (*m_p == ',') {
                    ++m_p;
                    continue;
                }
                if (*m_p != close)
                    return false;
                ++m_p;
                break;
            }
        }
        out.kind = isObject ? Node::Object : Node::Array;
        out.deep = deep;
        out.count = count;
        if (!m_counting) {
            out.offset = m_nodes.size();
            m_nodes.insert(m_nodes.end(), m_scratch.begin() + qsizetype(base), m_scratch.end());
            m_scratch.resize(base);
        }
        return true;
    }

    // A container nested too deep to be read (one field of a record written
    // by another program): its brackets are matched and its texts checked,
    // without recursion, and it stands as one value that no field accepts,
    // so that the rest of the text still reads.
    bool skipTooDeep(Node &out)
    {
        std::string open; // the closing bracket awaited at each level
        Node text;
        while (true) {
            skipSpace();
            if (m_p >= m_end)
                return false;
            const char c = *m_p;
            if (c == '"') {
                if (!parseString(text))
                    return false;
                continue;
            }
            ++m_p;
            if (c == '{' || c == '[') {
                open.push_back(c == '{' ? '}' : ']');
            } else if (c == '}' || c == ']') {
                if (open.empty() || open.back() != c)
                    return false;
                open.pop_back();
                if (open.empty())
                    break;
            }
        }
        out = Node();
        out.kind = Node::TooDeep;
        return true;
    }

    void keep(const Node &node)
    {
        if (m_counting)
            ++m_counted;
        else
            m_scratch.push_back(node);
    }

    // An array element of a document that defers: deferred when its tree is
    // large and holds no element deferred already. After a large element the
    // next one is first checked and its values only counted: kept only when
    // it turns out small (then parsed again), which spares building the
    // trees of a run of large elements only to drop them.
    bool parseArrayElement(Node &element, int depth, bool &lastLarge)
    {
        skipSpace();
        const char *const start = m_p;
        const bool container = m_p < m_end && (*m_p == '{' || *m_p == '[');
        if (m_checkWhenRead && lastLarge && m_p < m_end && *m_p == '{') {
            quint32 members = 0;
            size_t commas = 0;
            if (!skipObject(members, commas))
                return false;
            // A comma stands between two values, or two members (a key and
            // a value each): the tree holds about one to two nodes per comma.
            if (2 * commas >= deferredNodes) {
                element.kind = Node::Object;
                element.count = members;
                defer(element, start, depth);
                return true;
            }
            m_p = start;
        } else if (container && lastLarge) {
            const size_t countedBefore = m_counted;
            m_counting = true;
            const bool parsed = parseValue(element, depth);
            m_counting = false;
            if (!parsed)
                return false;
            if (m_counted - countedBefore >= deferredNodes) {
                defer(element, start, depth);
                return true;
            }
            m_p = start;
        }
        const size_t nodesBefore = m_nodes.size();
        const size_t deferredBefore = m_deferred->size();
        if (!parseValue(element, depth))
            return false;
        if (container) {
            lastLarge = m_nodes.size() - nodesBefore >= deferredNodes && m_deferred->size() == deferredBefore;
            if (lastLarge) {
                m_nodes.resize(nodesBefore);
                defer(element, start, depth);
            }
        }
        return true;
    }

    // Checked; its tree is built again when it is read.
    void defer(Node &element, const char *start, int depth)
    {
        element.deferred = true;
        element.offset = m_deferred->size();
        m_deferred->push_back({quint64(start - m_begin), quint64(m_p - m_begin), depth, element.kind, element.count});
        if (m_progress)
            m_progress->scanned.store(m_p - m_begin, std::memory_order_relaxed);
    }

    // The object at m_p found by its brackets outside texts, its values not
    // checked (they are when it is read): its members if it is JSON, and all
    // the commas it holds outside texts.
    bool skipObject(quint32 &members, size_t &allCommas)
    {
        const char *p = m_p + 1;
        while (p < m_end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
        if (p < m_end && *p == '}') {
            m_p = p + 1;
            members = 0;
            return true;
        }
        size_t depth = 1;
        size_t commas = 0; // between members
        allCommas = 0;
        bool inText = false;
        const auto found = [&](const char *end) {
            // Each member takes five bytes at least ("":0,): more commas
            // than that is no JSON, and would make a reader that finds it so
            // hold more members than the text could.
            if (commas >= std::numeric_limits<quint32>::max() || 5 * (commas + 1) + 1 > size_t(end - m_p))
                return false;
            m_p = end;
            members = quint32(commas + 1);
            return true;
        };
        while (p < m_end) {
#if defined(__SSE2__)
            // Sixty-four bytes at a time while they hold no backslash: the
            // bytes inside texts are then those between pairs of quotes.
            if (m_end - p >= 64) {
                const Block block(p);
                if (block.bits('\\') == 0) {
                    quint64 inside = prefixXor(block.bits('"'));
                    if (inText)
                        inside = ~inside;
                    inText = inside >> 63;
                    const quint64 opens = block.foldedBits('{') & ~inside; // '{' and '['
                    const quint64 closes = block.foldedBits('}') & ~inside; // '}' and ']'
                    const quint64 commaBits = block.bits(',') & ~inside;
                    allCommas += std::popcount(commaBits);
                    quint64 brackets = opens | closes;
                    int from = 0; // the bytes since the last bracket
                    while (brackets != 0) {
                        const int at = std::countr_zero(brackets);
                        brackets &= brackets - 1;
                        if (depth == 1)
                            commas += std::popcount(commaBits & bitsBetween(from, at));
                        from = at + 1;
                        if (opens >> at & 1) {
                            ++depth;
                        } else if (--depth == 0) {
                            return found(p + at + 1);
                        }
                    }
                    if (depth == 1)
                        commas += std::popcount(commaBits & bitsBetween(from, 64));
                    p += 64;
                    continue;
                }
            }
#endif
            // Byte by byte up to the next block.
            const char *const stop = std::min(m_end, p + 64);
            while (p < stop) {
                const char c = *p++;
                if (inText) {
                    if (c == '\\')
                        ++p; // the escaped byte
                    else if (c == '"')
                        inText = false;
                    continue;
                }
                switch (c) {
                case '"':
                    inText = true;
                    break;
                case '{': case '[':
                    ++depth;
                    break;
                case '}': case ']':
                    if (--depth == 0)
                        return found(p);
                    break;
                case ',':
                    commas += depth == 1;
                    ++allCommas;
                    break;
                default:
                    break;
                }
            }
        }
        return false;
    }

    // Bits [from, to) of a block's 64; none when `from` is 64 (a bracket
    // was the block's last byte: a shift by 64 would be no shift at all).
    static quint64 bitsBetween(int from, int to)
    {
        if (from >= 64)
            return 0;
        const quint64 below = to >= 64 ? ~quint64(0) : (quint64(1) << to) - 1;
        return below & ~((quint64(1) << from) - 1);
    }

    // Each bit set where an odd number of bits are set at or below it.
    static quint64 prefixXor(quint64 x)
    {
        x ^= x << 1;
        x ^= x << 2;
        x ^= x << 4;
        x ^= x << 8;
        x ^= x << 16;
        x ^= x << 32;
        return x;
    }

#if defined(__SSE2__)
    // Sixty-four bytes of the text, bit i for the byte at i.
    struct Block
    {
        explicit Block(const char *p)
        {
            for (int i = 0; i < 4; ++i) {
                bytes[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
                folded[i] = _mm_or_si128(bytes[i], _mm_set1_epi8(0x20));
            }
        }
        static quint64 equal(const __m128i (&v)[4], char c)
        {
            const __m128i wanted = _mm_set1_epi8(c);
            quint64 bits = 0;
            for (int i = 0; i < 4; ++i)
                bits |= quint64(quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(v[i], wanted)))) << (16 * i);
            return bits;
        }
        quint64 bits(char c) const { return equal(bytes, c); }
        // With the bit 0x20 set: '[' reads as '{' and ']' as '}'.
        quint64 foldedBits(char c) const { return equal(folded, c); }

        __m128i bytes[4];
        __m128i folded[4];
    };
#endif

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    std::vector<Node> &m_nodes;
    std::vector<Node> &m_scratch;
    std::vector<Span> *m_deferred;
    int m_depth;
    bool m_checkWhenRead;
    ReadProgress *m_progress;
    bool m_counting = false; // values checked and counted, not kept
    size_t m_counted = 0;
};

void appendUtf16(QString &out, char32_t code)
{
    if (code >= 0x10000) {
        out.append(QChar::highSurrogate(code));
        out.append(QChar::lowSurrogate(code));
    } else {
        out.append(QChar(char16_t(code)));
    }
}


// The text of an escaped string (the escapes were checked when parsing).
QString unescape(const char *p, const char *end)
{
    QString out;
    out.reserve(end - p);
    const char *run = p;
    const auto flush = [&] {
        if (p > run)
            out.append(QString::fromUtf8(run, p - run));
    };
    while (p < end) {
        if (*p != '\\') {
            ++p;
            continue;
        }
        flush();
        const char c = p[1];
        p += 2;
        switch (c) {
        case 'b': out.append(u'\b'); break;
        case 'f': out.append(u'\f'); break;
        case 'n': out.append(u'\n'); break;
        case 'r': out.append(u'\r'); break;
        case 't': out.append(u'\t'); break;
        case 'u': {
            char32_t code = hex4(p);
            p += 4;
            if (QChar::isHighSurrogate(code) && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                const unsigned low = hex4(p + 2);
                if (QChar::isLowSurrogate(low)) {
                    code = QChar::surrogateToUcs4(char16_t(code), char16_t(low));
                    p += 6;
                }
            }
            if (QChar::isSurrogate(code))
                code = QChar::ReplacementCharacter; // a lone half of a pair
            appendUtf16(out, code);
            break;
        }
        default: out.append(QLatin1Char(c)); break; // " \ /
        }
        run = p;
    }
    flush();
    return out;
}

} // namespace

// The trees of deferred elements: each built again when first read, and
// handed back by release() for the next one.
struct Document::Deferred
{
    struct Tree
    {
        std::vector<Node> nodes;
        std::vector<Node> scratch;
        Node root;
    };

    std::atomic<bool> changed{false}; // an element no longer parsed as checked

    Deferred(std::vector<Span> spans, Check check, ReadProgress *progress)
        : check(check), progress(progress), spans(std::move(spans)), trees(new std::atomic<Tree *>[this->spans.size()]),
          built(new std::atomic<bool>[this->spans.size()])
    {
        for (size_t i = 0; i < this->spans.size(); ++i) {
            trees[i].store(nullptr, std::memory_order_relaxed);
            built[i].store(false, std::memory_order_relaxed);
        }
    }
    ~Deferred()
    {
        for (size_t i = 0; i < spans.size(); ++i)
            delete trees[i].load(std::memory_order_relaxed);
    }

    std::unique_ptr<Tree> take()
    {
        std::lock_guard lock(mutex);
        if (spare.empty())
            return std::make_unique<Tree>();
        std::unique_ptr<Tree> tree = std::move(spare.back());
        spare.pop_back();
        return tree;
    }
    void giveBack(std::unique_ptr<Tree> tree)
    {
        std::lock_guard lock(mutex);
        spare.push_back(std::move(tree));
    }

    const Check check;
    ReadProgress *const progress;
    const std::vector<Span> spans;
    const std::unique_ptr<std::atomic<Tree *>[]> trees;
    const std::unique_ptr<std::atomic<bool>[]> built; // parsed at least once
    std::mutex mutex;
    std::vector<std::unique_ptr<Tree>> spare;
};

bool Document::textChanged() const
{
    return m_deferred && m_deferred->changed.load();
}

bool Document::wholeTextRead() const
{
    if (!m_deferred)
        return true;
    Deferred &deferred = *m_deferred;
    if (deferred.check == Check::WhenRead) {
        std::vector<size_t> unread;
        for (size_t i = 0; i < deferred.spans.size(); ++i)
            if (!deferred.built[i].load(std::memory_order_acquire))
                unread.push_back(i);
        runInParallel(qsizetype(unread.size()), [&](qsizetype k) {
            const Span &span = deferred.spans[unread[size_t(k)]];
            Node container;
            container.kind = span.kind;
            container.count = span.count;
            container.deferred = true;
            container.offset = unread[size_t(k)];
            expanded(&container);
            release(&container);
        });
    }
    return !textChanged();
}

void ReadProgress::restart(qint64 bytes)
{
    scanned = 0;
    deferred = 0;
    decoded = 0;
    total = bytes;
}

double ReadProgress::share() const
{
    const qint64 all = total.load(std::memory_order_relaxed);
    if (all <= 0)
        return 0;
    const qint64 large = deferred.load(std::memory_order_relaxed);
    const double first = std::min(1.0, double(scanned.load(std::memory_order_relaxed)) / double(all));
    const double records = large > 0 ? std::min(1.0, double(decoded.load(std::memory_order_relaxed)) / double(large))
                                     : 0.0;
    return 0.25 * first + 0.75 * records;
}

std::optional<Document> Document::parse(const QByteArray &text, Threads threads, Check check, ReadProgress *progress)
{
    Document document;
    document.m_text = text;
    document.m_threads = threads;
    // Pretty-printed library text holds about one value per 16 bytes; reserving
    // generously (address space only) avoids copying the tree while it grows.
    document.m_nodes.reserve(size_t(text.size() / 8));
    MemoryAdvice::preferHugePages(document.m_nodes.data(), document.m_nodes.capacity() * sizeof(Node));
    std::vector<Node> scratch;
    std::vector<Span> deferred;
    const char *const begin = document.m_text.constData();
    Parser parser(begin, begin, begin + document.m_text.size(), document.m_nodes, scratch,
                  document.spreads() ? &deferred : nullptr, 0, check, progress);
    if (!parser.parseDocument(document.m_root))
        return std::nullopt;
    if (progress) {
        qint64 large = 0;
        for (const Span &span : deferred)
            large += qint64(span.end - span.begin);
        progress->deferred = large;
        progress->scanned = qint64(text.size());
    }
    if (!deferred.empty())
        document.m_deferred = std::make_shared<Deferred>(std::move(deferred), check, progress);
    return document;
}

Document::Children Document::expanded(const Node *container) const
{
    Deferred &deferred = *m_deferred;
    std::atomic<Deferred::Tree *> &slot = deferred.trees[container->offset];
    if (const Deferred::Tree *tree = slot.load(std::memory_order_acquire))
        return {tree->nodes.data() + tree->root.offset, tree->nodes.data()};

    std::unique_ptr<Deferred::Tree> tree = deferred.take();
    const Span span = deferred.spans[container->offset];
    const char *const begin = m_text.constData();
    tree->nodes.clear();
    tree->nodes.reserve(size_t(span.end - span.begin) / 8);
    Parser parser(begin, begin + span.begin, begin + span.end, tree->nodes, tree->scratch, nullptr, span.depth);
    // The same bytes parsed before, unless the text changed under the reader
    // (a mapped file rewritten in place by another program) or, checked
    // WhenRead, they are not JSON: then the element reads as that many nulls
    // (members with empty keys), and the document says its text changed, so
    // that its reader gives up the whole of it.
    const bool parsed = parser.parseDocument(tree->root) && tree->root.kind == container->kind
                        && tree->root.count == container->count;
    if (!deferred.built[container->offset].exchange(true, std::memory_order_acq_rel) && deferred.progress)
        deferred.progress->decoded.fetch_add(qint64(span.end - span.begin), std::memory_order_relaxed);
    if (!parsed) {
        m_deferred->changed = true;
        const bool object = container->kind == Node::Object;
        tree->nodes.assign(size_t(container->count) * (object ? 2 : 1), Node());
        if (object)
            for (size_t i = 0; i < tree->nodes.size(); i += 2)
                tree->nodes[i].kind = Node::String; // empty, at the start of the text
        tree->root = *container;
        tree->root.deferred = false;
        tree->root.offset = 0;
    }

    Deferred::Tree *expected = nullptr;
    if (slot.compare_exchange_strong(expected, tree.get(), std::memory_order_acq_rel)) {
        const Deferred::Tree *mine = tree.release();
        return {mine->nodes.data() + mine->root.offset, mine->nodes.data()};
    }
    deferred.giveBack(std::move(tree)); // another thread built it first
    return {expected->nodes.data() + expected->root.offset, expected->nodes.data()};
}

void Document::release(const Node *container) const
{
    if (!container->deferred)
        return;
    if (Deferred::Tree *tree = m_deferred->trees[container->offset].exchange(nullptr, std::memory_order_acq_rel))
        m_deferred->giveBack(std::unique_ptr<Deferred::Tree>(tree));
}

std::optional<qint64> Value::toInteger() const
{
    if (!m_node)
        return std::nullopt;
    if (m_node->kind == Node::Integer)
        return m_node->integer;
    if (m_node->kind != Node::Real)
        return std::nullopt;
    const double d = m_node->real;
    // Whole and within range: 2^63 itself is out of range.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0
        || d >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(d);
}

double Value::toReal() const
{
    if (m_node->kind == Node::Integer)
        return double(m_node->integer);
    return m_node->real;
}

QString Value::toString() const
{
    const char *start = m_document->text() + m_node->offset;
    if (!m_node->escaped)
        return QString::fromUtf8(start, m_node->count);
    return unescape(start, start + m_node->count);
}

QByteArrayView Value::rawText() const
{
    return QByteArrayView(m_document->text() + m_node->offset, m_node->count);
}

bool Value::textEquals(QLatin1StringView text) const
{
    if (!m_node->escaped)
        return m_node->count == quint32(text.size())
            && std::memcmp(m_document->text() + m_node->offset, text.data(), m_node->count) == 0;
    return toString() == text;
}

Value Value::at(qsizetype index) const
{
    const Document::Children children = m_document->children(m_node, m_base);
    return Value(m_document, children.first + index, children.base);
}

json::Object Value::toObject() const
{
    if (!isObject())
        return {};
    const Document::Children children = m_document->children(m_node, m_base);
    return json::Object(m_document, children.first, m_node->count, children.base);
}

void Value::release() const
{
    if (isArray() || isObject())
        m_document->release(m_node);
}

Value Object::value(QLatin1StringView key) const
{
    for (quint32 i = 0; i < m_count; ++i) {
        quint32 index = m_cursor + i;
        if (index >= m_count)
            index -= m_count;
        if (keyAt(index).textEquals(key)) {
            index = fullest(index, key);
            m_cursor = index + 1 == m_count ? 0 : index + 1;
            if (index < 64)
                m_taken |= quint64(1) << index;
            return valueAt(index);
        }
    }
    return {};
}

// A key written twice by another program (a list saved empty, then whole) is
// read at its value holding the most, the first of those: the fuller list of
// records rather than the first one found.
quint32 Object::fullest(quint32 found, QLatin1StringView key) const
{
    const Value first = valueAt(found);
    if (!first.isArray() && !first.isObject())
        return found;
    quint32 best = found;
    qsizetype most = first.size();
    for (quint32 i = 0; i < m_count; ++i) {
        if (i == found || !keyAt(i).textEquals(key))
            continue;
        const Value other = valueAt(i);
        if (!other.isArray() && !other.isObject())
            continue;
        const qsizetype held = other.size();
        if (held > most || (held == most && i < best)) {
            best = i;
            most = held;
        }
    }
    return best;
}

bool Object::contains(QLatin1StringView key) const
{
    for (quint32 i = 0; i < m_count; ++i)
        if (keyAt(i).textEquals(key))
            return true;
    return false;
}

void Object::noteKeyRepairs() const
{
    if (!Repairs::listening())
        return;
    const quint32 checked = std::min<quint32>(m_count, 64);
    const quint64 all = checked == 64 ? ~quint64(0) : (quint64(1) << checked) - 1;
    // A file the application wrote has every member taken: nothing more.
    for (quint64 left = all & ~m_taken; left != 0; left &= left - 1) {
        const Value key = keyAt(std::countr_zero(left));
        const QString text = key.toString();
        if (!key.isUtf8()) {
            Repairs::note(QStringLiteral("clé « %1 » : octets qui ne sont pas de l’UTF-8 ; sa valeur n’a pas été lue")
                              .arg(text));
            continue;
        }
        const int dropped = std::countr_zero(left);
        bool repeated = false;
        for (quint64 taken = m_taken; taken != 0; taken &= taken - 1) {
            const int kept = std::countr_zero(taken);
            if (keyAt(kept).toString() == text) {
                Repairs::note(QStringLiteral("clé « %1 » répétée : valeur n° %2 (%3) lue, n° %4 (%5) écartée")
                                  .arg(text)
                                  .arg(occurrence(kept))
                                  .arg(sized(valueAt(kept)))
                                  .arg(occurrence(dropped))
                                  .arg(sized(valueAt(dropped))));
                repeated = true;
                break;
            }
        }
        if (!repeated && valueAt(dropped).isTooDeep())
            Repairs::note(QStringLiteral("clé « %1 » : %2, refusée").arg(text, describe(valueAt(dropped))));
    }
}

// Of the members with the same key as the one at `index`, which it is (from 1).
int Object::occurrence(qsizetype index) const
{
    int n = 1;
    for (qsizetype i = 0; i < index; ++i)
        if (keyAt(i).toString() == keyAt(index).toString())
            ++n;
    return n;
}

// ---- Writer -------------------------------------------------------------------

Writer::Writer(Style style, qsizetype reserveBytes) : m_style(style)
{
    if (reserveBytes > 0)
        grow(reserveBytes);
}

void Writer::grow(qsizetype bytes)
{
    const qsizetype capacity = std::max(m_out.size() * 2, m_size + bytes + 4096);
    m_out.resize(capacity);
    m_data = m_out.data();
}

void Writer::append(const char *text, qsizetype length)
{
    std::memcpy(room(length), text, size_t(length));
    m_size += length;
}

void Writer::newline()
{
    if (m_style == Style::Pretty) {
        const qsizetype indent = qsizetype(2 * m_levelHasMembers.size());
        // Most lines are indented less than 64 columns: one copy of a fixed
        // size (past the indent, within the room asked for) writes them.
        static constexpr char line[] = "\n                                                               ";
        static_assert(sizeof(line) == 65);
        char *out = room(indent + sizeof(line));
        if (indent < 64) {
            std::memcpy(out, line, 64);
        } else {
            out[0] = '\n';
            std::memset(out + 1, ' ', size_t(indent));
        }
        m_size += indent + 1;
    }
}

void Writer::beforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_levelHasMembers.empty())
        return; // the root
    if (m_levelHasMembers.back())
        append(',');
    m_levelHasMembers.back() = true;
    newline();
}

void Writer::beginObject()
{
    beforeValue();
    append('{');
    m_levelHasMembers.push_back(false);
}

void Writer::endObject()
{
    const bool hadMembers = m_levelHasMembers.back();
    m_levelHasMembers.pop_back();
    if (hadMembers)
        newline();
    append('}');
}

void Writer::beginArray()
{
    beforeValue();
    append('[');
    m_levelHasMembers.push_back(false);
}

void Writer::endArray()
{
    endObject();
    m_data[m_size - 1] = ']';
}

void Writer::memberPrefix()
{
    if (m_levelHasMembers.back())
        append(',');
    m_levelHasMembers.back() = true;
    newline();
}

void Writer::key(QLatin1StringView key)
{
    memberPrefix();
    append('"');
    append(key.data(), key.size());
    if (m_style == Style::Pretty)
        append("\": ", 3);
    else
        append("\":", 2);
    m_afterKey = true;
}

void Writer::keyText(QStringView key)
{
    memberPrefix();
    m_afterKey = true; // the key itself is written like a value, without a prefix
    string(key);
    if (m_style == Style::Pretty)
        append(": ", 2);
    else
        append(':');
    m_afterKey = true;
}

void Writer::string(QStringView text)
{
    beforeValue();
    // At most six bytes per UTF-16 unit (a \u00XX escape), plus the quotes.
    char *out = room(6 * text.size() + 2);
    char *const start = out;
    *out++ = '"';
    const char16_t *p = text.utf16();
    const char16_t *end = p + text.size();
    while (p < end) {
        const char16_t c = *p++;
        if (c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\') {
            *out++ = char(c);
        } else if (c == u'"' || c == u'\\') {
            *out++ = '\\';
            *out++ = char(c);
        } else if (c < 0x20) {
            *out++ = '\\';
            switch (c) {
            case u'\n': *out++ = 'n'; break;
            case u'\r': *out++ = 'r'; break;
            case u'\t': *out++ = 't'; break;
            case u'\b': *out++ = 'b'; break;
            case u'\f': *out++ = 'f'; break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = hex[c >> 4];
                *out++ = hex[c & 0xF];
            }
            }
        } else {
            char32_t code = c;
            if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
                code = QChar::surrogateToUcs4(c, *p++);
            else if (QChar::isSurrogate(c))
                code = QChar::ReplacementCharacter; // a lone half of a pair
            if (code < 0x800) {
                *out++ = char(0xC0 | (code >> 6));
            } else if (code < 0x10000) {
                *out++ = char(0xE0 | (code >> 12));
                *out++ = char(0x80 | ((code >> 6) & 0x3F));
            } else {
                *out++ = char(0xF0 | (code >> 18));
                *out++ = char(0x80 | ((code >> 12) & 0x3F));
                *out++ = char(0x80 | ((code >> 6) & 0x3F));
            }
            *out++ = char(0x80 | (code & 0x3F));
        }
    }
    *out++ = '"';
    m_size += out - start;
}

void Writer::boolean(bool value)
{
    beforeValue();
    if (value)
        append("true", 4);
    else
        append("false", 5);
}

void Writer::integer(qint64 value)
{
    beforeValue();
    char *out = room(24);
    m_size += std::to_chars(out, out + 24, value).ptr - out;
}

void Writer::real(double value)
{
    if (!std::isfinite(value))
        throw LibraryEncodingError(
            "La bibliothèque contient un nombre non fini : elle ne peut pas être enregistrée.");
    beforeValue();
    // The shortest text that reads back as the same number.
    char *out = room(32);
    m_size += std::to_chars(out, out + 32, value).ptr - out;
}

Writer Writer::forkElement() const
{
    Writer element(m_style);
    element.m_levelHasMembers = m_levelHasMembers;
    element.m_levelHasMembers.back() = false; // no separator before it
    element.m_threads = Threads::One;
    if (!m_spare)
        m_spare = std::make_shared<Spare>();
    element.m_spare = m_spare;
    std::lock_guard lock(m_spare->mutex);
    if (!m_spare->buffers.empty()) {
        element.m_out = std::move(m_spare->buffers.back());
        m_spare->buffers.pop_back();
        element.m_out.resize(element.m_out.capacity());
        element.m_data = element.m_out.data();
    }
    return element;
}

void Writer::appendElements(std::vector<QByteArray> &elements)
{
    // Where each element goes, a separator before all but a level's first;
    // the fresh memory of a large text is then touched by all threads at once.
    const bool hadMembers = m_levelHasMembers.back();
    std::vector<qsizetype> offsets(elements.size());
    qsizetype bytes = 0;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i > 0 || hadMembers)
            ++bytes;
        offsets[i] = bytes;
        bytes += elements[i].size();
    }
    char *const out = room(bytes);
    runInParallel(qsizetype(elements.size()), [&](qsizetype i) {
        const QByteArray &element = elements[size_t(i)];
        char *const at = out + offsets[size_t(i)];
        if (i > 0 || hadMembers)
            at[-1] = ',';
        std::memcpy(at, element.constData(), size_t(element.size()));
    });
    m_size += bytes;
    if (!elements.empty())
        m_levelHasMembers.back() = true;
    if (m_spare) {
        std::lock_guard lock(m_spare->mutex);
        for (QByteArray &element : elements) {
            element.resize(0); // keeps the capacity
            m_spare->buffers.push_back(std::move(element));
        }
    }
    elements.clear();
}

QByteArray Writer::take()
{
    m_out.truncate(m_size);
    m_data = nullptr;
    m_size = 0;
    return std::move(m_out);
}

// ---- Threads ------------------------------------------------------------------

namespace {

// The threads that share the work of a thread running below the interface's
// priority (a save in the background): below it too. Spread on threads of
// ordinary priority, the encoding of a large library would take every core
// from the interface for as long as it lasts.
Q_GLOBAL_STATIC(QThreadPool, backgroundPool)

bool callerRunsInBackground()
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
    return errno == 0 && nice > 0;
}

} // namespace

void runInParallel(qsizetype count, const std::function<void(qsizetype)> &work)
{
    // What each element threw, kept on its thread and thrown again here.
    std::vector<std::optional<std::string>> encodingErrors(static_cast<size_t>(count));
    std::vector<std::exception_ptr> otherErrors(static_cast<size_t>(count));
    std::vector<qsizetype> indexes(static_cast<size_t>(count));
    std::iota(indexes.begin(), indexes.end(), qsizetype(0));
    const bool background = callerRunsInBackground();
    QThreadPool *pool = background ? backgroundPool() : QThreadPool::globalInstance();
    QtConcurrent::blockingMap(pool, indexes, [&](qsizetype i) {
        if (background) {
            thread_local bool lowered = false;
            if (!lowered) {
                lowerThreadPriority();
                lowered = true;
            }
        }
        try {
            work(i);
        } catch (const LibraryEncodingError &error) {
            encodingErrors[size_t(i)] = error.what();
        } catch (...) {
            otherErrors[size_t(i)] = std::current_exception();
        }
    });
    for (size_t i = 0; i < size_t(count); ++i) {
        if (encodingErrors[i])
            throw LibraryEncodingError(*encodingErrors[i]);
        if (otherErrors[i])
            std::rethrow_exception(otherErrors[i]);
    }
}

// ---- Reading one value --------------------------------------------------------

namespace {

// The texts and maps last decoded on this thread, by their JSON text: a
// table of fixed size, where a newer entry takes the place of an older one.
class TextTable
{
public:
    // Enough slots that a card's file paths are still held when its clips
    // list the same paths again, after its other texts.
    static constexpr size_t textSlots = 4096;
    static constexpr qsizetype textBytes = 48; // longer texts are rarely repeated
    static constexpr size_t mapSlots = 64;
    static constexpr qsizetype mapBytes = 1024;

    QString text(const Value &value)
    {
        const QByteArrayView raw = value.rawText();
        if (raw.isEmpty() || raw.size() > textBytes)
            return value.toString();
        TextEntry &entry = m_texts[qHash(raw) & (textSlots - 1)];
        if (entry.length == raw.size() && std::memcmp(entry.bytes, raw.data(), size_t(raw.size())) == 0)
            return entry.text;
        if (entry.length == 0)
            m_usedTexts.push_back(&entry);
        entry.length = raw.size();
        std::memcpy(entry.bytes, raw.data(), size_t(raw.size()));
        entry.text = value.toString();
        return entry.text;
    }

    // The map whose JSON text is `raw`, when it was decoded last in its slot.
    const QMap<QString, QString> *map(QByteArrayView raw, size_t &slot) const
    {
        slot = qHash(raw) & (mapSlots - 1);
        const MapEntry &entry = m_maps[slot];
        const bool same = entry.bytes.size() == raw.size()
                          && std::memcmp(entry.bytes.constData(), raw.data(), size_t(raw.size())) == 0;
        return same ? &entry.map : nullptr;
    }
    void keepMap(size_t slot, QByteArrayView raw, const QMap<QString, QString> &map)
    {
        MapEntry &entry = m_maps[slot];
        entry.bytes = raw.toByteArray();
        entry.map = map;
    }

    // The integers read last as a list (a file's destinations): most files
    // of a card list the same.
    QList<int> ints(const QVarLengthArray<int, 16> &read)
    {
        if (!std::equal(read.cbegin(), read.cend(), m_ints.cbegin(), m_ints.cend()))
            m_ints = QList<int>(read.cbegin(), read.cend());
        return m_ints;
    }

    // Lets go of every text, map and list held.
    void clear()
    {
        m_ints = QList<int>();
        for (TextEntry *entry : m_usedTexts) {
            entry->length = 0;
            entry->text = QString();
        }
        m_usedTexts.clear();
        for (MapEntry &entry : m_maps)
            entry = MapEntry();
    }

    int users = 0;

private:
    struct TextEntry
    {
        qsizetype length = 0;
        char bytes[textBytes];
        QString text;
    };
    struct MapEntry
    {
        QByteArray bytes;
        QMap<QString, QString> map;
    };
    TextEntry m_texts[textSlots];
    std::vector<TextEntry *> m_usedTexts;
    MapEntry m_maps[mapSlots];
    QList<int> m_ints;
};

thread_local std::unique_ptr<TextTable> t_texts;

// The table of this thread while a SharedTexts lives on it.
TextTable *sharedTexts()
{
    TextTable *table = t_texts.get();
    return table && table->users > 0 ? table : nullptr;
}

} // namespace

SharedTexts::SharedTexts()
{
    if (!t_texts)
        t_texts = std::make_unique<TextTable>();
    ++t_texts->users;
}

SharedTexts::~SharedTexts()
{
    if (--t_texts->users == 0)
        t_texts->clear();
}

namespace {

// The first escape of a string that is half of a character standing alone
// ("\\ud800"); empty when there is none.
QString loneSurrogate(const Value &value)
{
    if (!value.hasEscapes())
        return {};
    const QByteArrayView raw = value.rawText();
    for (qsizetype i = 0; i + 1 < raw.size(); ++i) {
        if (raw[i] != '\\')
            continue;
        if (raw[i + 1] != 'u' || i + 6 > raw.size()) {
            ++i; // an escaped character: passed over whole
            continue;
        }
        const unsigned code = hex4(raw.data() + i + 2);
        const bool high = code >= 0xD800 && code <= 0xDBFF;
        if (high && i + 12 <= raw.size() && raw[i + 6] == '\\' && raw[i + 7] == 'u') {
            const unsigned low = hex4(raw.data() + i + 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 11;
                continue;
            }
        }
        if (code >= 0xD800 && code <= 0xDFFF)
            return QString::fromLatin1(raw.sliced(i, 6));
        i += 5;
    }
    return {};
}

// A text whose bytes are not all UTF-8 reads with U+FFFD in their place: a
// repair; so does half of a character written alone as an escape.
void noteText(const Value &value)
{
    if (value.isUtf8() || !Repairs::listening())
        return;
    if (const QString half = loneSurrogate(value); !half.isEmpty())
        Repairs::note(QStringLiteral("%1 : demi-caractère %2 isolé, lu comme « \uFFFD »").arg(describe(value), half));
    else
        Repairs::note(QStringLiteral("%1 : octets qui ne sont pas de l’UTF-8, lus comme « \uFFFD »").arg(describe(value)));
}

} // namespace

std::optional<QString> decodeText(const Value &value)
{
    if (!value.isString())
        return std::nullopt;
    noteText(value);
    if (TextTable *table = sharedTexts())
        return table->text(value);
    return value.toString();
}

std::optional<bool> decodeBool(const Value &value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> decodeInt64(const Value &value)
{
    return value.toInteger();
}

std::optional<int> decodeInt(const Value &value)
{
    const std::optional<qint64> wide = value.toInteger();
    if (!wide || *wide < std::numeric_limits<int>::min() || *wide > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*wide);
}

QList<int> softIntList(const Value &value, const Range<int> *range)
{
    if (!value.isArray()) {
        detail::noteNotAList(value);
        return {};
    }
    QVarLengthArray<int, 16> read;
    const qsizetype size = value.size();
    for (qsizetype i = 0; i < size; ++i) {
        const Value element = value.at(i);
        if (const std::optional<int> decoded = decodeInt(element)) {
            if (!range || detail::inRange(*decoded, *range))
                read.append(*decoded);
        } else if (Repairs::listening()) {
            detail::noteDropped(i, element);
        }
        element.release();
    }
    if (read.isEmpty())
        return {};
    if (TextTable *table = sharedTexts())
        return table->ints(read);
    return QList<int>(read.cbegin(), read.cend());
}

std::optional<double> decodeReal(const Value &value)
{
    if (!value.isNumber())
        return std::nullopt;
    const double d = value.toReal();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

// Identifiers and instants are read from the document's bytes where no
// escape stands between them and their text.
std::optional<QUuid> decodeUuid(const Value &value)
{
    if (!value.isString())
        return std::nullopt;
    if (!value.hasEscapes())
        return uuidOf(value.rawText());
    return parseUuid(value.toString());
}

std::optional<QDateTime> decodeInstant(const Value &value)
{
    if (!value.isString())
        return std::nullopt;
    if (!value.hasEscapes())
        return instantOf(value.rawText());
    return parseInstant(value.toString());
}

std::optional<QMap<QString, QString>> decodeTextMap(const Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const Object object = value.toObject();
    TextTable *const table = sharedTexts();
    // The JSON text of the members, from the first key's opening quote to
    // the last value's closing one: the same text reads as the same map.
    QByteArrayView raw;
    size_t slot = 0;
    if (table && object.size() > 0 && object.valueAt(object.size() - 1).isString()) {
        const QByteArrayView first = object.keyAt(0).rawText();
        const QByteArrayView last = object.valueAt(object.size() - 1).rawText();
        raw = QByteArrayView(first.data() - 1, last.data() + last.size() + 1);
        if (raw.size() > TextTable::mapBytes)
            raw = {};
        else if (const QMap<QString, QString> *known = table->map(raw, slot))
            return *known;
    }
    QMap<QString, QString> map;
    for (qsizetype i = 0; i < object.size(); ++i) {
        const Value v = object.valueAt(i);
        if (v.isTooDeep()) {
            // That one field refused, the others kept; told at each reading,
            // so never taken from the shared maps.
            if (Repairs::listening())
                Repairs::note(QStringLiteral("clé « %1 » : %2, refusée").arg(object.keyAt(i).toString(), describe(v)));
            raw = {};
            continue;
        }
        if (!v.isString())
            return std::nullopt;
        noteText(object.keyAt(i));
        noteText(v);
        if (table)
            map.insert(table->text(object.keyAt(i)), table->text(v));
        else
            map.insert(object.keyAt(i).toString(), v.toString());
    }
    if (!raw.isEmpty())
        table->keepMap(slot, raw, map);
    return map;
}

void writeTextMap(Writer &writer, const QMap<QString, QString> &map)
{
    writer.beginObject();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Map keys are the user's texts: written through the escaping writer.
        writer.keyText(it.key());
        writer.string(it.value());
    }
    writer.endObject();
}

// ---- What a reading mended ------------------------------------------------------

QString Repair::line() const
{
    QString line = record.isEmpty() ? QStringLiteral("bibliothèque") : record;
    line += QStringLiteral(" — ");
    if (!field.isEmpty())
        line += field + QStringLiteral(" : ");
    return line + what;
}

void Repairs::clear()
{
    m_kept.clear();
    m_named.clear();
    m_count = 0;
}

void Repairs::append(const Repairs &other)
{
    for (qsizetype i = 0; i < other.m_kept.size() && m_kept.size() < keptMost; ++i) {
        m_kept.append(other.m_kept.at(i));
        m_named.push_back(other.m_named[size_t(i)]);
    }
    m_count += other.m_count;
}

void Repairs::note(const QString &what)
{
    Repairs *const repairs = listener;
    if (!repairs)
        return;
    ++repairs->m_count;
    if (repairs->m_kept.size() >= keptMost)
        return;
    // The keys read since the innermost record name the field; that record
    // names the repair when it has been read (its name may come later).
    QStringList keys;
    const Frame *frame = frameTop;
    for (; frame && !frame->record; frame = frame->parent)
        if (!frame->key.isEmpty())
            keys.prepend(QString(frame->key));
    repairs->m_kept.append(Repair{QString(), keys.join(QLatin1Char('.')), what});
    repairs->m_named.push_back(frame == nullptr); // none around it: the library itself
}

Repairs::Listen::Listen(Repairs &repairs, const Frame *within)
    : m_previous(listener), m_previousTop(frameTop)
{
    listener = &repairs;
    frameTop = within;
}

Repairs::Listen::~Listen()
{
    listener = m_previous;
    frameTop = m_previousTop;
}

void RecordName::enter(const char16_t *kind)
{
    m_listener = Repairs::listener;
    m_kind = kind;
    m_frame.parent = Repairs::frameTop;
    m_frame.record = true;
    m_frame.label = QString::fromUtf16(kind);
    m_frame.firstNote = m_listener->m_kept.size();
    Repairs::frameTop = &m_frame;
    m_entered = true;
}

void RecordName::named(const QString &name, bool quoted)
{
    // A name long enough to say which record it is.
    constexpr qsizetype most = 60;
    const QString shown = name.size() > most ? name.left(most) + QStringLiteral("…") : name;
    m_frame.label = QString::fromUtf16(m_kind) + QLatin1Char(' ')
                    + (quoted ? QStringLiteral("« ") + shown + QStringLiteral(" »") : shown);
}

void RecordName::setShown(const Value &value)
{
    if (m_entered && !value.isUndefined())
        named(describe(value), false);
}

void RecordName::leave()
{
    if (m_object)
        m_object->noteKeyRepairs();
    Repairs::frameTop = m_frame.parent;
    Repairs &repairs = *m_listener;
    QString chain;
    for (qsizetype i = m_frame.firstNote; i < repairs.m_kept.size(); ++i) {
        if (repairs.m_named[size_t(i)])
            continue;
        if (chain.isNull()) {
            QStringList labels;
            for (const Repairs::Frame *frame = &m_frame; frame; frame = frame->parent)
                if (frame->record)
                    labels.prepend(frame->label);
            chain = labels.join(QStringLiteral(" › "));
        }
        repairs.m_kept[i].record = chain;
        repairs.m_named[size_t(i)] = true;
    }
}

namespace {

QString quoted(const QString &text)
{
    constexpr qsizetype most = 40;
    return QStringLiteral("« ") + (text.size() > most ? text.left(most) + QStringLiteral("…") : text)
           + QStringLiteral(" »");
}

} // namespace

QString describe(const Value &value)
{
    if (value.isUndefined())
        return QStringLiteral("absente");
    if (value.isNull())
        return QStringLiteral("null");
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isNumber()) {
        if (const std::optional<qint64> whole = value.toInteger())
            return QString::number(*whole);
        const double real = value.toReal();
        return std::isfinite(real) ? QString::number(real, 'g', 17) : QStringLiteral("un nombre démesuré");
    }
    if (value.isString())
        return quoted(value.toString());
    if (value.isTooDeep())
        return (value.isArray()    ? QStringLiteral("une liste imbriquée sur plus de %1 niveaux")
                : value.isObject() ? QStringLiteral("un objet imbriqué sur plus de %1 niveaux")
                                   : QStringLiteral("une valeur imbriquée sur plus de %1 niveaux"))
            .arg(maxDepth);
    return value.isArray() ? QStringLiteral("une liste") : QStringLiteral("un objet");
}

QString sized(const Value &value)
{
    if (value.isArray())
        return QStringLiteral("une liste de %1 élément(s)").arg(value.size());
    if (value.isObject())
        return QStringLiteral("un objet de %1 membre(s)").arg(value.size());
    return describe(value);
}

void fileNameField(const Object &object, QLatin1StringView key, QString &target)
{
    field(object, key, target);
    mendFileName(target, key);
}

void mendFileName(QString &name, QLatin1StringView key)
{
    if (!name.contains(QChar(0)))
        return;
    name.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    if (!Repairs::listening())
        return;
    const KeyScope scope(key);
    Repairs::note(QStringLiteral("%1 : caractère nul dans un nom de fichier, lu comme « \uFFFD »").arg(quoted(name)));
}

namespace detail {

void noteUnreadable(const Value &value)
{
    Repairs::note(QStringLiteral("%1 illisible").arg(describe(value)));
}

void noteOutOfRange(const QString &value, const QString &low, const QString &high)
{
    Repairs::note(high.isEmpty() ? QStringLiteral("%1 refusé (au moins %2 attendu)").arg(value, low)
                                 : QStringLiteral("%1 refusé (de %2 à %3 attendu)").arg(value, low, high));
}

void noteDropped(qsizetype index, const Value &element)
{
    Repairs::note(QStringLiteral("élément n° %1 (%2) illisible, écarté").arg(index + 1).arg(describe(element)));
}

void noteNotAList(const Value &value)
{
    if (!value.isUndefined() && Repairs::listening())
        Repairs::note(QStringLiteral("%1 au lieu d’une liste").arg(describe(value)));
}

} // namespace detail

std::optional<Document> documentOf(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    return Document::parse(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

QJsonObject qtObject(const QByteArray &compactJson)
{
    return QJsonDocument::fromJson(compactJson).object();
}

} // namespace ravesk::json
