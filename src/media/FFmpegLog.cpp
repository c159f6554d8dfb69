/*
 * Turns FFmpeg's log callbacks into messages of a Qt logging category. Each call is mapped to a Qt
 * level and dropped early if that level is off; otherwise its text joins the calling thread's
 * pending line. When a newline ends the line, it goes out once, at the most serious level among
 * its parts.
 */
#include "media/FFmpegLog.h"

#include <QByteArray>

#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace ravesk {

Q_LOGGING_CATEGORY(ffmpegLog, "ravesk.ffmpeg", QtCriticalMsg)

namespace {

// FFmpeg may hand one line in several calls; each thread gathers its own.
struct PendingLine
{
    QByteArray text;
    int prefix = 1;
    std::optional<QtMsgType> type;
};
thread_local PendingLine t_line;

// Debug < info < warning < critical.
int severity(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 0;
    case QtInfoMsg:
        return 1;
    case QtWarningMsg:
        return 2;
    default:
        return 3;
    }
}

void emitLine(QtMsgType type, const QByteArray &text)
{
    switch (type) {
    case QtDebugMsg:
        qCDebug(ffmpegLog, "%s", text.constData());
        break;
    case QtInfoMsg:
        qCInfo(ffmpegLog, "%s", text.constData());
        break;
    case QtWarningMsg:
        qCWarning(ffmpegLog, "%s", text.constData());
        break;
    default:
        qCCritical(ffmpegLog, "%s", text.constData());
        break;
    }
}

void callback(void *object, int level, const char *format, va_list arguments)
{
    const std::optional<QtMsgType> type = FFmpegLog::typeOf(level);
    // A message nobody asked for costs no formatting.
    if (!type || !ffmpegLog().isEnabled(*type))
        return;
    char part[1024];
    // The prefix flag lives in the thread's state because FFmpeg both reads and updates it: it
    // tells the next call whether it starts a new line or continues this one.
    av_log_format_line2(object, level, format, arguments, part, int(sizeof part), &t_line.prefix);
    PendingLine &line = t_line;
    // The most serious level of the line's parts is the line's.
    if (!line.type || severity(*type) > severity(*line.type))
        line.type = type;
    line.text += part;
    if (!line.text.endsWith('\n'))
        return;
    const QByteArray text = line.text.trimmed();
    const QtMsgType lineType = *line.type;
    line.text.clear();
    line.type.reset();
    if (!text.isEmpty())
        emitLine(lineType, text);
}

} // namespace

namespace FFmpegLog {

void install()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(callback); });
}

std::optional<QtMsgType> typeOf(int level)
{
    // Lower AV_LOG values are more serious, so the tests run upward and the first match wins.
    // AV_LOG_INFO has no test of its own and falls through to debug.
    if (level <= AV_LOG_FATAL)
        return QtCriticalMsg;
    if (level <= AV_LOG_ERROR)
        return QtWarningMsg;
    if (level <= AV_LOG_WARNING)
        return QtInfoMsg;
    if (level <= AV_LOG_VERBOSE)
        return QtDebugMsg;
    return std::nullopt;
}

} // namespace FFmpegLog

} // namespace ravesk
