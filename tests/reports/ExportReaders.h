#pragma once

#include "TypedText.h"

#include "model/CDL.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

// Readers written for the tests alone, sharing nothing with the writers: they
// read exported text back the way editing software does.

namespace ravesk::test {

// Frames of "HH:MM:SS:FF" at a rate; none when the text is not a timecode.
inline std::optional<qint64> timecodeFrames(const QString &text, int rate)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d):(\\d\\d)$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 frames = match.captured(4).toLongLong();
    if (frames >= rate || match.captured(2).toInt() > 59 || match.captured(3).toInt() > 59)
        return std::nullopt;
    return ((match.captured(1).toLongLong() * 60 + match.captured(2).toLongLong()) * 60
            + match.captured(3).toLongLong()) * rate + frames;
}

// "(r g b)(r g b)(r g b)" and a saturation back into a CDL; none when the
// text does not hold three groups of three numbers.
inline std::optional<CDL> parseSop(const QString &sop, const QString &saturation)
{
    static const QRegularExpression group(QStringLiteral("\\(([^()]*)\\)"));
    QList<std::array<double, 3>> groups;
    qsizetype end = 0;
    for (auto it = group.globalMatch(sop); it.hasNext();) {
        const auto match = it.next();
        if (match.capturedStart() != end)
            return std::nullopt;
        end = match.capturedEnd();
        const QStringList numbers = match.captured(1).split(u' ');
        if (numbers.size() != 3)
            return std::nullopt;
        std::array<double, 3> values{};
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            values[i] = numbers[i].toDouble(&ok);
            if (!ok)
                return std::nullopt;
        }
        groups.append(values);
    }
    bool ok = false;
    const double sat = saturation.toDouble(&ok);
    if (groups.size() != 3 || end != sop.size() || !ok)
        return std::nullopt;
    CDL cdl;
    cdl.slope = groups[0];
    cdl.offset = groups[1];
    cdl.power = groups[2];
    cdl.saturation = sat;
    return cdl;
}

inline bool closeTo(const CDL &a, const CDL &b, double tolerance = 5e-7)
{
    const auto near = [&](const std::array<double, 3> &x, const std::array<double, 3> &y) {
        return std::abs(x[0] - y[0]) <= tolerance && std::abs(x[1] - y[1]) <= tolerance
            && std::abs(x[2] - y[2]) <= tolerance;
    };
    return near(a.slope, b.slope) && near(a.offset, b.offset) && near(a.power, b.power)
        && std::abs(a.saturation - b.saturation) <= tolerance;
}

} // namespace ravesk::test
