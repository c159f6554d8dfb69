/*
 * Gives each FFmpeg type a unique_ptr that calls the matching release function.
 */
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace ravesk::av {

// Owners of FFmpeg objects, so every early return releases what was opened.

template <typename T, void (*release)(T **)>
struct Releaser
{
    // These release functions take the pointer's address and set it to null. Here that is only the
    // local parameter; unique_ptr does not call this for a null pointer.
    void operator()(T *object) const { release(&object); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, Releaser<AVFormatContext, avformat_close_input>>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, Releaser<AVCodecContext, avcodec_free_context>>;
using FramePtr = std::unique_ptr<AVFrame, Releaser<AVFrame, av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, Releaser<AVPacket, av_packet_free>>;

// sws_freeContext takes a plain pointer, so it does not fit the template above.
struct SwsContextReleaser
{
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextReleaser>;

} // namespace ravesk::av
