/*
 * Gives calls that name no reading a fresh one, then passes each path to the identify() a subclass
 * supplies. A list shares one name, made before its first path, so its records belong together.
 */
#include "platform/Disks.h"

#include "platform/DiskReading.h"

#include <QUuid>

namespace ravesk {

QList<DiskIdentity> Disks::identify(const QStringList &paths) const
{
    const QString reading = newReading();
    QList<DiskIdentity> out;
    out.reserve(paths.size());
    for (const QString &p : paths)
        out.append(identify(p, reading));
    return out;
}

DiskIdentity Disks::identify(const QString &path) const
{
    return identify(path, newReading());
}

QString Disks::laneOf(const QString &path) const
{
    return DiskReading::laneOf(path);
}

QString Disks::newReading()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace ravesk
