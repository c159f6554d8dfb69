#pragma once

#include <QString>

#include <optional>

namespace ravesk {

// Conversions between timecode text ("HH:MM:SS:FF", ";" accepted on reading)
// and frame counts. Counts run continuously at whole-number rates (29.97 is
// counted at 30, no frames dropped). Stateless, any thread.
namespace Timecode {

// The frame count of four numbers separated by ":" or ";" at `fps`; none when
// the text does not hold exactly four readable numbers, the rate is not
// positive or the count does not fit in 64 bits.
std::optional<qint64> frames(const QString &text, int fps);

// Timecode text of a count; hours wrap at 24; "--:--:--:--" for a rate <= 0.
QString string(qint64 frames, int fps);

// The timecode of the frame shown `seconds` after `start` (25 fps when no
// rate). The frame is counted at the clip's true rate (24000/1001 for 23.976)
// and the text is written at the whole-number rate.
QString at(const std::optional<QString> &start, double seconds, const std::optional<double> &fps);

// A duration as timecode, rounded to the nearest frame; "—" when absent or
// not finite.
QString duration(const std::optional<double> &seconds, const std::optional<double> &fps);

} // namespace Timecode

} // namespace ravesk
