/*
 * Gives the process one log, syslog by default, which an atomic pointer can redirect without a
 * lock.
 */
#include "platform/SystemLog.h"

#include <atomic>
#include <syslog.h>

namespace ravesk {

namespace {
SyslogSystemLog g_syslog;
std::atomic<SystemLog *> g_log{nullptr};
} // namespace

void SyslogSystemLog::write(const QString &line)
{
    static const bool opened = [] {
        ::openlog("ravesk", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    ::syslog(LOG_ERR, "%s", line.toUtf8().constData());
}

SystemLog &systemLog()
{
    SystemLog *l = g_log.load(std::memory_order_acquire);
    return l ? *l : g_syslog;
}

void setSystemLog(SystemLog *log)
{
    // Pairs with the acquire load: a thread that sees the pointer also sees the object it leads
    // to.
    g_log.store(log, std::memory_order_release);
}

} // namespace ravesk
