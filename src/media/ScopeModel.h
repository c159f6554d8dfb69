#pragma once

#include <QImage>
#include <QList>
#include <QObject>

#include <optional>

namespace ravesk {

// The video scopes of one frame: a luma waveform, an RGB parade, a
// vectorscope and an RGB histogram, all computed in one pass over a
// 240 × 135 reduction of the frame with the Rec.709 weights.
//
// The scopes panel owns one model and feeds it the player's current frame on
// its refresh timer: `update(player.currentFrame(), key)`, the key being the
// wall-clock time in seconds while the player plays and the player's position
// in seconds while it is paused, so that a paused player is analysed again
// only when its position moves. The pictures always show the last analysed
// frame; a tick without a frame keeps them.
//
// Pictures are RGBA8888 with straight alpha, row 0 at the top, rows packed
// (4 bytes per pixel); a cell no sample reached is fully transparent. A null
// picture means none (nothing analysed yet). Main thread only.
class ScopeModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QImage waveform READ waveform NOTIFY waveformChanged)
    Q_PROPERTY(QImage parade READ parade NOTIFY paradeChanged)
    Q_PROPERTY(QImage vectorscope READ vectorscope NOTIFY vectorscopeChanged)
    Q_PROPERTY(QList<QList<double>> histogram READ histogram NOTIFY histogramChanged)

public:
    // The size every frame is squeezed to before it is read, whatever its
    // aspect ratio.
    static constexpr int analysisWidth = 240;
    static constexpr int analysisHeight = 135;
    // Waveform and parade: 240 columns × 128 levels; the vectorscope is
    // 128 × 128; the histogram has 64 bins per channel.
    static constexpr int levels = 128;
    static constexpr int vectorscopeSize = 128;
    static constexpr int histogramBins = 64;

    explicit ScopeModel(QObject *parent = nullptr);

    // Analyses `frame` when there is one and `key` differs from the key of
    // the last analysed frame. No frame changes nothing, not even the key; a
    // frame of empty size takes the key but leaves the pictures as they are.
    // The frame's bytes are read as they stand: no colour management, its
    // colour space tag is ignored; a frame with transparency is read as if
    // drawn over black.
    void update(const std::optional<QImage> &frame, double key);
    // Drops the pictures (a clip that cannot be shown has no scopes) and the
    // key, so the next frame is analysed whatever its key.
    void clear();

    // 240 × 128: white at the top row, black at the bottom one.
    const QImage &waveform() const { return m_waveform; }
    // 240 × 128 in three bands of 80 columns (red, green, blue), each band
    // the frame's 240 columns three by three.
    const QImage &parade() const { return m_parade; }
    // 128 × 128: blue differences to the right, red differences upwards; a
    // neutral pixel lands on column 63, row 63.
    const QImage &vectorscope() const { return m_vectorscope; }
    // Red, green and blue, 64 bins each: the share of the analysed pixels in
    // that bin. Three empty lists until the first analysis.
    const QList<QList<double>> &histogram() const { return m_histogram; }

Q_SIGNALS:
    void waveformChanged();
    void paradeChanged();
    void vectorscopeChanged();
    void histogramChanged();

private:
    void analyse(const QImage &buffer);

    double m_lastKey = -1;
    QImage m_waveform;
    QImage m_parade;
    QImage m_vectorscope;
    QList<QList<double>> m_histogram{{}, {}, {}};
};

} // namespace ravesk
