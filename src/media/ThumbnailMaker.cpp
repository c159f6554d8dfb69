#include "media/ThumbnailMaker.h"

#include "media/AVInput.h"
#include "media/AVPicture.h"
#include "media/ThumbnailFile.h"
#include "model/AppPaths.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>

namespace ravesk::ThumbnailMaker {

namespace {

// Seeks the video stream to the key frame at or before `seconds`.
bool seekTo(AVFormatContext *context, const AVStream *stream, double seconds)
{
    int64_t target = av_rescale_q(int64_t(std::llround(seconds * AV_TIME_BASE)), AV_TIME_BASE_Q,
                                  stream->time_base);
    if (stream->start_time != AV_NOPTS_VALUE)
        target += stream->start_time;
    return av_seek_frame(context, stream->index, target, AVSEEK_FLAG_BACKWARD) >= 0;
}

// The first frame the decoder gives from the current position.
av::FramePtr decodeNext(AVFormatContext *context, AVCodecContext *decoder, int streamIndex)
{
    av::PacketPtr packet(av_packet_alloc());
    av::FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return nullptr;
    bool draining = false;
    for (;;) {
        const int received = avcodec_receive_frame(decoder, frame.get());
        if (received >= 0)
            return frame;
        if (received != AVERROR(EAGAIN) || draining)
            return nullptr;
        const int read = av_read_frame(context, packet.get());
        if (read < 0) {
            if (read == AVERROR_EXIT)
                return nullptr; // the deadline has passed
            draining = true;
            avcodec_send_packet(decoder, nullptr);
            continue;
        }
        if (packet->stream_index == streamIndex) {
            const int sent = avcodec_send_packet(decoder, packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(packet.get());
                return nullptr;
            }
        }
        av_packet_unref(packet.get());
    }
}

// Scales and converts a decoded frame to 8-bit RGB at `size`, with the
// stream's own YUV matrix and range.
QImage convert(const AVFrame *frame, QSize size)
{
    const AVPixelFormat format = av::plainLayout(AVPixelFormat(frame->format));
    av::SwsContextPtr scaler(sws_getContext(frame->width, frame->height, format, size.width(),
                                            size.height(), AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                                            nullptr, nullptr));
    if (!scaler)
        return {};

    if (av::isYuv(format)) {
        const int *source = sws_getCoefficients(av::swsColourspace(frame->colorspace, frame->height));
        const int *target = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(scaler.get(), source, av::fullRange(frame) ? 1 : 0, target, 1, 0,
                                 1 << 16, 1 << 16);
    }

    QImage image(size, QImage::Format_RGB32); // B, G, R, A in memory: FFmpeg's BGRA
    if (image.isNull())
        return {};
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides)
        <= 0)
        return {};
    return image;
}

} // namespace

double requestedTime(std::optional<double> duration)
{
    if (!duration || std::isnan(*duration))
        return 0;
    return std::min(std::max(*duration * 0.25, 0.0), 2.0);
}

QSize fittedSize(QSize size, QSize bound)
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    if (size.width() <= bound.width() && size.height() <= bound.height())
        return size;
    const double scale = std::min(double(bound.width()) / size.width(),
                                  double(bound.height()) / size.height());
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

QTransform orientation(const qint32 matrix[9])
{
    // FFmpeg maps a picture point (x, y) to (a x + c y, b x + d y), y down.
    double a = matrix[0] / 65536.0, b = matrix[1] / 65536.0;
    double c = matrix[3] / 65536.0, d = matrix[4] / 65536.0;
    const double scaleX = std::hypot(a, b), scaleY = std::hypot(c, d);
    if (scaleX == 0 || scaleY == 0)
        return {};
    a /= scaleX, b /= scaleX, c /= scaleY, d /= scaleY;
    // Quarter turns and mirrors are exact: no resampling of the picture.
    const auto snap = [](double v) {
        const double r = std::round(v);
        return std::abs(v - r) < 1e-3 ? r : v;
    };
    return QTransform(snap(a), snap(b), snap(c), snap(d), 0, 0);
}

QImage picture(AVInput &input, std::optional<double> duration, QSize bound)
{
    AVFormatContext *context = input.context();
    const int streamIndex = input.firstVideoStream();
    if (streamIndex < 0)
        return {};
    const AVStream *stream = context->streams[streamIndex];
    // Only the video stream is read: the demuxer skips the others' data.
    for (unsigned i = 0; i < context->nb_streams; ++i)
        context->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    // One frame of one clip at a time, often while cards are being copied:
    // a single decoding thread, none started and stopped for every clip.
    av::CodecContextPtr decoder = av::openDecoder(stream, 1);
    if (!decoder)
        return {};

    // Any frame near the requested time will do: the key frame at or before
    // it is the cheapest. Past the end, or when seeking is refused, the
    // clip's first frame.
    const double time = requestedTime(duration);
    av::FramePtr frame;
    if (seekTo(context, stream, time))
        frame = decodeNext(context, decoder.get(), streamIndex);
    if (!frame && !input.deadline().expired()) {
        avcodec_flush_buffers(decoder.get());
        seekTo(context, stream, 0);
        frame = decodeNext(context, decoder.get(), streamIndex);
    }
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return {};

    // Display size: the pixel aspect ratio, then the display matrix.
    AVRational aspect = frame->sample_aspect_ratio;
    if (aspect.num <= 0 || aspect.den <= 0)
        aspect = stream->sample_aspect_ratio;
    double displayWidth = frame->width;
    if (aspect.num > 0 && aspect.den > 0)
        displayWidth = frame->width * double(aspect.num) / aspect.den;
    const QSizeF display(displayWidth, frame->height);

    QTransform turn;
    if (const auto *matrix = reinterpret_cast<const qint32 *>(
            av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)))
        turn = orientation(matrix);
    const bool quarterTurn = std::abs(turn.m11()) < 0.5 && std::abs(turn.m22()) < 0.5;
    const QSizeF upright = turn.mapRect(QRectF(QPointF(), display)).size();
    const QSize target = fittedSize(upright.toSize().expandedTo(QSize(1, 1)), bound);
    if (target.isEmpty())
        return {};

    const auto isUnit = [](double v) { return v == 0 || v == 1 || v == -1; };
    const bool exact = isUnit(turn.m11()) && isUnit(turn.m12()) && isUnit(turn.m21())
        && isUnit(turn.m22());
    QSize scaled = quarterTurn ? target.transposed() : target;
    if (!exact) {
        // An oblique turn: scale the picture, the turn grows its bounds.
        const double factor = double(target.width()) / upright.width();
        scaled = QSize(std::max(1, int(std::lround(display.width() * factor))),
                       std::max(1, int(std::lround(display.height() * factor))));
    }

    QImage image = convert(frame.get(), scaled);
    if (image.isNull() || turn.isIdentity())
        return image;
    return image.transformed(turn, Qt::SmoothTransformation);
}

std::optional<QString> make(const QString &path, const QUuid &clipID,
                            std::optional<double> duration)
{
    return make(path, clipID, duration, AppPaths::thumbnails());
}

std::optional<QString> make(const QString &path, const QUuid &clipID,
                            std::optional<double> duration, const QString &folder)
{
    const std::unique_ptr<AVInput> input = AVInput::open(path);
    if (!input)
        return std::nullopt;
    return make(*input, clipID, duration, folder);
}

std::optional<QString> make(AVInput &input, const QUuid &clipID, std::optional<double> duration,
                            const QString &folder)
{
    const QImage image = picture(input, duration);
    if (image.isNull())
        return std::nullopt;
    return ThumbnailFile::write(image, clipID, folder);
}

} // namespace ravesk::ThumbnailMaker
