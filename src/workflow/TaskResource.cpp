#include "workflow/TaskResource.h"

#include <QFileInfo>

namespace ravesk {

QSet<TaskResource> TaskResource::on(const DiskIdentity &identity)
{
    using Store = DiskIdentity::Store;
    const QString label = identity.mountRoot;
    QSet<TaskResource> out;
    if (identity.store == Store::disk || identity.store == Store::network || identity.store == Store::memory) {
        // Named the way it is named now: the gate lives no longer than the
        // drives stay plugged.
        for (const DriveName &drive : identity.drives) {
            const QString key = !drive.transient.isEmpty() ? drive.transient.first() : drive.lasting.value(0);
            if (!key.isEmpty())
                out.insert(disk(key, label));
        }
    }
    // A memory record of a version that did not name its store.
    if (out.isEmpty() && identity.store == Store::memory && !identity.device.isEmpty())
        out.insert(disk(QStringLiteral("mem:") + identity.device, label));
    if (out.isEmpty()) {
        const QString fs = !identity.device.isEmpty() ? QStringLiteral("dev:") + identity.device
                           : !identity.mountRoot.isEmpty() ? QStringLiteral("mount:") + identity.mountRoot
                                                           : QStringLiteral("unknown:") + identity.fileSystem;
        out.insert(disk(fs, label));
    }
    return out;
}

QString TaskResource::label() const
{
    if (m_kind == Kind::compute)
        return QStringLiteral("transcodage");
    if (m_label == QLatin1String("/"))
        return QStringLiteral("disque système");
    return QFileInfo(m_label).fileName();
}

} // namespace ravesk
