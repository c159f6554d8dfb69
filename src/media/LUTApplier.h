#pragma once

#include "media/BandRunner.h"
#include "media/LUTCube.h"
#include "media/PixelLayout.h"

#include <QImage>

namespace ravesk {

// Grades pictures with a LUT cube: trilinear interpolation of the lattice at
// each pixel's coded values, then, when the cube carries a midDetail, an
// unsharp mask of radius 14 and intensity midDetail / 100. Built once per
// look and reused for every frame of a movie; apply() may be called from
// several threads at once.
class LUTApplier
{
public:
    static constexpr double unsharpRadius = 14.0;

    // threads: how many threads grade one picture, the caller included.
    LUTApplier(LUTCube cube, int threads);

    const LUTCube &cube() const { return m_cube; }
    int threads() const { return m_runner.threads(); }

    // Grades a packed frame in place (for instance a decoded video frame).
    void apply(uchar *pixels, int width, int height, qsizetype bytesPerLine, PixelLayout layout) const;

    // Grades an image in place. RGB32, ARGB32, RGBX8888, RGBA8888, RGB888,
    // BGR888, RGBX64 and RGBA64 keep their format, premultiplied formats are
    // graded on their straight colours and keep theirs too; any other format
    // is converted first, to ARGB32 or to RGBA64 when it holds more than 8
    // bits per component, and stays in that format.
    void apply(QImage &image) const;

    // The graded copy of an image, with the format rules of apply().
    QImage applied(const QImage &image) const;

private:
    void gradeOnly(uchar *pixels, int width, int height, qsizetype bytesPerLine, PixelLayout layout) const;

    LUTCube m_cube;
    BandRunner m_runner;
};

} // namespace ravesk
