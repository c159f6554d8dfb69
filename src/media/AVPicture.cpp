/*
 * Translates FFmpeg's description of a frame into the terms libswscale works with, and opens the
 * decoder of a stream. No state is kept between calls. fullRange() relies on plainLayout()
 * changing only full-range formats, so a format added to that switch also counts as full range
 * from then on.
 */
#include "media/AVPicture.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace ravesk::av {

int swsColourspace(AVColorSpace space, int height)
{
    switch (space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default:
        // Untagged: the convention of the picture's size.
        return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

AVPixelFormat plainLayout(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
    default: return format;
    }
}

bool isYuv(AVPixelFormat format)
{
    // The descriptor is null for a format FFmpeg does not know.
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(format);
    return descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB);
}

bool fullRange(const AVFrame *frame)
{
    // Either sign is enough: a YUVJ420P frame counts as full range even when its color_range is
    // unset.
    return frame->color_range == AVCOL_RANGE_JPEG
        || plainLayout(AVPixelFormat(frame->format)) != AVPixelFormat(frame->format);
}

CodecContextPtr openDecoder(const AVStream *stream, int threads)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        return nullptr;
    // Threading and the packet time base are set before avcodec_open2(), which sets up the decoder
    // from them.
    decoder->thread_count = threads;
    decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return nullptr;
    return decoder;
}

} // namespace ravesk::av
