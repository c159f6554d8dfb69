/*
 * Sharpens or softens interleaved pixels in place, one colour channel at a time. The channel is
 * copied into a float plane, blurred by three box passes along the rows and three along the
 * columns, then mixed back into the pixels. Two planes take turns as source and destination of
 * each pass, so every step has to be finished on all its bands before the planes are swapped. Row
 * work is split into bands of rows and column work into bands of columns, and no band writes where
 * another does.
 */
#include "media/UnsharpMask.h"

#include "media/BandRunner.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace ravesk {

namespace {

// Radii of the three box blurs whose succession has the variance of a
// Gaussian of standard deviation sigma (box widths w and w + 2 mixed so the
// total variance matches).
std::vector<int> boxRadii(double sigma)
{
    // For sigma 2 the ideal width is sqrt(17) = 4.12, so lower is 3 and upper 5; m is 1.5, rounded
    // to 2, which gives the radii 1, 1 and 2.
    constexpr int passes = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int lower = int(std::floor(ideal));
    // Widths stay odd so that each box has a centre pixel. As ideal is above 1, lower is at least
    // 1, and a tiny sigma gives three radii of 0, which change nothing.
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes)
        / (-4.0 * lower - 4.0);
    const int lowerCount = std::clamp(int(std::lround(m)), 0, passes);
    std::vector<int> radii;
    for (int i = 0; i < passes; ++i)
        radii.push_back(((i < lowerCount ? lower : upper) - 1) / 2);
    return radii;
}

// Blurs rows y0 to y1 - 1 with a running sum, so a pixel costs the same whatever r is. src and dst
// must be different planes: the sum still subtracts source values up to r pixels behind the one
// being written.
void boxRows(const float *src, float *dst, int width, int y0, int y1, int r)
{
    const double scale = 1.0 / (2 * r + 1);
    const int last = width - 1;
    for (int y = y0; y < y1; ++y) {
        const float *in = src + qsizetype(y) * width;
        float *out = dst + qsizetype(y) * width;
        double sum = 0;
        for (int k = -r; k <= r; ++k)
            sum += in[std::clamp(k, 0, last)];
        for (int x = 0; x < width; ++x) {
            out[x] = float(sum * scale);
            // Slides the window from x - r .. x + r to the next pixel. Each index can leave the
            // row on one side only, hence a single bound for each.
            sum += in[std::min(x + r + 1, last)] - in[std::max(x - r, 0)];
        }
    }
}

// Same running sum as boxRows, but kept for every column of the band at once, so that memory is
// walked row by row rather than in jumps of a whole row.
void boxColumns(const float *src, float *dst, int width, int height, int x0, int x1, int r)
{
    const double scale = 1.0 / (2 * r + 1);
    const int last = height - 1;
    std::vector<double> sum(size_t(x1 - x0), 0.0);
    const auto row = [&](int y) { return src + qsizetype(std::clamp(y, 0, last)) * width; };
    for (int k = -r; k <= r; ++k) {
        const float *in = row(k);
        for (int x = x0; x < x1; ++x)
            sum[size_t(x - x0)] += in[x];
    }
    for (int y = 0; y < height; ++y) {
        float *out = dst + qsizetype(y) * width;
        const float *add = row(y + r + 1);
        const float *sub = row(y - r);
        for (int x = x0; x < x1; ++x) {
            double &s = sum[size_t(x - x0)];
            out[x] = float(s * scale);
            s += double(add[x]) - double(sub[x]);
        }
    }
}

// Two planes of floats for the blur, kept by each calling thread between
// calls: a player grading every frame then allocates (and faults in) its
// working memory once, not 25 times a second.
float *workingPlanes(size_t planeSize)
{
    thread_local std::unique_ptr<float[]> buffer;
    thread_local size_t capacity = 0;
    if (capacity < planeSize * 2) {
        // The old planes go first, so that both sizes are never held together. Their contents are
        // not carried over.
        buffer.reset();
        buffer.reset(new float[planeSize * 2]);
        capacity = planeSize * 2;
    }
    return buffer.get();
}

template<typename T>
void sharpen(uchar *pixels, int width, int height, qsizetype bytesPerLine, PixelLayoutInfo info,
             double radius, double intensity, const BandRunner &runner)
{
    const float maxValue = sizeof(T) == 1 ? 255.0f : 65535.0f;
    // The radius serves as the standard deviation of the blur.
    const std::vector<int> radii = boxRadii(radius);
    const size_t planeSize = size_t(width) * size_t(height);
    float *plane = workingPlanes(planeSize);
    float *scratch = plane + planeSize;
    const float k = float(intensity);
    const int channels[3] = {info.red, info.green, info.blue};
    for (int channel : channels) {
        runner.run(height, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const T *in = reinterpret_cast<const T *>(pixels + y * bytesPerLine);
                float *out = plane + qsizetype(y) * width;
                for (int x = 0; x < width; ++x)
                    out[x] = in[x * info.components + channel];
            }
        });
        for (int r : radii) {
            runner.run(height, [&](int y0, int y1) { boxRows(plane, scratch, width, y0, y1, r); });
            std::swap(plane, scratch);
        }
        for (int r : radii) {
            runner.run(width, [&](int x0, int x1) {
                boxColumns(plane, scratch, width, height, x0, x1, r);
            });
            // Six passes mean six swaps, so each channel starts again with the planes in their
            // first roles.
            std::swap(plane, scratch);
        }
        runner.run(height, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                T *row = reinterpret_cast<T *>(pixels + y * bytesPerLine);
                const float *blurred = plane + qsizetype(y) * width;
                for (int x = 0; x < width; ++x) {
                    T &v = row[x * info.components + channel];
                    const float value = float(v) + k * (float(v) - blurred[x]);
                    // Adding 0.5 before truncating rounds to nearest. With v 100, blurred 90 and k
                    // 0.5 the value is 105, stored as 105; the clamp comes before the cast because
                    // an out-of-range float has no defined integer conversion.
                    v = T(std::clamp(value + 0.5f, 0.0f, maxValue));
                }
            }
        });
    }
}

} // namespace

void unsharpMask(uchar *pixels, int width, int height, qsizetype bytesPerLine, PixelLayout layout,
                 double radius, double intensity, const BandRunner &runner)
{
    // Written as !(radius > 0) so that a NaN radius is turned away too. The pixels are then left
    // as they are.
    if (!pixels || width <= 0 || height <= 0 || intensity == 0 || !std::isfinite(intensity) || !(radius > 0))
        return;
    const PixelLayoutInfo info = layoutInfo(layout);
    if (info.bytesPerComponent == 1)
        sharpen<quint8>(pixels, width, height, bytesPerLine, info, radius, intensity, runner);
    else
        sharpen<quint16>(pixels, width, height, bytesPerLine, info, radius, intensity, runner);
}

} // namespace ravesk
