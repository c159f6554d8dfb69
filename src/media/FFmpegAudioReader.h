#pragma once

#include "media/AVGuards.h"

#include <QByteArray>
#include <QString>

#include <memory>

struct SwrContext;

namespace ravesk {

class AVInput;

// The sound of a clip, decoded for playback: signed 16-bit samples,
// interleaved, at the clip's own rate, in mono or stereo (more channels are
// mixed down to two). Times are on the picture's clock: 0 is the clip's first
// frame. Used from one thread at a time.
class FFmpegAudioReader
{
public:
    // Null when the file has no sound FFmpeg decodes. `pictureStart`: the
    // first frame's time on the stream clock (FFmpegFrameSource::startSeconds()).
    static std::unique_ptr<FFmpegAudioReader> open(const QString &path, double pictureStart);
    ~FFmpegAudioReader();

    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    int bytesPerSecond() const { return m_rate * m_channels * 2; }

    // The next samples from `seconds` on.
    bool seek(double seconds);
    // The next decoded samples; empty at the end of the sound or on an error.
    QByteArray read();

private:
    FFmpegAudioReader() = default;

    std::unique_ptr<AVInput> m_input;
    int m_stream = -1;
    av::CodecContextPtr m_decoder;
    av::FramePtr m_frame;
    av::PacketPtr m_packet;
    struct SwrDeleter
    {
        void operator()(SwrContext *context) const;
    };
    std::unique_ptr<SwrContext, SwrDeleter> m_resampler;
    int m_rate = 48000;
    int m_channels = 2;
    double m_pictureStart = 0;
    double m_from = -1; // after a seek: samples before this time are dropped
    bool m_draining = false;
};

} // namespace ravesk
