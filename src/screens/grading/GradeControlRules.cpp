/*
 * Holds the arithmetic behind the grading controls as functions without state: each takes the
 * current value and returns the new one, leaving storage to the caller. Field drags and arrows go
 * through scrub. Bar drags and arrows go through barDrag and barValue, which works in knob
 * positions so that both halves of a bar stay linear around the neutral.
 */
#include "screens/grading/GradeControlRules.h"

#include "media/ColourMath.h"
#include "model/Fmt.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace ravesk {

double ValueRange::clamp(double x) const
{
    // Tested first because std::max and std::min would let a NaN through to the grade.
    if (std::isnan(x))
        return lo;
    return std::min(std::max(x, lo), hi);
}

namespace ChannelColor {

QColor master() { return QColor::fromRgbF(0.92f, 0.92f, 0.92f); }
QColor red() { return QColor::fromRgbF(0.92f, 0.2f, 0.2f); }
QColor green() { return QColor::fromRgbF(0.2f, 0.86f, 0.2f); }
QColor blue() { return QColor::fromRgbF(0.22f, 0.3f, 0.95f); }
std::array<QColor, 4> colors() { return {master(), red(), green(), blue()}; }

} // namespace ChannelColor

namespace GradeControlRules {

bool fineHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::AltModifier | Qt::ControlModifier);
}

double dragFactor(Qt::KeyboardModifiers modifiers)
{
    if (fineHeld(modifiers))
        return 0.1;
    if (modifiers & Qt::ShiftModifier)
        return 10;
    return 1;
}

QString format(double value, int digits)
{
    // A negative precision counts as omitted in printf and would give six decimals, hence the
    // floor at 0.
    return QString::asprintf("%.*f", std::max(digits, 0), value);
}

bool looksNeutral(double value, double neutral, int digits)
{
    return std::abs(value - neutral) < 0.5 * std::pow(10.0, -digits);
}

std::optional<double> parseTyped(const QString &text)
{
    // "1,5" reads as 1.5, but "1,234.5" becomes "1.234.5" and is refused: there are no thousands
    // separators.
    QString t = text;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(Fmt::trimBlanks(t), &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

double scrub(double start, double dx, double step, Qt::KeyboardModifiers modifiers, const ValueRange &range)
{
    // From 1 with a step of 0.01, 30 points give 1.3, or 4 with Shift.
    return range.clamp(start + dragFactor(modifiers) * dx * step);
}

// Over 0 to 4 with neutral 1, 2.5 stands at 0.75 and 0.5 at 0.25. The 1e-9 avoids dividing by zero
// when the neutral sits on an end. Values outside the range give positions outside 0 to 1.
double barPosition(double value, const ValueRange &range, double neutral)
{
    if (value >= neutral)
        return 0.5 + (value - neutral) * 0.5 / std::max(range.hi - neutral, 1e-9);
    return 0.5 - (neutral - value) * 0.5 / std::max(neutral - range.lo, 1e-9);
}

double barValue(double q, const ValueRange &range, double neutral)
{
    if (std::isnan(q) || q < 0)
        return range.lo;
    if (q >= 1)
        return range.hi;
    if (q >= 0.5)
        return neutral + (q - 0.5) * 2 * (range.hi - neutral);
    return neutral - (0.5 - q) * 2 * (neutral - range.lo);
}

double barDrag(double start, double dy, Qt::KeyboardModifiers modifiers, const ValueRange &range, double neutral)
{
    // Up is a negative dy, so subtracting raises the knob: 55 points up from 0.5 reach 0.75.
    const double q = start - dy / 220.0 * (fineHeld(modifiers) ? 0.1 : 1.0);
    return barValue(q, range, neutral);
}

int arrowDirection(int key)
{
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        return 1;
    case Qt::Key_Left:
    case Qt::Key_Down:
        return -1;
    default:
        return 0;
    }
}

double arrowStep(double value, int direction, double step, Qt::KeyboardModifiers modifiers, const ValueRange &range)
{
    return scrub(value, 10.0 * direction, step, modifiers, range);
}

double barArrowStep(double position, int direction, Qt::KeyboardModifiers modifiers, const ValueRange &range,
                    double neutral)
{
    // Fine is left to barDrag, which applies its own 0.1; here it only cancels Shift. A plain
    // press is 4.4 points, or 0.02 of the bar.
    const double coarse = !fineHeld(modifiers) && (modifiers & Qt::ShiftModifier) ? 10.0 : 1.0;
    return barDrag(position, -direction * 220.0 / 50.0 * coarse, modifiers, range, neutral);
}

// Averages the first three entries, so callers rule out the four-value layout beforehand.
double mean(const QList<double> &values)
{
    if (values.size() < 3)
        return 0;
    return (values[0] + values[1] + values[2]) / 3;
}

double valueAt(const QList<double> &values, int index)
{
    if (values.size() >= 4)
        return index >= 0 && index < 4 ? values[index] : 0;
    if (values.size() < 3 || index < 0 || index > 3)
        return 0;
    return index == 0 ? mean(values) : values[index - 1];
}

QList<double> setAt(QList<double> values, int index, double x, const ValueRange &range)
{
    x = range.clamp(x);
    if (values.size() >= 4) {
        if (index >= 0 && index < 4)
            values[index] = x;
        return values;
    }
    if (values.size() < 3 || index < 0 || index > 3)
        return values;
    if (index == 0) {
        // Over 0 to 1, moving 0.2, 0.4, 0.9 (mean 0.5) to 0.7 adds 0.2 and gives 0.4, 0.6, 1. The
        // clamped blue leaves the mean short of 0.7, and moving back does not restore the old
        // spacing.
        const double d = x - mean(values);
        for (int i = 0; i < 3; ++i)
            values[i] = range.clamp(values[i] + d);
    } else {
        values[index - 1] = x;
    }
    return values;
}

bool differsFromNeutral(const QList<double> &values, double neutral)
{
    return std::any_of(values.begin(), values.end(), [neutral](double v) { return std::abs(v - neutral) >= 5e-5; });
}

std::array<QColor, 12> swatch(const CDL &cdl)
{
    std::array<QColor, 12> strips;
    for (int i = 0; i < 12; ++i) {
        // Dividing by 11 makes the twelve strips reach both ends of the ramp. Results are clamped
        // because a grade can push a channel outside 0 to 1.
        const double t = i / 11.0;
        const Colour c = apply(cdl, Colour{0.05 + 0.9 * t, 0.1 + 0.75 * t, 0.15 + 0.6 * t});
        strips[i] = QColor::fromRgbF(float(std::clamp(c.red, 0.0, 1.0)), float(std::clamp(c.green, 0.0, 1.0)),
                                     float(std::clamp(c.blue, 0.0, 1.0)));
    }
    return strips;
}

} // namespace GradeControlRules

} // namespace ravesk
