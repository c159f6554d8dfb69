#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

namespace ravesk {

// The operating system's log (syslog on Linux). Used for the few failures that
// must leave a trace outside the application itself.
class SystemLog
{
public:
    virtual ~SystemLog() = default;
    // Writes one line, as plain text (never interpreted as a format).
    virtual void write(const QString &line) = 0;
};

class SyslogSystemLog final : public SystemLog
{
public:
    void write(const QString &line) override;
};

// Keeps the lines in memory for tests.
class FakeSystemLog final : public SystemLog
{
public:
    void write(const QString &line) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.append(line);
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// The process-wide log: syslog unless a test installed another one.
SystemLog &systemLog();
void setSystemLog(SystemLog *log); // nullptr restores syslog; not owned

} // namespace ravesk
