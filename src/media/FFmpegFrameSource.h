#pragma once

#include "media/AVGuards.h"
#include "media/FrameSource.h"

#include <memory>

namespace ravesk {

class AVInput;
class PictureConverter;

// The frames of a clip FFmpeg reads. A frame's index is its place in
// presentation order from the first decoded frame, the numbering the ffmpeg
// tool uses too. Exact in both directions: a frame that is not next in line
// is reached by seeking to the key frame before it and decoding forward,
// converting only the frames asked for.
class FFmpegFrameSource final : public FrameSource
{
public:
    // Null when the file is no clip FFmpeg can decode pictures from.
    static std::unique_ptr<FFmpegFrameSource> open(const QString &path, int threads);
    ~FFmpegFrameSource() override;

    FrameSourceInfo info() const override { return m_info; }
    QImage frame(qint64 index, QSize bound, qint64 keepFrom = -1, const Passed &passed = {}) override;
    Picture decode(qint64 index, QSize bound) override;
    qint64 endIndex() const override { return m_endIndex; }
    QString error() const override { return m_error; }

    // Seconds of the first frame on the stream's clock: where the clip's
    // sound lines up with frame 0.
    double startSeconds() const;

private:
    FFmpegFrameSource() = default;

    // Decodes the next frame into m_frame; false at the end or on an error
    // (m_error tells which).
    bool decodeNext();
    // Opens the file and its picture decoder (again, after a failure).
    bool attach();
    bool reopen();
    // A read or decode failed: the message is kept, the file opened afresh
    // for the next request.
    void fail();
    bool seekBefore(qint64 index, int attempt);
    // Leaves frame `index` (or the next one when the clip has none at that
    // time) in m_frame; false when it cannot be decoded or lies past the end.
    bool reach(qint64 index, QSize bound, qint64 keepFrom, const Passed &passed);
    QSize displaySize(QSize bound) const;
    qint64 indexOf(int64_t pts) const;
    int64_t ptsOf(qint64 index) const;

    QString m_path;
    int m_threads = 1;
    bool m_broken = false;
    std::unique_ptr<AVInput> m_input;
    int m_stream = -1;
    av::CodecContextPtr m_decoder;
    av::FramePtr m_frame;
    av::PacketPtr m_packet;
    // Shared with the jobs decode() hands out: its scalers, made for the
    // stills, are ready when playing starts.
    std::shared_ptr<PictureConverter> m_converter;
    FrameSourceInfo m_info;
    AVRational m_timeBase{1, 1};
    int64_t m_firstPts = 0;
    qint64 m_position = -1; // index of the frame in m_frame, -1 when none
    qint64 m_lastPts = AV_NOPTS_VALUE;
    bool m_draining = false; // the demuxer is done, the decoder is being emptied
    qint64 m_endIndex = -1;
    QString m_error;
};

} // namespace ravesk
