#include "platform/VolumeUnmounter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/mount.h>

namespace ravesk {

VolumeUnmounter::VolumeUnmounter(const QString &mountInfoPath)
    : m_mountInfoPath(mountInfoPath)
{
}

void VolumeUnmounter::eject(const QString &mountPoint, QObject *context, Done done)
{
    done = guarded(context, std::move(done));
    const QString path = QDir::cleanPath(mountPoint);
    const QList<MountEntry> table = MountTable::read(m_mountInfoPath);
    const bool mounted = std::any_of(table.cbegin(), table.cend(),
                                     [&](const MountEntry &e) { return e.mountPoint == path; });
    if (!mounted || path == QLatin1String("/")) {
        deliver(std::move(done), {false, messageForErrno(EINVAL)});
        return;
    }

    // Neither lazy nor forced: a volume that is still in use must stay
    // mounted and the failure be told, never be detached behind the user's back.
    m_work.run(
        context ? context : QCoreApplication::instance(),
        [path = QFile::encodeName(path)] {
            EjectResult result;
            if (::umount2(path.constData(), UMOUNT_NOFOLLOW) == 0)
                result.ok = true;
            else
                result.error = messageForErrno(errno);
            return result;
        },
        [done = std::move(done)](const WorkResult<EjectResult> &result) {
            done(result.value ? *result.value : EjectResult{false, result.error});
        });
}

} // namespace ravesk
