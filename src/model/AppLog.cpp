#include "model/AppLog.h"

#include "model/AppPaths.h"
#include "model/ToastCenter.h"
#include "platform/Clock.h"

#include <QFile>

namespace ravesk {

AppLog::AppLog(QObject *parent) : QObject(parent) {}

void AppLog::setToasts(ToastCenter *toasts)
{
    m_toasts = toasts;
}

ToastCenter *AppLog::toasts() const
{
    return m_toasts.data();
}

QString AppLog::journalPath()
{
    return AppPaths::support() + QStringLiteral("/journal.log");
}

void AppLog::add(LogEntry::Level level, const QString &text, const std::optional<QString> &toast)
{
    if (toast && m_toasts)
        m_toasts->show(level, *toast, text);

    const LogEntry entry{QUuid::createUuid(), clock().now(), level, text};
    m_entries.append(entry);
    if (m_entries.size() > maxEntries)
        m_entries.remove(0, droppedWhenFull);
    Q_EMIT entriesChanged();

    // Opened and closed for every line, so the file is complete after a crash.
    QFile file(journalPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write((entry.journalLine() + QLatin1Char('\n')).toUtf8());
        file.close();
    }
}

} // namespace ravesk
