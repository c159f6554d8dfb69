#pragma once

#include <QLoggingCategory>
#include <QString>

namespace ravesk {

// Messages Qt prints without a category, given one of the application's so
// that the logging rules decide whether they show: the audio back-end's
// ("PulseAudioService: pa_context_connect() failed" where no sound server
// runs) and the platform's notices about calls it does not carry out
// ("This plugin does not support raise()"). Both are off by default; a
// developer shows them with QT_LOGGING_RULES="ravesk.qt.audio.warning=true"
// or "ravesk.qt.platform.warning=true".
Q_DECLARE_LOGGING_CATEGORY(qtAudioLog)
Q_DECLARE_LOGGING_CATEGORY(qtPlatformLog)

// What the application prints on stderr (which a desktop session keeps in
// the user's system journal): its own warnings and Qt's, not the notes of
// the libraries under it about a missing sound server or a file being
// probed.
namespace LogRouting {

// The rules the application starts with: Qt Multimedia's own categories
// keep their warnings to themselves. QT_LOGGING_RULES still overrides them.
QString defaultRules();

// The category an uncategorized message of Qt is moved to, or nothing for a
// message that keeps its own.
const QLoggingCategory *categoryOf(const char *category, const QString &message);

// Sets the rules, puts a message handler in front of the one in place and
// routes FFmpeg's messages (FFmpegLog); once per process, before the
// application object so that its own messages are routed too.
void install();

} // namespace LogRouting

} // namespace ravesk
