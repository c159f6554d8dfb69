#pragma once

#include "Tools.h"

#include "media/LUTCube.h"
#include "model/CDL.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace ravesk::test {

// OpenColorIO's command-line tools as an independent reader of our colour
// files. Tests that include this link the media module.

// ociobakelut's arguments for a CDL given directly (ASC clamping style).
inline QStringList ocioCdlArguments(const CDL &cdl)
{
    QStringList args{QStringLiteral("--slope")};
    for (double v : cdl.slope)
        args << QString::number(v, 'g', 17);
    args << QStringLiteral("--offset");
    for (double v : cdl.offset)
        args << QString::number(v, 'g', 17);
    args << QStringLiteral("--power");
    for (double v : cdl.power)
        args << QString::number(v, 'g', 17);
    args << QStringLiteral("--sat") << QString::number(cdl.saturation, 'g', 17);
    return args;
}

// Bakes with ociobakelut into a 3D .cube of `size` points per side in
// `folder` and reads it back; none when the tool refuses (an unknown
// identifier, a file it cannot read), with its message as a warning.
inline std::optional<LUTCube> ocioBake(const QString &folder, const QStringList &arguments, int size)
{
    static int counter = 0;
    const QString out = folder + QStringLiteral("/ocio%1.cube").arg(++counter);
    const ToolResult result = runTool(QStringLiteral("ociobakelut"),
                                      arguments + QStringList{QStringLiteral("--format"), QStringLiteral("iridas_cube"),
                                                              QStringLiteral("--cubesize"), QString::number(size), out});
    if (result.exitCode != 0 || !QFile::exists(out)) {
        qWarning("ociobakelut: %s", QByteArray(result.out + result.err).constData());
        return std::nullopt;
    }
    return LUTCube::load(out);
}

// Largest difference between two cubes over every lattice point and channel;
// a huge value when their sizes differ.
inline double largestDifference(const LUTCube &a, const LUTCube &b)
{
    if (a.dimension != b.dimension || a.entryCount() != b.entryCount())
        return 1e9;
    double worst = 0;
    for (qsizetype i = 0; i < a.entryCount(); ++i)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, double(std::abs(a.entries()[i * 4 + c] - b.entries()[i * 4 + c])));
    return worst;
}

} // namespace ravesk::test
