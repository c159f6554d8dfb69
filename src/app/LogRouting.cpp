/*
 * Filters log output by moving certain uncategorized Qt messages into the application's own
 * categories. install() sets the rules and puts route() in front of the earlier handler, kept in
 * g_next. route() asks categoryOf() for a new home, drops the message if that category is off, and
 * otherwise passes it on.
 */
#include "app/LogRouting.h"

#include "media/FFmpegLog.h"

#include <cstring>
#include <mutex>

namespace ravesk {

// The threshold leaves debug, info and warning messages off unless a rule enables them.
Q_LOGGING_CATEGORY(qtAudioLog, "ravesk.qt.audio", QtCriticalMsg)
Q_LOGGING_CATEGORY(qtPlatformLog, "ravesk.qt.platform", QtCriticalMsg)

namespace {

QtMessageHandler g_next = nullptr;

void route(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (const QLoggingCategory *home = LogRouting::categoryOf(context.category, message)) {
        // Qt checked the message against its original category only, so the new one is checked
        // here.
        if (!home->isEnabled(type))
            return;
        const QMessageLogContext moved(context.file, context.line, context.function, home->categoryName());
        g_next(type, moved, message);
        return;
    }
    g_next(type, context, message);
}

} // namespace

namespace LogRouting {

QString defaultRules()
{
    return QStringLiteral("qt.multimedia.*.warning=false");
}

const QLoggingCategory *categoryOf(const char *category, const QString &message)
{
    // A null category counts as uncategorized, like "default".
    if (category && std::strcmp(category, "default") != 0)
        return nullptr;
    if (message.startsWith(QLatin1String("PulseAudioService: ")))
        return &qtAudioLog();
    if (message.startsWith(QLatin1String("This plugin does not support ")))
        return &qtPlatformLog();
    return nullptr;
}

void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QLoggingCategory::setFilterRules(defaultRules());
        // Qt hands back its default handler when none was installed.
        g_next = qInstallMessageHandler(route);
        FFmpegLog::install();
    });
}

} // namespace LogRouting

} // namespace ravesk
