#pragma once

#include "media/ColourMath.h"
#include "media/LUTCube.h"
#include "model/CDL.h"
#include "model/Look.h"
#include "model/Primaries.h"

#include <QString>

#include <optional>

namespace ravesk {

// Turns looks into LUT cubes and writes cubes as ".cube" files. Pure
// functions, safe on any thread.
class LookBaker
{
public:
    static constexpr int latticeSize = 33;

    // The cube that grades pictures with this look, or nothing for a neutral
    // look without a LUT. A LUT file that is missing or unreadable is left
    // out without a word; a neutral look with a LUT gives that file's cube as
    // read, not resampled.
    static std::optional<LUTCube> cube(const Look &look);

    // Samples the grade on a size³ lattice (size at least 2): CDL, then the
    // primaries unless neutral, then the given LUT at the graded colour.
    static LUTCube bake(const CDL &cdl, const Primaries &primaries, const std::optional<LUTCube> &lut,
                        const QString &name, int size);

    // Trilinear interpolation of the cube at a colour; inputs outside 0...1
    // take the values at the edges, a value that is not a number counts as 1.
    // A cube whose data does not match its dimension returns the colour as given.
    static Colour sample(const LUTCube &cube, double red, double green, double blue);

    // Writes the cube as a ".cube" file in one atomic step. Throws LUTError
    // (`file`) with the file system's message when it cannot be written.
    static void writeCube(const LUTCube &cube, const QString &title, const QString &path);

    // The ".cube" text writeCube() writes.
    static QByteArray cubeText(const LUTCube &cube, const QString &title);
};

} // namespace ravesk
