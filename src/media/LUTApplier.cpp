#include "media/LUTApplier.h"

#include "media/PictureMemory.h"
#include "media/UnsharpMask.h"

#include <QColorSpace>

#include <algorithm>
#include <cstring>
#include <optional>

// The grading loop is built twice on x86-64: once for any processor and once
// for those with AVX2 and FMA (x86-64-v3), picked at load time; each blend
// a + (b − a) × f then becomes one fused multiply-add.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=fast")
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define RAVESK_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define RAVESK_CLONES
#endif

namespace ravesk {

namespace {

typedef float Float4 __attribute__((vector_size(16)));
typedef int Int4 __attribute__((vector_size(16)));

inline Float4 load(const float *p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Where one 8-bit code value falls on one axis of the lattice.
struct AxisStep
{
    int offset;     // floats from the lattice origin to the lower point
    int next;       // floats from the lower point to the upper one (0 on the last point)
    float fraction; // position between the two
};

struct Lattice
{
    const float *data;
    int last;        // dimension − 1
    int greenStride; // floats between two green indices
    int blueStride;  // floats between two blue indices
    // 8-bit frames look every placement up instead of computing it.
    AxisStep red[256];
    AxisStep green[256];
    AxisStep blue[256];

    Lattice(const LUTCube &cube)
        : data(cube.entries())
        , last(cube.dimension - 1)
        , greenStride(4 * cube.dimension)
        , blueStride(4 * cube.dimension * cube.dimension)
    {
        const float scale = float(last) / 255.0f;
        for (int v = 0; v < 256; ++v) {
            const float p = float(v) * scale;
            const int i = std::min(int(p), last);
            const float f = p - float(i);
            red[v] = {i * 4, i < last ? 4 : 0, f};
            green[v] = {i * greenStride, i < last ? greenStride : 0, f};
            blue[v] = {i * blueStride, i < last ? blueStride : 0, f};
        }
    }
};

__attribute__((always_inline)) inline Float4 blend(const float *c, int dr, int dg, int db, float fr, float fg, float fb)
{
    const Float4 c000 = load(c), c100 = load(c + dr);
    const Float4 c010 = load(c + dg), c110 = load(c + dg + dr);
    const Float4 c001 = load(c + db), c101 = load(c + db + dr);
    const Float4 c011 = load(c + db + dg), c111 = load(c + db + dg + dr);
    const Float4 c00 = c000 + (c100 - c000) * fr;
    const Float4 c10 = c010 + (c110 - c010) * fr;
    const Float4 c01 = c001 + (c101 - c001) * fr;
    const Float4 c11 = c011 + (c111 - c011) * fr;
    const Float4 c0 = c00 + (c10 - c00) * fg;
    const Float4 c1 = c01 + (c11 - c01) * fg;
    return c0 + (c1 - c0) * fb;
}

// One row of pixels of a packed layout. Each colour is placed on the lattice
// (index and fraction per axis), its eight neighbours are read as RGBA
// vectors and blended along red, then green, then blue.
template<typename T, int Components, int Red, int Green, int Blue>
__attribute__((always_inline)) inline void gradeRow(const Lattice &lattice, T *row, int width)
{
    constexpr float maxValue = sizeof(T) == 1 ? 255.0f : 65535.0f;
    const Float4 outScale = {maxValue, maxValue, maxValue, maxValue};
    const Float4 half = {0.5f, 0.5f, 0.5f, 0.5f};
    const Float4 zero = {0, 0, 0, 0};
    for (int x = 0; x < width; ++x) {
        T *px = row + x * Components;
        Float4 graded;
        if constexpr (sizeof(T) == 1) {
            const AxisStep &r = lattice.red[px[Red]];
            const AxisStep &g = lattice.green[px[Green]];
            const AxisStep &b = lattice.blue[px[Blue]];
            graded = blend(lattice.data + r.offset + g.offset + b.offset, r.next, g.next, b.next,
                           r.fraction, g.fraction, b.fraction);
        } else {
            const int last = lattice.last;
            const float scale = float(last) / maxValue;
            const float pr = float(px[Red]) * scale;
            const float pg = float(px[Green]) * scale;
            const float pb = float(px[Blue]) * scale;
            const int ir = std::min(int(pr), last);
            const int ig = std::min(int(pg), last);
            const int ib = std::min(int(pb), last);
            graded = blend(lattice.data + ir * 4 + ig * lattice.greenStride + ib * lattice.blueStride,
                           ir < last ? 4 : 0, ig < last ? lattice.greenStride : 0, ib < last ? lattice.blueStride : 0,
                           pr - float(ir), pg - float(ig), pb - float(ib));
        }
        Float4 out = graded * outScale + half;
        out = out < zero ? zero : out;
        out = out > outScale ? outScale : out;
        const Int4 value = __builtin_convertvector(out, Int4);
        px[Red] = T(value[0]);
        px[Green] = T(value[1]);
        px[Blue] = T(value[2]);
    }
}

template<typename T, int Components, int Red, int Green, int Blue>
RAVESK_CLONES void gradeRows(const Lattice &lattice, uchar *pixels, int width, qsizetype bytesPerLine, int y0, int y1)
{
    for (int y = y0; y < y1; ++y)
        gradeRow<T, Components, Red, Green, Blue>(lattice, reinterpret_cast<T *>(pixels + y * bytesPerLine), width);
}

using RowsFunction = void (*)(const Lattice &, uchar *, int, qsizetype, int, int);

RowsFunction rowsFor(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::rgba8: return gradeRows<quint8, 4, 0, 1, 2>;
    case PixelLayout::bgra8: return gradeRows<quint8, 4, 2, 1, 0>;
    case PixelLayout::argb8: return gradeRows<quint8, 4, 1, 2, 3>;
    case PixelLayout::rgb8: return gradeRows<quint8, 3, 0, 1, 2>;
    case PixelLayout::bgr8: return gradeRows<quint8, 3, 2, 1, 0>;
    case PixelLayout::rgba16: return gradeRows<quint16, 4, 0, 1, 2>;
    case PixelLayout::rgb16: return gradeRows<quint16, 3, 0, 1, 2>;
    }
    return nullptr;
}

// The packed layout of a QImage format, when the filters work on it directly.
std::optional<PixelLayout> layoutOf(QImage::Format format)
{
    constexpr bool little = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return little ? PixelLayout::bgra8 : PixelLayout::argb8;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
        return PixelLayout::rgba8;
    case QImage::Format_RGB888:
        return PixelLayout::rgb8;
    case QImage::Format_BGR888:
        return PixelLayout::bgr8;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
        return PixelLayout::rgba16;
    default:
        return std::nullopt;
    }
}

QImage::Format straightFormat(QImage::Format format)
{
    switch (format) {
    case QImage::Format_ARGB32_Premultiplied: return QImage::Format_ARGB32;
    case QImage::Format_RGBA8888_Premultiplied: return QImage::Format_RGBA8888;
    case QImage::Format_RGBA64_Premultiplied: return QImage::Format_RGBA64;
    default: break;
    }
    return QImage::Format_Invalid;
}

// Formats with more than 8 bits per component, graded in 16 bits.
bool isDeep(QImage::Format format)
{
    switch (format) {
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        return true;
    default:
        return false;
    }
}

} // namespace

LUTApplier::LUTApplier(LUTCube cube, int threads)
    : m_cube(std::move(cube))
    , m_runner(threads)
{
}

void LUTApplier::gradeOnly(uchar *pixels, int width, int height, qsizetype bytesPerLine, PixelLayout layout) const
{
    const int n = m_cube.dimension;
    if (n < 2 || m_cube.data.size() != qsizetype(n) * n * n * 16)
        return;
    const Lattice lattice(m_cube);
    const RowsFunction rows = rowsFor(layout);
    m_runner.run(height, [&](int y0, int y1) { rows(lattice, pixels, width, bytesPerLine, y0, y1); });
}

void LUTApplier::apply(uchar *pixels, int width, int height, qsizetype bytesPerLine, PixelLayout layout) const
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    gradeOnly(pixels, width, height, bytesPerLine, layout);
    if (m_cube.midDetail != 0)
        unsharpMask(pixels, width, height, bytesPerLine, layout, unsharpRadius, m_cube.midDetail / 100.0, m_runner);
}

void LUTApplier::apply(QImage &image) const
{
    if (image.isNull())
        return;
    const QImage::Format original = image.format();
    const QImage::Format straight = straightFormat(original);
    if (straight != QImage::Format_Invalid)
        image.convertTo(straight);
    else if (!layoutOf(original))
        image.convertTo(isDeep(original) ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    const PixelLayout layout = *layoutOf(image.format());
    apply(image.bits(), image.width(), image.height(), image.bytesPerLine(), layout);
    if (straight != QImage::Format_Invalid)
        image.convertTo(original);
}

QImage LUTApplier::applied(const QImage &image) const
{
    // A format graded as it stands is copied into picture memory: a video
    // frame is graded whole, and fresh memory would fault page by page.
    if (!image.isNull() && layoutOf(image.format())) {
        QImage copy = pictureImage(image.size(), image.format());
        if (!copy.isNull()) {
            const qsizetype rowBytes = std::min(copy.bytesPerLine(), image.bytesPerLine());
            for (int y = 0; y < image.height(); ++y)
                std::memcpy(copy.scanLine(y), image.constScanLine(y), size_t(rowBytes));
            copy.setColorSpace(image.colorSpace());
            copy.setDotsPerMeterX(image.dotsPerMeterX());
            copy.setDotsPerMeterY(image.dotsPerMeterY());
            apply(copy);
            return copy;
        }
    }
    QImage copy = image;
    apply(copy);
    return copy;
}

} // namespace ravesk
