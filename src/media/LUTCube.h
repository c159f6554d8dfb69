#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QImage>
#include <QString>

namespace ravesk {

// A 3D LUT in memory, the one representation through which every picture gets
// its look. `data` holds dimension³ entries of four 32-bit floats (red, green,
// blue, alpha = 1), red index fastest, then green, then blue: entry (r, g, b)
// is at index r + N·(g + N·b). An immutable value, shared freely between
// threads.
struct LUTCube
{
    QString path;       // the file it was read from, or "baked:" + the look's name
    QString name;       // the file name without its extension, or the look's name
    int dimension = 0;  // lattice points per axis
    QByteArray data;    // dimension³ × 16 bytes
    double midDetail = 0; // local contrast applied after the cube, in percent

    // The largest lattice the reader accepts: 256³ entries are 256 MiB of
    // floats. Sizes used in practice are 17 to 129.
    static constexpr int maxDimension = 256;

    // Reads a ".cube" file. Throws LUTError: `invalid` for a file that is not
    // a usable 3D LUT (with the French message to show), `file` when the file
    // cannot be read as UTF-8 text.
    static LUTCube load(const QString &path);

    // The graded copy of an image: the colour cube applied to its coded
    // values, then the unsharp mask when midDetail is not 0. Runs on every
    // core; see LUTApplier to grade a stream of frames.
    QImage apply(const QImage &image) const;

    const float *entries() const { return reinterpret_cast<const float *>(data.constData()); }
    qsizetype entryCount() const { return data.size() / 16; }

    bool operator==(const LUTCube &other) const = default;
};

size_t qHash(const LUTCube &cube, size_t seed = 0);

} // namespace ravesk
