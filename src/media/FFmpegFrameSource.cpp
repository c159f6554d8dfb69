#include "media/FFmpegFrameSource.h"

#include "media/AVInput.h"
#include "media/AVPicture.h"
#include "media/BandRunner.h"
#include "media/PictureMemory.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <mutex>
#include <vector>

namespace ravesk {

namespace {

// Each read gets this long before FFmpeg is told to give up: a clip on a
// disk that stopped answering ends with an error instead of a hung player.
constexpr std::chrono::milliseconds readBudget{10000};

QString unreadable() { return QStringLiteral("le fichier est illisible ou endommagé."); }

} // namespace

// Turns decoded frames into RGB pictures of a given size, keeping its
// scalers from one frame to the next. One frame at a time: a converter shared
// by two threads makes them take turns. The conversion to RGB of a frame
// whose chroma has every line (4:2:2, 4:4:4) is cut in horizontal bands
// converted side by side, each by its own scaler: the bands meet exactly, as
// no line of one needs a line of another.
class PictureConverter
{
public:
    explicit PictureConverter(int threads) : m_runner(threads), m_scalers(size_t(std::max(threads, 1))) {}

    // Null when the frame cannot be converted.
    QImage convert(const AVFrame *frame, QSize size);

private:
    std::mutex m_mutex;
    BandRunner m_runner;
    av::SwsContextPtr m_resizer;
    av::FramePtr m_resized;
    std::vector<av::SwsContextPtr> m_scalers; // one a band
};

FFmpegFrameSource::~FFmpegFrameSource() = default;

std::unique_ptr<FFmpegFrameSource> FFmpegFrameSource::open(const QString &path, int threads)
{
    std::unique_ptr<FFmpegFrameSource> source(new FFmpegFrameSource());
    source->m_path = path;
    source->m_threads = std::max(threads, 1);
    source->m_converter = std::make_shared<PictureConverter>(source->m_threads);
    if (!source->attach())
        return nullptr;
    AVFormatContext *context = source->m_input->context();
    AVStream *stream = context->streams[source->m_stream];
    source->m_timeBase = stream->time_base;

    FrameSourceInfo &info = source->m_info;
    const AVRational rate = av_guess_frame_rate(context, stream, nullptr);
    info.fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25.0;
    const AVCodecDescriptor *descriptor = avcodec_descriptor_get(stream->codecpar->codec_id);
    info.intraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
    info.hasAudio = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;

    // The first frame fixes where frame 0 lies on the stream's clock.
    if (!source->decodeNext())
        return nullptr;
    source->m_firstPts = source->m_lastPts;
    source->m_position = 0;

    double seconds = 0;
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
        seconds = stream->duration * av_q2d(stream->time_base);
    else if (context->duration > 0)
        seconds = double(context->duration) / AV_TIME_BASE;
    info.frameCount = stream->nb_frames > 0 ? stream->nb_frames : std::max<qint64>(1, std::llround(seconds * info.fps));
    info.duration = info.frameCount / info.fps;

    const AVFrame *frame = source->m_frame.get();
    AVRational aspect = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : stream->sample_aspect_ratio;
    double width = frame->width;
    if (aspect.num > 0 && aspect.den > 0)
        width *= av_q2d(aspect);
    info.size = QSize(std::max(1, int(std::lround(width))), frame->height);
    return source;
}

bool FFmpegFrameSource::attach()
{
    m_input = AVInput::open(m_path);
    if (!m_input)
        return false;
    AVFormatContext *context = m_input->context();
    m_stream = m_input->firstVideoStream();
    if (m_stream < 0)
        return false;
    m_decoder = av::openDecoder(context->streams[m_stream], m_threads);
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_decoder || !m_frame || !m_packet)
        return false;
    // Only this stream is read: the others' packets are not even demuxed.
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (int(i) != m_stream)
            context->streams[i]->discard = AVDISCARD_ALL;
    m_position = -1;
    m_draining = false;
    m_lastPts = AV_NOPTS_VALUE;
    m_broken = false;
    return true;
}

bool FFmpegFrameSource::reopen()
{
    if (attach())
        return true;
    m_broken = true;
    m_error = unreadable();
    return false;
}

void FFmpegFrameSource::fail()
{
    m_error = unreadable();
    m_broken = true;
    m_position = -1;
}

double FFmpegFrameSource::startSeconds() const
{
    return m_firstPts * av_q2d(m_timeBase);
}

qint64 FFmpegFrameSource::indexOf(int64_t pts) const
{
    return std::llround((pts - m_firstPts) * av_q2d(m_timeBase) * m_info.fps);
}

int64_t FFmpegFrameSource::ptsOf(qint64 index) const
{
    return m_firstPts + int64_t(std::floor(index / (m_info.fps * av_q2d(m_timeBase))));
}

bool FFmpegFrameSource::decodeNext()
{
    AVCodecContext *decoder = m_decoder.get();
    AVFrame *frame = m_frame.get();
    AVPacket *packet = m_packet.get();
    for (;;) {
        const int received = avcodec_receive_frame(decoder, frame);
        if (received == 0) {
            int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            if (pts == AV_NOPTS_VALUE)
                pts = m_lastPts == AV_NOPTS_VALUE ? 0 : ptsOf(indexOf(m_lastPts) + 1);
            m_lastPts = pts;
            m_position = indexOf(pts);
            return true;
        }
        if (received == AVERROR_EOF) {
            m_endIndex = std::max(m_endIndex, m_position);
            m_position = -1;
            return false;
        }
        if (received != AVERROR(EAGAIN)) {
            fail();
            m_position = -1;
            return false;
        }
        if (m_draining) { // the decoder wants more, and there is none
            m_endIndex = std::max(m_endIndex, m_position);
            m_position = -1;
            return false;
        }
        // The budget is for one read: a disk that stops answering ends the
        // request, a long decode on a busy machine does not.
        m_input->deadline().restart(readBudget);
        const int read = av_read_frame(m_input->context(), packet);
        if (read == AVERROR_EOF || (read < 0 && avio_feof(m_input->context()->pb))) {
            avcodec_send_packet(decoder, nullptr);
            m_draining = true;
            continue;
        }
        if (read < 0) {
            fail();
            m_position = -1;
            return false;
        }
        if (packet->stream_index != m_stream) {
            av_packet_unref(packet);
            continue;
        }
        const int sent = avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        // A damaged packet is passed over; the clip goes on.
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
            fail();
            m_position = -1;
            return false;
        }
    }
}

bool FFmpegFrameSource::seekBefore(qint64 index, int attempt)
{
    // Each new attempt starts further back, for containers whose index points
    // past the key frame a frame needs.
    const int64_t back = attempt == 0 ? 0 : int64_t((2 << attempt) / av_q2d(m_timeBase));
    int64_t target = ptsOf(index) - back;
    AVFormatContext *context = m_input->context();
    int sought = -1;
    if (target <= m_firstPts) {
        target = m_firstPts;
        sought = avformat_seek_file(context, m_stream, INT64_MIN, target, target, 0);
        if (sought < 0)
            sought = av_seek_frame(context, m_stream, 0, AVSEEK_FLAG_BYTE);
    } else {
        sought = av_seek_frame(context, m_stream, target, AVSEEK_FLAG_BACKWARD);
        if (sought < 0)
            sought = avformat_seek_file(context, m_stream, INT64_MIN, target, target, 0);
    }
    if (sought < 0) {
        fail();
        return false;
    }
    avcodec_flush_buffers(m_decoder.get());
    m_position = -1;
    m_draining = false;
    m_lastPts = AV_NOPTS_VALUE;
    return true;
}

bool FFmpegFrameSource::reach(qint64 index, QSize bound, qint64 keepFrom, const Passed &passed)
{
    m_error.clear();
    if (index < 0 || (m_endIndex >= 0 && index > m_endIndex))
        return false;
    // After a failed read the demuxer may stay in error: the file is opened
    // afresh, so a passing fault (a disk slow to answer) does not end the clip.
    if (m_broken && !reopen())
        return false;
    m_input->deadline().restart(readBudget);

    if (index == m_position)
        return true;
    // Decoding on is cheaper than seeking while the frame is near ahead; a
    // clip of key frames only is cheaper to seek.
    const qint64 reach = m_info.intraOnly ? 2 : std::max<qint64>(48, qint64(2 * m_info.fps));
    const bool ahead = m_position >= 0 && index > m_position && index - m_position <= reach;
    int attempt = 0;
    bool justSought = false;
    if (!ahead) {
        if (!seekBefore(index, attempt))
            return false;
        justSought = true;
    }
    for (;;) {
        if (!decodeNext())
            return false;
        if (m_position < index) {
            justSought = false;
            if (passed && keepFrom >= 0 && m_position >= keepFrom)
                passed(m_position, m_converter->convert(m_frame.get(), displaySize(bound)));
            continue;
        }
        if (m_position > index && justSought && attempt < 4) {
            // The seek landed after the frame: start again further back.
            if (!seekBefore(index, ++attempt))
                return false;
            continue;
        }
        // The frame itself, or the next one when the clip has no frame at
        // that time.
        return true;
    }
}

QImage FFmpegFrameSource::frame(qint64 index, QSize bound, qint64 keepFrom, const Passed &passed)
{
    if (!reach(index, bound, keepFrom, passed))
        return {};
    QImage picture = m_converter->convert(m_frame.get(), displaySize(bound));
    if (picture.isNull())
        m_error = unreadable();
    return picture;
}

FrameSource::Picture FFmpegFrameSource::decode(qint64 index, QSize bound)
{
    if (!reach(index, bound, -1, {}))
        return {};
    // The decoder's buffers are counted references: the job keeps this
    // frame's while the decoder fills new ones.
    std::shared_ptr<AVFrame> frame(av_frame_clone(m_frame.get()), [](AVFrame *f) { av_frame_free(&f); });
    if (!frame) {
        m_error = unreadable();
        return {};
    }
    return [frame, converter = m_converter, size = displaySize(bound)] { return converter->convert(frame.get(), size); };
}

QSize FFmpegFrameSource::displaySize(QSize bound) const
{
    QSize size = m_info.size;
    if (size.width() > bound.width() || size.height() > bound.height())
        size = size.scaled(bound, Qt::KeepAspectRatio);
    return size.expandedTo(QSize(1, 1));
}

QImage PictureConverter::convert(const AVFrame *frame, QSize size)
{
    if (frame->width <= 0 || frame->height <= 0)
        return {};
    std::lock_guard lock(m_mutex);
    const AVPixelFormat format = av::plainLayout(AVPixelFormat(frame->format));
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(format);
    const bool yuv = av::isYuv(format) && descriptor->nb_components >= 3; // with chroma: not grey
    // A YUV frame of another size is scaled first in its own layout (cheap,
    // and a flat field stays flat), then converted to RGB at the display
    // size: the careful conversion below costs by the pixel it reads, and a
    // UHD frame has four times those of the picture shown.
    const AVFrame *source = frame;
    if (yuv && QSize(frame->width, frame->height) != size) {
        SwsContext *resizer = sws_getCachedContext(m_resizer.release(), frame->width, frame->height, format,
                                                   size.width(), size.height(), format,
                                                   SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        m_resizer.reset(resizer);
        if (!m_resized)
            m_resized.reset(av_frame_alloc());
        AVFrame *resized = m_resized.get();
        if (!resizer || !resized)
            return {};
        if (resized->width != size.width() || resized->height != size.height() || resized->format != format) {
            av_frame_unref(resized);
            resized->width = size.width();
            resized->height = size.height();
            resized->format = format;
            if (av_frame_get_buffer(resized, 0) < 0)
                return {};
        }
        if (sws_scale(resizer, frame->data, frame->linesize, 0, frame->height, resized->data, resized->linesize) <= 0)
            return {};
        resized->colorspace = frame->colorspace;
        resized->color_range = frame->color_range;
        source = resized;
    }

    // Careful rounding and full chroma interpolation: without them a flat
    // grey of 128 reaches the screen as 126 once scaled, and a grading
    // picture must show the levels the clip holds.
    constexpr int flags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
    QImage picture = pictureImage(size, QImage::Format_RGB32);
    if (picture.isNull())
        return {};
    // Bands only where every line of the picture has its own chroma and
    // the picture is converted at its size.
    const bool whole = !yuv || descriptor->log2_chroma_h != 0 || (descriptor->flags & AV_PIX_FMT_FLAG_BITSTREAM)
                       || QSize(source->width, source->height) != size;
    const int bands = whole ? 1 : std::clamp(size.height() / 64, 1, int(m_scalers.size()));
    // The matrix is the original frame's: the resized one has the same
    // values, and the untagged convention goes by the clip's own height.
    const int *coefficients = sws_getCoefficients(av::swsColourspace(frame->colorspace, frame->height));
    const int range = av::fullRange(frame) ? 1 : 0;
    uchar *const bits = picture.bits(); // once, before the bands share the picture
    const qsizetype bytesPerLine = picture.bytesPerLine();
    std::atomic<bool> failed{false};
    auto convertBand = [&](int band) {
        const int y0 = size.height() * band / bands;
        const int y1 = size.height() * (band + 1) / bands;
        const int srcY0 = whole ? 0 : y0;
        const int srcH = whole ? source->height : y1 - y0;
        SwsContext *scaler = sws_getCachedContext(m_scalers[size_t(band)].release(), source->width, srcH, format,
                                                  size.width(), y1 - y0, AV_PIX_FMT_BGRA, flags, nullptr, nullptr,
                                                  nullptr);
        m_scalers[size_t(band)].reset(scaler);
        if (!scaler) {
            failed = true;
            return;
        }
        sws_setColorspaceDetails(scaler, coefficients, range, coefficients, 1, 0, 1 << 16, 1 << 16);
        const uint8_t *planes[4] = {};
        for (int p = 0; p < 4 && source->data[p]; ++p)
            planes[p] = source->data[p] + qsizetype(srcY0) * source->linesize[p];
        uint8_t *target[4] = {bits + qsizetype(y0) * bytesPerLine, nullptr, nullptr, nullptr};
        int strides[4] = {int(bytesPerLine), 0, 0, 0};
        if (sws_scale(scaler, planes, source->linesize, 0, srcH, target, strides) <= 0)
            failed = true;
    };
    if (bands == 1) {
        convertBand(0);
    } else {
        m_runner.run(bands, [&](int begin, int end) {
            for (int band = begin; band < end; ++band)
                convertBand(band);
        });
    }
    if (failed)
        return {};
    return picture;
}

} // namespace ravesk
