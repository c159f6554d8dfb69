/*
 * Computes the colour cube of a look and writes cubes out as text. A look with a neutral grade
 * passes its LUT file's cube through; otherwise the grade is evaluated at each point of a new
 * lattice, reading the LUT by interpolation where there is one. The text of a cube is built whole
 * in memory before it goes to disk.
 */
#include "media/LookBaker.h"

#include "media/LUTError.h"
#include "model/PlainText.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ravesk {

std::optional<LUTCube> LookBaker::cube(const Look &look)
{
    std::optional<LUTCube> lut;
    if (look.lutPath) {
        try {
            lut = LUTCube::load(*look.lutPath);
        } catch (const LUTError &) {
            // A look whose LUT is gone or broken still grades with its CDL
            // and primaries; the grading screens report unreadable files.
        }
    }
    if (isIdentity(look.cdl) && look.primaries == Primaries::identity())
        return lut;
    return bake(look.cdl, look.primaries, lut, look.name, latticeSize);
}

LUTCube LookBaker::bake(const CDL &cdl, const Primaries &primaries, const std::optional<LUTCube> &lut,
                        const QString &name, int size)
{
    // At least two points keep the division below from being by zero. With 33 points, step is 1/32
    // and r = 16 stands for 0.5.
    const int n = std::clamp(size, 2, LUTCube::maxDimension);
    const bool neutralPrimaries = primaries == Primaries::identity();
    // Left uninitialized because the loops write all four floats of each entry, in the red-fastest
    // order LUTCube expects.
    QByteArray data(qsizetype(n) * n * n * 16, Qt::Uninitialized);
    float *out = reinterpret_cast<float *>(data.data());
    const double step = 1.0 / (n - 1);
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                Colour c = apply(cdl, Colour{r * step, g * step, b * step});
                if (!neutralPrimaries)
                    c = apply(primaries, c);
                if (lut)
                    c = sample(*lut, c.red, c.green, c.blue);
                *out++ = float(c.red);
                *out++ = float(c.green);
                *out++ = float(c.blue);
                *out++ = 1.0f;
            }
        }
    }
    LUTCube cube;
    cube.path = QStringLiteral("baked:") + name;
    cube.name = name;
    cube.dimension = n;
    cube.data = data;
    // The unsharp mask depends on neighbouring pixels, which a colour cube cannot express, so
    // midDetail travels beside the lattice for LUTApplier.
    cube.midDetail = primaries.midDetail;
    return cube;
}

Colour LookBaker::sample(const LUTCube &cube, double red, double green, double blue)
{
    const int n = cube.dimension;
    if (n < 2 || cube.data.size() != qsizetype(n) * n * n * 16)
        return {red, green, blue};
    const int m = n - 1;
    int i0[3], i1[3];
    double f[3];
    const double in[3] = {red, green, blue};
    for (int k = 0; k < 3; ++k) {
        // NaN is caught first because it would pass through min and max, and converting it to int
        // is undefined. With n = 33, an input of 0.7 gives p = 22.4: points 22 and 23, fraction
        // 0.4.
        const double p = std::isnan(in[k]) ? double(m) : std::max(std::min(in[k] * m, double(m)), 0.0);
        i0[k] = int(p);
        // At the top edge both points are m and the fraction is 0, so no read leaves the lattice.
        i1[k] = std::min(i0[k] + 1, m);
        f[k] = p - i0[k];
    }
    const float *d = cube.entries();
    const auto at = [&](int r, int g, int b, int channel) {
        return double(d[(qsizetype(r) + qsizetype(n) * (g + qsizetype(n) * b)) * 4 + channel]);
    };
    Colour result;
    for (int c = 0; c < 3; ++c) {
        const auto alongRed = [&](int g, int b) {
            return at(i0[0], g, b, c) + (at(i1[0], g, b, c) - at(i0[0], g, b, c)) * f[0];
        };
        const double g0 = alongRed(i0[1], i0[2]) + (alongRed(i1[1], i0[2]) - alongRed(i0[1], i0[2])) * f[1];
        const double g1 = alongRed(i0[1], i1[2]) + (alongRed(i1[1], i1[2]) - alongRed(i0[1], i1[2])) * f[1];
        result[c] = g0 + (g1 - g0) * f[2];
    }
    return result;
}

QByteArray LookBaker::cubeText(const LUTCube &cube, const QString &title)
{
    // TITLE "<title>", LUT_3D_SIZE <N>, then one "%.6f %.6f %.6f" row per
    // entry in lattice order (red fastest); nothing else.
    QByteArray text;
    const qsizetype entries = cube.entryCount();
    text.reserve(64 + title.size() * 3 + entries * 28);
    // A look name typed with a line break still gives one title line.
    text += "TITLE \"" + PlainText::oneLine(title).toUtf8() + "\"\n";
    text += "LUT_3D_SIZE " + QByteArray::number(cube.dimension) + '\n';
    const float *d = cube.entries();
    // The largest float has 39 digits before the point, so three values with sign, point, six
    // decimals and separator need at most 144 bytes.
    char row[400];
    for (qsizetype i = 0; i < entries; ++i) {
        char *p = row;
        for (int c = 0; c < 3; ++c) {
            // to_chars ignores the locale, so the decimal separator is always a point.
            p = std::to_chars(p, row + sizeof row, double(d[i * 4 + c]), std::chars_format::fixed, 6).ptr;
            *p++ = c < 2 ? ' ' : '\n';
        }
        text.append(row, p - row);
    }
    return text;
}

void LookBaker::writeCube(const LUTCube &cube, const QString &title, const QString &path)
{
    QString error;
    if (!writeFileAtomically(path, cubeText(cube, title), &error))
        throw LUTError::file(error);
}

} // namespace ravesk
