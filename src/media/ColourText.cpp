/*
 * Turns numbers into text and back with to_chars and from_chars, which ignore the locale, and
 * takes the bare name out of a path. readDecimal checks the shape of a field itself before the
 * standard parser sees it.
 */
#include "media/ColourText.h"

#include <charconv>
#include <cmath>

namespace ravesk::colourtext {

QString fixed6(double value)
{
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // makes 317 characters, so the call cannot run out of room.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

std::optional<double> readDecimal(QStringView field)
{
    // The limit also keeps the copy below within its 304 characters.
    if (field.isEmpty() || field.size() > 300)
        return std::nullopt;
    // Check the shape first: from_chars alone would also take "nan", "inf"
    // and "infinity", which no colour file means as a value.
    qsizetype i = 0;
    // Gives 0 past the end, so the scans below stop there without bounds checks of their own.
    const auto at = [&](qsizetype k) { return k < field.size() ? field[k].unicode() : char16_t(0); };
    bool negative = false;
    if (at(0) == u'+' || at(0) == u'-') {
        negative = at(0) == u'-';
        ++i;
    }
    const qsizetype mantissaStart = i;
    int digits = 0;
    while (at(i) >= u'0' && at(i) <= u'9') {
        ++i;
        ++digits;
    }
    if (at(i) == u'.') {
        ++i;
        while (at(i) >= u'0' && at(i) <= u'9') {
            ++i;
            ++digits;
        }
    }
    // ".5" and "5." pass, a lone "." does not.
    if (digits == 0)
        return std::nullopt;
    if (at(i) == u'e' || at(i) == u'E') {
        ++i;
        if (at(i) == u'+' || at(i) == u'-')
            ++i;
        int exponentDigits = 0;
        while (at(i) >= u'0' && at(i) <= u'9') {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != field.size())
        return std::nullopt;

    // The copy leaves out a leading "+", which from_chars refuses. Only ASCII can remain after the
    // checks, so the narrowing to char loses nothing.
    char latin[304];
    char *end = latin;
    if (negative)
        *end++ = '-';
    for (qsizetype k = mantissaStart; k < field.size(); ++k)
        *end++ = char(field[k].unicode());
    double value = 0;
    const char *begin = latin;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString fileStem(const QString &path)
{
    QString last = path;
    while (last.size() > 1 && last.endsWith(u'/'))
        last.chop(1);
    const qsizetype slash = last.lastIndexOf(u'/');
    if (slash >= 0 && last.size() > 1)
        last = last.mid(slash + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    // Only the last extension goes: "show.v2.cube" gives "show.v2".
    if (dot > 0)
        last.truncate(dot);
    return last;
}

} // namespace ravesk::colourtext
