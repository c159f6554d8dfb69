#pragma once

#include "model/CDL.h"

#include <QColor>
#include <QList>
#include <QString>
#include <qnamespace.h>

#include <array>
#include <functional>
#include <optional>

namespace ravesk {

// A number owned by someone else, read and written through two functions:
// the grading controls keep no value of their own.
struct ValueBinding
{
    std::function<double()> get;
    std::function<void(double)> set;
};

// A list of three (red, green, blue) or four (master, red, green, blue)
// numbers owned by someone else.
struct ListBinding
{
    std::function<QList<double>()> get;
    std::function<void(const QList<double> &)> set;
};

// A closed interval lo...hi.
struct ValueRange
{
    double lo = 0;
    double hi = 1;

    // min(max(x, lo), hi); a value that is not a number gives lo.
    double clamp(double x) const;
    bool operator==(const ValueRange &) const = default;
};

// The four channel colours of the bars: master, red, green, blue.
namespace ChannelColor {
QColor master();
QColor red();
QColor green();
QColor blue();
// master, red, green, blue, indexed 0 to 3.
std::array<QColor, 4> colors();
} // namespace ChannelColor

// The rules of the grading controls, without widgets.
namespace GradeControlRules {

// The drag factor from the keyboard modifiers held at a drag step: 0.1 for
// the fine modifier, else 10 for Shift, else 1; fine wins when both are held.
// Alt is the fine modifier; on Linux the window manager takes Alt-drag for
// moving windows, so Ctrl is accepted as the fine modifier too.
double dragFactor(Qt::KeyboardModifiers modifiers);
bool fineHeld(Qt::KeyboardModifiers modifiers);

// The value shown with exactly `digits` decimals (printf's fixed format).
QString format(double value, int digits);
// Whether the value shows as the neutral value at that many decimals:
// |value − neutral| < 0.5 × 10^−digits.
bool looksNeutral(double value, double neutral, int digits);
// A typed value: "," reads as ".", spaces and tabs trimmed at both ends, the
// whole text must be a finite number; none otherwise.
std::optional<double> parseTyped(const QString &text);
// A horizontal drag: clamp(start + factor × dx × step).
double scrub(double start, double dx, double step, Qt::KeyboardModifiers modifiers, const ValueRange &range);

// The vertical bar: where a value stands (0 at the bottom, 1 at the top,
// the neutral in the middle, each half linear on its own side).
double barPosition(double value, const ValueRange &range, double neutral);
// The value at a position q (below 0 or not a number: lo; 1 or more: hi).
double barValue(double q, const ValueRange &range, double neutral);
// A vertical drag dy points down from where the knob stood (position
// `start`): 220 points cover the whole bar, ten times more while fine.
double barDrag(double start, double dy, Qt::KeyboardModifiers modifiers, const ValueRange &range, double neutral);

// The arrows on a value control: +1 for Right and Up, −1 for Left and
// Down, 0 for any other key.
int arrowDirection(int key);
// One arrow press on a field or a wheel moves the value as a drag of ten
// points does, with the drag's fine and coarse modifiers.
double arrowStep(double value, int direction, double step, Qt::KeyboardModifiers modifiers, const ValueRange &range);
// One arrow press on a bar standing at `position` moves its knob a fiftieth
// of the bar: ten times less while fine (as the drag), ten times more with
// Shift.
double barArrowStep(double position, int direction, Qt::KeyboardModifiers modifiers, const ValueRange &range,
                    double neutral);

// The four-bar block over three values (red, green, blue: index 0 is their
// mean) or four values (master, red, green, blue).
double mean(const QList<double> &values);
double valueAt(const QList<double> &values, int index);
// Sets index i to clamp(x). With three values the master moves every
// channel by the same amount, each clamped on its own.
QList<double> setAt(QList<double> values, int index, double x, const ValueRange &range);
// Whether any value differs from the neutral by 5 × 10^−5 or more.
bool differsFromNeutral(const QList<double> &values, double neutral);

// The twelve strips of a look's swatch: the CDL applied to a ramp from
// (0.05, 0.1, 0.15) to (0.95, 0.85, 0.75), as sRGB colours.
std::array<QColor, 12> swatch(const CDL &cdl);

} // namespace GradeControlRules

} // namespace ravesk
