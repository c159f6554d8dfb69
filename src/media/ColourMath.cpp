/*
 * Grades one colour at a time, through a CDL or through a set of primaries, and puts a look into
 * words. Both grades work on a local copy and return it clamped to 0...1. The order of the steps
 * is part of the result, as a clamp or a power moved elsewhere changes the picture. The primary
 * grade starts from whiteBalance, left unclamped so that the later steps still see values above 1.
 */
#include "media/ColourMath.h"

#include "media/ColourText.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravesk {

namespace {

double clamp01(double v)
{
    return std::min(std::max(v, 0.0), 1.0);
}

double luma(const Colour &c)
{
    return lumaRed * c.red + lumaGreen * c.green + lumaBlue * c.blue;
}

} // namespace

Colour apply(const CDL &cdl, const Colour &colour)
{
    Colour v;
    for (int c = 0; c < 3; ++c) {
        // Clamped before the power, so the power never sees a negative base.
        const double sop = clamp01(cdl.slope[c] * colour[c] + cdl.offset[c]);
        v[c] = std::pow(sop, cdl.power[c]);
    }
    if (cdl.saturation != 1) {
        const double y = luma(v);
        for (int c = 0; c < 3; ++c)
            v[c] = y + cdl.saturation * (v[c] - y);
    }
    // Saturation can push channels out of range: pure red at saturation 2 has luma 0.2126 and
    // becomes 1.7874, -0.2126, -0.2126.
    for (int c = 0; c < 3; ++c)
        v[c] = clamp01(v[c]);
    return v;
}

bool isIdentity(const CDL &cdl)
{
    return cdl == CDL{};
}

std::array<double, 3> whiteBalance(const Primaries &p, const std::array<double, 3> &rgb)
{
    if (p.temp == 0 && p.tint == 0)
        return rgb;
    // A temp of 4000 gives k = 0.25, so red times 1.25 and blue times 0.75; a tint of 100 leaves
    // green at 0.8.
    const double k = p.temp / 4000.0 * 0.25;
    return {rgb[0] * (1 + k), rgb[1] * (1 - p.tint / 100.0 * 0.2), rgb[2] * (1 - k)};
}

Colour apply(const Primaries &p, const Colour &colour)
{
    const std::array<double, 3> balanced = whiteBalance(p, {colour.red, colour.green, colour.blue});
    Colour v{balanced[0], balanced[1], balanced[2]};

    // Lift, gamma and gain: the master values count for lumMix percent.
    const double m = p.lumMix / 100.0;
    // Index 0 holds the master, c + 1 the channel. At lumMix 50 a master gain of 3 counts as 2; at
    // 0 it counts as 1.
    const double gainMaster = m * (p.gain[0] - 1) + 1;
    for (int c = 0; c < 3; ++c) {
        const double lift = m * p.lift[0] + p.lift[c + 1];
        const double gamma = m * p.gamma[0] + p.gamma[c + 1];
        // Lift moves black and holds white: a lift of 0.1 takes 0 to 0.1, 0.5 to 0.55 and leaves
        // 1, before the gain.
        double x = gainMaster * p.gain[c + 1] * (lift + v[c] * (1 - lift));
        // A negative base with a fractional exponent would give NaN.
        if (x < 0)
            x = 0;
        // A positive gamma brightens the mid-tones: 0.5 gives the square root.
        if (gamma != 0)
            x = std::pow(x, std::exp2(-2 * gamma));
        v[c] = x;
    }

    if (p.contrast != 1) {
        for (int c = 0; c < 3; ++c)
            v[c] = p.pivot + p.contrast * (v[c] - p.pivot);
    }

    if (p.shadows != 0 || p.highlights != 0) {
        const double y = clamp01(luma(v));
        // Shadows at 100 add 0.25 at black, 0.0625 at luma 0.5 and nothing at white; highlights
        // mirror this.
        const double d = y * y * (p.highlights / 100.0 * 0.25) + (1 - y) * (1 - y) * (p.shadows / 100.0 * 0.25);
        for (int c = 0; c < 3; ++c)
            v[c] += d;
    }

    if (p.hue != 50) {
        // Rotation about the grey axis; 0 and 100 are a half turn.
        const double theta = (p.hue - 50) / 50.0 * std::numbers::pi;
        const double co = std::cos(theta);
        const double si = std::sin(theta);
        const double a = (1 - co) / 3;
        // The constant is 1/sqrt(3), the grey axis's unit component. Each row of the matrix sums
        // to 1, so greys stay put.
        const double b = si * 0.5773502691896257;
        const Colour in = v;
        v[0] = (co + a) * in[0] + (a - b) * in[1] + (a + b) * in[2];
        v[1] = (a + b) * in[0] + (co + a) * in[1] + (a - b) * in[2];
        v[2] = (a - b) * in[0] + (a + b) * in[1] + (co + a) * in[2];
    }

    if (p.saturation != 50 || p.colorBoost != 0) {
        const double mx = std::max({v.red, v.green, v.blue});
        const double mn = std::min({v.red, v.green, v.blue});
        // A negative channel would take the ratio above 1, hence the cap; a maximum of 0 or less
        // counts as unsaturated and avoids the division.
        const double s = mx > 0 ? std::min((mx - mn) / mx, 1.0) : 0.0;
        // The boost acts most on colours that are little saturated.
        const double f = p.saturation / 50.0 * (1 + p.colorBoost / 100.0 * (1 - s));
        const double y = luma(v);
        for (int c = 0; c < 3; ++c)
            v[c] = y + f * (v[c] - y);
    }

    for (int c = 0; c < 3; ++c)
        v[c] = clamp01(v[c]);
    return v;
}

QString summary(const Look &look)
{
    QStringList parts;
    if (!isIdentity(look.cdl))
        parts << QStringLiteral("CDL");
    if (!(look.primaries == Primaries::identity()))
        parts << QStringLiteral("primaires");
    if (look.lutPath)
        parts << QStringLiteral("LUT ") + colourtext::fileStem(*look.lutPath);
    return parts.isEmpty() ? QStringLiteral("Neutre") : parts.join(QStringLiteral(" + "));
}

} // namespace ravesk
