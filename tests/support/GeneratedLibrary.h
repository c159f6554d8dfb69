#pragma once

#include "model/Library.h"

#include <QtGlobal>

namespace ravesk::test {

// A library of any size with every field of every record filled, for round
// trips: texts of varied lengths holding quotes, backslashes, control
// characters, accents and characters outside the basic plane; numbers over
// their whole range (64-bit sizes, reals with many digits); every optional
// present, and every list and map holding elements. The same shape and seed
// give the same library, identifiers included.
struct GeneratedShape
{
    int projects = 1;
    int days = 1;           // per production
    int cards = 1;          // per day
    int clips = 1;          // per card
    int filesPerClip = 1;   // each clip names as many card files
    int tasks = 2;          // per production
    quint64 seed = 1;
    // Texts a sixth as long and reals of few digits: a production-sized
    // library of every field that a test can afford to write and read.
    bool compact = false;
};

Library generatedLibrary(const GeneratedShape &shape);

} // namespace ravesk::test
