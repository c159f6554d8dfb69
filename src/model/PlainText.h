#pragma once

#include <QString>

namespace ravesk {

// User text made safe for the files other programs read: a comment pasted
// from anywhere may hold CR LF, a Unicode line separator, a tab or a control
// character that a line-based format or an XML parser would choke on.
// Stateless, any thread.
namespace PlainText {

// The text on one line: every line break (LF, CR, a CR LF pair, VT, FF, NEL,
// U+2028, U+2029) and every other control character, tab and NUL included,
// becomes one space. For the line-based formats (EDL, ALE, .cube).
QString oneLine(const QString &text);

// The text as an XML attribute value or element content: "&", "<", ">" and
// the double quote escaped (the apostrophe stays: attributes are written in
// double quotes), and every character XML 1.0 does not allow replaced: a
// control character by one space, a noncharacter or a lone surrogate by
// U+FFFD. Tab, line feed and carriage return are allowed and stay.
QString xmlEscaped(const QString &text);

} // namespace PlainText

} // namespace ravesk
