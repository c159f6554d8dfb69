#include "model/AppLog.h"

#include "model/AppPaths.h"
#include "model/ToastCenter.h"
#include "platform/Clock.h"

#include <QFile>

namespace ravesk {

AppLog::AppLog(QObject *parent) : QObject(parent)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryDelayMs);
    connect(&m_retry, &QTimer::timeout, this, &AppLog::writeWaiting);
}

AppLog::~AppLog()
{
    m_retry.stop();
    if (!m_waiting.isEmpty())
        writeWaiting();
}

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

bool AppLog::appendToJournal(const QString &journal, LogEntry::Level level, const QString &text)
{
    const LogEntry entry{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), level, text};
    const QByteArray line = (entry.journalLine() + QLatin1Char('\n')).toUtf8();
    QFile file(journal);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line) == line.size() && file.flush();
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

    if (m_waiting.size() >= maxWaitingLines) {
        m_waiting.removeFirst();
        ++m_givenUp;
    }
    m_waiting.append((entry.journalLine() + QLatin1Char('\n')).toUtf8());
    writeWaiting();
}

void AppLog::writeWaiting()
{
    // Opened and closed at every entry, so the file is complete after a crash.
    QFile file(journalPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (m_givenUp > 0) {
            const LogEntry lost{QUuid::createUuid(), clock().now(), LogEntry::Level::warn,
                                QStringLiteral("%1 ligne(s) du journal perdue(s) : le fichier ne pouvait pas les recevoir.")
                                    .arg(m_givenUp)};
            if (file.write((lost.journalLine() + QLatin1Char('\n')).toUtf8()) > 0)
                m_givenUp = 0;
        }
        qsizetype written = 0;
        for (; written < m_waiting.size(); ++written) {
            const QByteArray &line = m_waiting.at(written);
            if (file.write(line) != line.size() || !file.flush())
                break;
        }
        file.close();
        // A line cut short (a full disk) waits whole: the journal may hold
        // its beginning twice, never lose it.
        m_waiting.remove(0, written);
    }
    if (m_waiting.isEmpty())
        m_retry.stop();
    else if (!m_retry.isActive())
        m_retry.start();
}

} // namespace ravesk
