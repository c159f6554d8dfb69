#pragma once

#include "media/AVGuards.h"

namespace ravesk::av {

// What the picture readers and writers share about FFmpeg's decoded frames:
// opening a stream's decoder and telling the scaler which YUV matrix and
// range the frames are coded with.

// The scaler's name of a stream's YUV matrix; an untagged stream takes the
// convention of its picture size (BT.709 from 720 lines up, else BT.601).
int swsColourspace(AVColorSpace space, int height);

// FFmpeg's "J" formats are the plain YUV layouts in full range; the scaler
// wants the plain layout and the range told apart.
AVPixelFormat plainLayout(AVPixelFormat format);

// Whether frames of `format` are coded as luma (grey included) and chroma
// with a YUV matrix and range, rather than as RGB; false for an unknown one.
bool isYuv(AVPixelFormat format);

// The frame's values use the full range (0-255) rather than the video range.
bool fullRange(const AVFrame *frame);

// The decoder of a stream, opened; null when FFmpeg has none for it.
// `threads`: decoding threads, 0 letting FFmpeg choose.
CodecContextPtr openDecoder(const AVStream *stream, int threads);

} // namespace ravesk::av
