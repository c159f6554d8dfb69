/*
 * Returns the override kept under a mutex, or asks Qt when it is empty; the lock is released
 * before that call.
 */
#include "platform/HostName.h"

#include <QMutex>
#include <QSysInfo>

namespace ravesk {

namespace {
QMutex g_mutex;
QString g_override;
} // namespace

QString hostName()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_override.isEmpty())
            return g_override;
    }
    return QSysInfo::machineHostName();
}

void setHostName(const QString &name)
{
    QMutexLocker lock(&g_mutex);
    g_override = name;
}

} // namespace ravesk
