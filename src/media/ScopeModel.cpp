#include "media/ScopeModel.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace ravesk {

namespace {

constexpr int W = ScopeModel::analysisWidth;
constexpr int H = ScopeModel::analysisHeight;
constexpr int L = ScopeModel::levels;
constexpr int V = ScopeModel::vectorscopeSize;
constexpr int Bins = ScopeModel::histogramBins;

// Rec.709 luma weights and colour-difference scale factors.
constexpr double kr = 0.2126;
constexpr double kg = 0.7152;
constexpr double kb = 0.0722;
constexpr double blueScale = 1.8556;
constexpr double redScale = 1.5748;

// The frame squeezed to the analysis size, as 8-bit RGBA read as it stands:
// no colour conversion, and transparency composed over black, which is what
// drawing the frame into a zero-filled buffer gives.
QImage analysisBuffer(const QImage &frame)
{
    const QImage scaled = frame.size() == QSize(W, H)
                              ? frame
                              : frame.scaled(W, H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return scaled.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Waveform and vectorscope opacity: grows with the logarithm of the count,
// 63 for one sample, opaque from fifteen on.
int logAlpha(quint32 count)
{
    const double opacity = std::min(std::log2(double(count) + 1.0) * 0.25, 1.0);
    return int(opacity * 255.0);
}

// A picture with every byte 0 (fully transparent); null when it cannot be
// allocated, which publishes no picture.
QImage clearPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGBA8888);
    if (!picture.isNull())
        std::memset(picture.bits(), 0, size_t(picture.sizeInBytes()));
    return picture;
}

// Paints every counted cell of a width × height grid in one colour with the
// logarithmic opacity.
QImage densityPicture(const std::vector<quint32> &counts, int width, int height,
                      std::array<uchar, 3> colour)
{
    QImage picture = clearPicture(width, height);
    if (picture.isNull())
        return picture;
    for (int row = 0; row < height; ++row) {
        uchar *line = picture.scanLine(row);
        const quint32 *cells = counts.data() + size_t(row) * size_t(width);
        for (int column = 0; column < width; ++column) {
            if (cells[column] == 0)
                continue;
            uchar *pixel = line + 4 * column;
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
            pixel[3] = uchar(logAlpha(cells[column]));
        }
    }
    return picture;
}

// Three bands of 80 columns, one per channel; each picture column gathers
// three frame columns, whose opacities (60 per sample, at most 255 per
// column) add up to at most 255.
QImage paradePicture(const std::array<std::vector<quint32>, 3> &counts)
{
    QImage picture = clearPicture(W, L);
    if (picture.isNull())
        return picture;
    constexpr int bandWidth = W / 3;
    for (int channel = 0; channel < 3; ++channel) {
        for (int row = 0; row < L; ++row) {
            uchar *line = picture.scanLine(row);
            const quint32 *cells = counts[size_t(channel)].data() + size_t(row) * W;
            for (int x = 0; x < W; ++x) {
                const quint64 n = cells[x];
                if (n == 0)
                    continue;
                uchar *pixel = line + 4 * (bandWidth * channel + x / 3);
                pixel[channel] = 255;
                const quint64 added = std::min<quint64>(60 * n, 255);
                pixel[3] = uchar(std::min<quint64>(pixel[3] + added, 255));
            }
        }
    }
    return picture;
}

} // namespace

ScopeModel::ScopeModel(QObject *parent)
    : QObject(parent)
{
}

void ScopeModel::update(const std::optional<QImage> &frame, double key)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!frame)
        return;
    if (key == m_lastKey)
        return;
    // Taken before anything can stop the analysis, so a frame that cannot be
    // read is not tried again at every tick.
    m_lastKey = key;
    if (frame->width() <= 0 || frame->height() <= 0)
        return;
    const QImage buffer = analysisBuffer(*frame);
    if (buffer.isNull() || buffer.size() != QSize(W, H))
        return;
    analyse(buffer);
}

void ScopeModel::clear()
{
    m_lastKey = -1;
    if (!m_waveform.isNull()) {
        m_waveform = QImage();
        Q_EMIT waveformChanged();
    }
    if (!m_parade.isNull()) {
        m_parade = QImage();
        Q_EMIT paradeChanged();
    }
    if (!m_vectorscope.isNull()) {
        m_vectorscope = QImage();
        Q_EMIT vectorscopeChanged();
    }
    if (std::any_of(m_histogram.cbegin(), m_histogram.cend(), [](const QList<double> &bins) { return !bins.isEmpty(); })) {
        m_histogram = {{}, {}, {}};
        Q_EMIT histogramChanged();
    }
}

void ScopeModel::analyse(const QImage &buffer)
{
    std::vector<quint32> waveCounts(size_t(W) * L, 0);
    std::array<std::vector<quint32>, 3> paradeCounts;
    for (auto &grid : paradeCounts)
        grid.assign(size_t(W) * L, 0);
    std::vector<quint32> vectorCounts(size_t(V) * V, 0);
    std::array<std::array<double, Bins>, 3> bins{};

    // What depends on one channel byte alone: its value, its parade row and
    // its histogram bin.
    std::array<double, 256> value{};
    std::array<int, 256> paradeRow{};
    std::array<int, 256> bin{};
    for (int byte = 0; byte < 256; ++byte) {
        const double v = double(byte) / 255.0;
        value[size_t(byte)] = v;
        paradeRow[size_t(byte)] = (L - 1) - std::min(int((L - 1) * v), L - 1);
        bin[size_t(byte)] = std::min(int((Bins - 1) * v), Bins - 1);
    }

    for (int y = 0; y < H; ++y) {
        const uchar *line = buffer.constScanLine(y);
        for (int x = 0; x < W; ++x) {
            const uchar *pixel = line + 4 * x;
            const double r = value[pixel[0]];
            const double g = value[pixel[1]];
            const double b = value[pixel[2]];
            const double luma = kr * r + kg * g + kb * b;

            const int level = std::min(int((L - 1) * luma), L - 1);
            ++waveCounts[size_t((L - 1) - level) * W + size_t(x)];

            for (int channel = 0; channel < 3; ++channel) {
                const uchar byte = pixel[channel];
                ++paradeCounts[size_t(channel)][size_t(paradeRow[byte]) * W + size_t(x)];
                bins[size_t(channel)][size_t(bin[byte])] += 1.0;
            }

            // int() truncates towards zero, as the clamp below expects.
            const double u = ((b - luma) / blueScale + 0.5) * (V - 1);
            const double w = (0.5 - (r - luma) / redScale) * (V - 1);
            const int column = std::clamp(int(u), 0, V - 1);
            const int row = std::clamp(int(w), 0, V - 1);
            ++vectorCounts[size_t(row) * V + size_t(column)];
        }
    }

    m_waveform = densityPicture(waveCounts, W, L, {191, 255, 114});
    Q_EMIT waveformChanged();
    m_parade = paradePicture(paradeCounts);
    Q_EMIT paradeChanged();
    m_vectorscope = densityPicture(vectorCounts, V, V, {140, 216, 255});
    Q_EMIT vectorscopeChanged();

    constexpr double pixelCount = double(W) * double(H);
    QList<QList<double>> histogram;
    histogram.reserve(3);
    for (const auto &channelBins : bins) {
        QList<double> shares;
        shares.reserve(Bins);
        for (double count : channelBins)
            shares.append(count / pixelCount);
        histogram.append(shares);
    }
    m_histogram = histogram;
    Q_EMIT histogramChanged();
}

} // namespace ravesk
