#pragma once

#include <QLoggingCategory>

#include <optional>

namespace ravesk {

// FFmpeg's own messages ("moov atom not found" while a file is probed, the
// encoders' notes) go to the logging category "ravesk.ffmpeg" instead of
// stderr. What FFmpeg calls an error for one file is told to the user by
// the clip's own error text, so the category's messages are only for a
// developer: off by default, shown with
// QT_LOGGING_RULES="ravesk.ffmpeg.warning=true" (FFmpeg's errors), ".info"
// (its warnings) or ".debug" (its notes).
Q_DECLARE_LOGGING_CATEGORY(ffmpegLog)

namespace FFmpegLog {

// Installs the route, once per process; from any thread.
void install();

// The message type an FFmpeg level (AV_LOG_*) is given; nothing for
// FFmpeg's debugging and tracing, which are never kept.
std::optional<QtMsgType> typeOf(int level);

} // namespace FFmpegLog

} // namespace ravesk
