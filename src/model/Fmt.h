#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace ravesk {

// French display formatting shared by every screen, report and journal line.
// Dates are shown in the station's time zone. Stateless, any thread. A missing
// value reads "—".
namespace Fmt {

// The French locale ("fr_FR") of every French date and number formatter;
// never the process's own locale.
const QLocale &fr();

QString time(const std::optional<QDateTime> &date); // "HH:mm", "—" when absent
QString clock(const QDateTime &date);               // "HH:mm:ss"
QString isoDay(const QDateTime &date);              // "yyyy-MM-dd"
QString longDate(const QDateTime &date);            // "mardi 4 mars 2025"
QString shortDay(const QDateTime &date);            // "mardi 4 mars"

// Whole seconds as HH:MM:SS (hours not wrapped); "--:--:--" when absent, not
// finite or negative.
QString hms(const std::optional<double> &seconds);
// How long a piece of work took: as hms, except that less than a second
// reads "< 1 s" (a copy that took 0.4 s did not take no time at all).
QString elapsed(const std::optional<double> &seconds);

// French decimal number without grouping, 0 to `digits` fraction digits.
QString number(double value, int digits);

// A fraction as a whole percentage, truncated toward zero and not clamped
// ("99 %" for 0.999, "120 %" for 1.2, "0 %" when not finite). Every place
// that says how far a run, a job or a meter has gone says it this way, so
// that one progress never reads as two figures: 0.29 is "29 %" everywhere,
// not 28 where a product in binary lands just below.
int percent(double fraction);
QString percentText(double fraction);

// Bytes per second: byteCount() of the whole bytes, then "/s"; "—" unless
// finite and above zero.
QString speed(double bytesPerSecond);

// A byte count in decimal units, as file sizes are shown: "512 octets",
// "340 Ko", "1,5 Mo", "2,36 Go".
QString byteCount(qint64 bytes);

// The text without the spaces, tabs and other horizontal blanks at either
// end; line breaks are kept.
QString trimBlanks(const QString &text);

} // namespace Fmt

} // namespace ravesk
