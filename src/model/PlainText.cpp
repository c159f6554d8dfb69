/*
 * Cleans text for line-based files and for XML. Both functions first scan with their own predicate
 * and return the input as it is when nothing needs changing; otherwise they build a new string
 * from its UTF-16 units.
 */
#include "model/PlainText.h"

#include <algorithm>

namespace ravesk {

namespace {

bool breaksLine(char16_t u)
{
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

// False also for both halves of a surrogate pair, so that text holding one takes the slow path,
// where the pairing is checked.
bool xmlSafe(char16_t u)
{
    return u >= 0x20 ? u != u'&' && u != u'<' && u != u'>' && u != u'"' && !QChar::isSurrogate(u) && u < 0xFFFE
                     : u == u'\t' || u == u'\n' || u == u'\r';
}

} // namespace

QString PlainText::oneLine(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return breaksLine(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // Skips the CR and lets the LF produce the space, so CR LF between "a" and "b" gives "a
        // b"; a CR on its own gets its own space.
        if (u == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i; // one break, one space
        out += breaksLine(u) ? QChar(u' ') : QChar(u);
    }
    return out;
}

QString PlainText::xmlEscaped(const QString &text)
{
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return xmlSafe(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (xmlSafe(u)) {
            out += c;
            continue;
        }
        switch (u) {
        case u'&': out += QLatin1String("&amp;"); continue;
        case u'<': out += QLatin1String("&lt;"); continue;
        case u'>': out += QLatin1String("&gt;"); continue;
        case u'"': out += QLatin1String("&quot;"); continue;
        default: break;
        }
        if (u < 0x20) {
            out += u' ';
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            // Consumes the low half together with the high one; visited alone on the next pass, it
            // would be replaced by U+FFFD.
            out += text.at(++i);
        } else {
            out += QChar(0xFFFD); // a lone surrogate, U+FFFE or U+FFFF
        }
    }
    return out;
}

} // namespace ravesk
