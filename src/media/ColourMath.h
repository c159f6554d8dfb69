#pragma once

#include "model/CDL.h"
#include "model/Look.h"
#include "model/Primaries.h"

#include <QString>

#include <array>

namespace ravesk {

// A colour as red, green and blue in double precision; the meaningful range
// is 0...1 (display-coded video values). A type of its own rather than a
// std::array, so that apply(cdl, colour) never meets std::apply.
struct Colour
{
    double red = 0;
    double green = 0;
    double blue = 0;

    double &operator[](int channel) { return channel == 0 ? red : channel == 1 ? green : blue; }
    double operator[](int channel) const { return channel == 0 ? red : channel == 1 ? green : blue; }

    bool operator==(const Colour &) const = default;
};

// The Rec.709 luma weights used by every grading step.
inline constexpr double lumaRed = 0.2126;
inline constexpr double lumaGreen = 0.7152;
inline constexpr double lumaBlue = 0.0722;

// The ASC CDL with its clamps: slope, offset, clamp to 0...1, power,
// saturation about the Rec.709 luma (skipped at exactly 1), clamp to 0...1.
Colour apply(const CDL &cdl, const Colour &colour);

// True when the CDL is exactly the identity, saturation included.
bool isIdentity(const CDL &cdl);

// The white balance of a primary grade: temp scales red up and blue down,
// tint scales green. The result is not clamped; with temp and tint at 0 the
// input comes back untouched.
std::array<double, 3> whiteBalance(const Primaries &primaries, const std::array<double, 3> &rgb);

// The whole primary grade: white balance, lift/gamma/gain, contrast about the
// pivot, shadows and highlights, hue rotation, saturation with colour boost,
// then a clamp to 0...1.
Colour apply(const Primaries &primaries, const Colour &colour);

// The one-line description of a look: "CDL", "primaires" and "LUT <name>"
// joined with " + ", or "Neutre".
QString summary(const Look &look);

} // namespace ravesk
