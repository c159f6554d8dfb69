#include "model/JsonCoding.h"

#include <limits>

namespace ravesk::json {

namespace {

constexpr char16_t hexDigits[] = u"0123456789ABCDEF";

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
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

// Reads `count` ASCII digits at `pos`; -1 when one is not a digit.
int digits(QStringView text, qsizetype pos, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[pos + i].unicode();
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

std::optional<QUuid> parseUuid(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    uchar bytes[16];
    int b = 0;
    for (qsizetype i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != u'-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hexValue(text[i]);
        const int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[b++] = static_cast<uchar>(hi << 4 | lo);
        i += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(bytes, 16));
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

std::optional<QDateTime> parseInstant(QStringView text)
{
    // yyyy-MM-ddTHH:mm:ss followed by Z or a ±HH:mm offset. No fraction of a
    // second, no date without a time.
    if (text.size() != 20 && text.size() != 25)
        return std::nullopt;
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':'
        || text[16] != u':')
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
        if (text[19] != u'Z')
            return std::nullopt;
    } else {
        const QChar sign = text[19];
        if ((sign != u'+' && sign != u'-') || text[22] != u':')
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

std::optional<QString> decodeText(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> decodeBool(const QJsonValue &value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> decodeInt64(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger keeps JSON integers exact and accepts a real only when it is
    // a whole number within range; two probes tell a real 0 from a failure.
    const qint64 first = value.toInteger(0);
    if (first == 0 && value.toInteger(1) != 0)
        return std::nullopt;
    return first;
}

std::optional<int> decodeInt(const QJsonValue &value)
{
    const std::optional<qint64> wide = decodeInt64(value);
    if (!wide || *wide < std::numeric_limits<int>::min() || *wide > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*wide);
}

std::optional<double> decodeReal(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<QUuid> decodeUuid(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return parseUuid(value.toString());
}

std::optional<QDateTime> decodeInstant(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return parseInstant(value.toString());
}

std::optional<QMap<QString, QString>> decodeTextMap(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    QMap<QString, QString> map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue v = it.value();
        if (!v.isString())
            return std::nullopt;
        map.insert(it.key(), v.toString());
    }
    return map;
}

QJsonValue encodeReal(double value)
{
    if (!std::isfinite(value))
        throw LibraryEncodingError(
            "La bibliothèque contient un nombre non fini : elle ne peut pas être enregistrée.");
    return QJsonValue(value);
}

QJsonValue encodeTextMap(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace ravesk::json
