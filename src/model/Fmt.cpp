/*
 * Formats dates, durations, numbers and sizes as French text. Dates are converted to local time
 * before formatting. number does the decimal work for byteCount, which in turn serves speed;
 * elapsed falls back on hms, and percentText on percent. The only state is a pair of constant
 * locales built on first use.
 */
#include "model/Fmt.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace ravesk::Fmt {

namespace {

// "1,50" becomes "1,5" and "2,00" becomes "2". Text without a decimal point is returned early,
// otherwise "100" would shrink to "1".
QString stripZeros(QString text, QChar decimalPoint)
{
    if (!text.contains(decimalPoint))
        return text;
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(decimalPoint))
        text.chop(1);
    return text;
}

} // namespace

const QLocale &fr()
{
    static const QLocale locale(QLocale::French, QLocale::France);
    return locale;
}

QString time(const std::optional<QDateTime> &date)
{
    if (!date || !date->isValid())
        return QStringLiteral("—");
    return fr().toString(date->toLocalTime(), QStringLiteral("HH:mm"));
}

QString clock(const QDateTime &date)
{
    return fr().toString(date.toLocalTime(), QStringLiteral("HH:mm:ss"));
}

QString isoDay(const QDateTime &date)
{
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

// French writes days and months in lower case, wherever they stand.
QString longDate(const QDateTime &date)
{
    return fr().toString(date.toLocalTime(), QStringLiteral("dddd d MMMM yyyy"));
}

QString shortDay(const QDateTime &date)
{
    return fr().toString(date.toLocalTime(), QStringLiteral("dddd d MMMM"));
}

QString hms(const std::optional<double> &seconds)
{
    // The upper bound keeps llround within long long and the text within the buffer.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds > 9.0e15)
        return QStringLiteral("--:--:--");
    // Rounding comes before the split so that it carries: 59.6 gives 60, hence "00:01:00".
    const long long total = std::llround(*seconds);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", total / 3600, (total % 3600) / 60, total % 60);
    return QString::fromLatin1(buf);
}

QString elapsed(const std::optional<double> &seconds)
{
    // Catches what hms would round to 0 or 1 second. Absent, negative and non-finite values go on
    // to hms and its dashes.
    if (seconds && std::isfinite(*seconds) && *seconds >= 0 && *seconds < 1)
        return QStringLiteral("<\u00A01\u00A0s");
    return hms(seconds);
}

QString number(double value, int digits)
{
    if (!std::isfinite(value))
        return QString::number(value);
    const int d = qMax(0, digits);
    static const QLocale plain = [] {
        QLocale l = fr();
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        return l;
    }();
    QString text = plain.toString(value, 'f', d);
    text = stripZeros(text, fr().decimalPoint().at(0));
    // Tested after stripping: -0.004 with two digits is "-0,00", then "-0", and ends as "0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

QString byteCount(qint64 bytes)
{
    const double b = static_cast<double>(bytes);
    const double magnitude = std::fabs(b);
    if (magnitude < 1000)
        return QString::number(bytes) + (magnitude < 2 ? QStringLiteral(" octet") : QStringLiteral(" octets"));
    static const char *const units[] = {"Ko", "Mo", "Go", "To", "Po", "Eo"};
    double value = b / 1000.0;
    int unit = 0;
    // The limit is 999.5 rather than 1000 because of rounding: 999 600 bytes would otherwise read
    // "1000 Ko", and here becomes "1 Mo".
    while (std::fabs(value) >= 999.5 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    // Kilobytes without decimals, megabytes with one, larger units with two.
    const int digits = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    return number(value, digits) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString trimBlanks(const QString &text)
{
    // Separator_Space also covers the no-break spaces, but not line breaks.
    auto isBlank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype b = 0, e = text.size();
    while (b < e && isBlank(text.at(b)))
        ++b;
    while (e > b && isBlank(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

int percent(double fraction)
{
    if (!std::isfinite(fraction))
        return 0;
    // 0.29 * 100 falls just below 29 in binary; the small nudge lifts it over before truncation,
    // while 99.9 still gives 99.
    const double v = std::trunc(fraction * 100 + (fraction >= 0 ? 1e-9 : -1e-9));
    // Limits are applied before the cast, since converting an out-of-range double to int is
    // undefined.
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

QString percentText(double fraction)
{
    return QString::number(percent(fraction)) + QStringLiteral(" %");
}

QString speed(double bytesPerSecond)
{
    if (!std::isfinite(bytesPerSecond) || bytesPerSecond <= 0)
        return QStringLiteral("—");
    // Capped below the qint64 maximum so that the cast stays defined. A rate of 0.5 truncates to
    // "0 octet/s".
    const double whole = std::trunc(qMin(bytesPerSecond, 9.0e18));
    return byteCount(static_cast<qint64>(whole)) + QStringLiteral("/s");
}

} // namespace ravesk::Fmt
