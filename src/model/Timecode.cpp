/*
 * Converts between timecode text, running frame counts and seconds. at and duration first reduce
 * the clip's rate to a whole number, work out a count and hand it to string; at also reads its
 * start text through frames and measures the offset at the true rate. Arithmetic on counts is
 * checked for 64-bit overflow, since the numbers in a text may be of any size.
 */
#include "model/Timecode.h"

#include <QStringList>

#include <cmath>
#include <cstdio>
#include <limits>

namespace ravesk::Timecode {

namespace {

// A decimal integer with an optional sign and nothing else.
std::optional<qint64> readInteger(QStringView piece)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < piece.size() && (piece[i] == QLatin1Char('+') || piece[i] == QLatin1Char('-'))) {
        negative = piece[i] == QLatin1Char('-');
        ++i;
    }
    if (i == piece.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < piece.size(); ++i) {
        const QChar c = piece[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        // Digits are subtracted for a negative number because the lowest 64-bit value has no
        // positive counterpart to build up and negate.
        if (__builtin_mul_overflow(value, qint64(10), &value)
            || __builtin_add_overflow(value, negative ? -digit : digit, &value))
            return std::nullopt;
    }
    return value;
}

// The whole-number rate the text is written at: rounded half away from zero,
// below 2 taken as 1, 25 when unknown.
int wholeRate(const std::optional<double> &fps)
{
    if (!fps || !std::isfinite(*fps))
        return 25;
    const double r = std::round(*fps);
    // Tested after rounding: 1.5 has become 2 and passes, while 1.4, 0 and negative rates give 1.
    if (r < 2)
        return 1;
    // Capped before the cast, as converting a double that int can't hold is undefined.
    return r > 1.0e6 ? 1000000 : int(r);
}

// The rate frames really follow. The NTSC family is written 23.976, 29.97,
// 59.94 but runs at N × 1000/1001.
double trueRate(const std::optional<double> &fps, int whole)
{
    if (!fps || !std::isfinite(*fps) || whole < 2)
        return whole;
    // For 23.976, whole is 24 and ntsc 23.97602, so the exact fraction is used. The second test
    // matters at low rates: an exact 5 is within 0.005 of 4.995 and must stay 5.
    const double ntsc = whole * 1000.0 / 1001.0;
    if (std::fabs(*fps - ntsc) < 0.005 && std::fabs(*fps - whole) > 0.005)
        return ntsc;
    return *fps;
}

} // namespace

std::optional<qint64> frames(const QString &text, int fps)
{
    QList<qint64> numbers;
    qsizetype begin = 0;
    // Runs one step past the end so that the last number is closed like the others. Empty or
    // unreadable pieces add no number.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != QLatin1Char(':') && text[i] != QLatin1Char(';'))
            continue;
        if (i > begin) {
            if (const auto n = readInteger(QStringView(text).mid(begin, i - begin)))
                numbers.append(*n);
        }
        begin = i + 1;
    }
    if (numbers.size() != 4 || fps <= 0)
        return std::nullopt;
    // "01:00:10:05" at 25 fps: 3600 + 0 + 10 = 3610 seconds, times 25 is 90250, plus 5 is 90255.
    qint64 hours = 0, minutes = 0, secs = 0, count = 0;
    if (__builtin_mul_overflow(numbers[0], qint64(3600), &hours)
        || __builtin_mul_overflow(numbers[1], qint64(60), &minutes)
        || __builtin_add_overflow(hours, minutes, &secs)
        || __builtin_add_overflow(secs, numbers[2], &secs)
        || __builtin_mul_overflow(secs, qint64(fps), &count)
        || __builtin_add_overflow(count, numbers[3], &count))
        return std::nullopt;
    return count;
}

QString string(qint64 frames, int fps)
{
    if (fps <= 0)
        return QStringLiteral("--:--:--:--");
    // A count below zero is written as 00:00:00:00.
    const qint64 count = qMax<qint64>(frames, 0);
    const qint64 whole = count / fps;
    const qint64 ff = count % fps;
    const qint64 hh = (whole / 3600) % 24;
    const qint64 mm = (whole % 3600) / 60;
    const qint64 ss = whole % 60;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld:%02lld", hh, mm, ss, ff);
    return QString::fromLatin1(buf);
}

QString at(const std::optional<QString> &start, double seconds, const std::optional<double> &fps)
{
    const int rate = wholeRate(fps);
    // An absent or unreadable start counts as 0, so the text then shows the position within the
    // clip.
    const qint64 startCount = start ? frames(*start, rate).value_or(0) : 0;

    // The frame on screen at `seconds` is the last one that started at or
    // before it: floor(seconds × rate). Products that land a hair below a whole
    // frame (29 / 25 × 25 = 28.999999999999996) belong to that frame.
    qint64 offset = 0;
    const double exact = seconds * trueRate(fps, rate);
    // The limit lies just under 2^53, beyond which a double can't hold every whole number. A
    // larger or non-finite position leaves the offset at 0.
    if (std::isfinite(exact) && std::fabs(exact) < 9.0e15) {
        const double nearest = std::round(exact);
        // A millionth of a frame, growing with the position once it passes 1000 frames.
        const double tolerance = qMax(1e-6, std::fabs(exact) * 1e-9);
        offset = qint64(std::fabs(exact - nearest) <= tolerance ? nearest : std::floor(exact));
    }
    qint64 total = 0;
    // The builtin stores the wrapped sum even when it overflows, so total has to be set again.
    if (__builtin_add_overflow(startCount, offset, &total))
        total = startCount;
    return string(total, rate);
}

QString duration(const std::optional<double> &seconds, const std::optional<double> &fps)
{
    if (!seconds || !std::isfinite(*seconds))
        return QStringLiteral("—");
    const int rate = wholeRate(fps);
    // Uses the whole rate, unlike at, so that the text agrees with real seconds: 10 s at 29.97 is
    // 300 frames, written 00:00:10:00.
    const double exact = *seconds * rate;
    const qint64 count = std::fabs(exact) < 9.0e15 ? qint64(std::round(exact)) : 0;
    return string(count, rate);
}

} // namespace ravesk::Timecode
