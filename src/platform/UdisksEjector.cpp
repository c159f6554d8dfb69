/*
 * Ejects a volume through a chain of asynchronous udisks2 calls: list the devices, find the file
 * system mounted at the folder, unmount it, then eject or power off its drive. The callback is
 * moved from step to step until one of them ends the chain. A missing bus, a failed listing or a
 * volume absent from the list hands the request to the umount2 fallback; a failed unmount is
 * reported instead.
 */
#include "platform/UdisksEjector.h"

#include <QDir>

namespace ravesk {

namespace {
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
} // namespace

UdisksEjector::UdisksEjector(QObject *parent)
    : UdisksEjector(new UdisksClient(parent), parent)
{
    // The client is created before this object exists, so it starts under `parent`; taking it over
    // here ties its lifetime to the ejector.
    m_client->setParent(this);
}

UdisksEjector::UdisksEjector(UdisksClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{
}

QString UdisksEjector::messageForError(const QDBusError &error)
{
    const QString name = error.name();
    if (name == QLatin1String("org.freedesktop.UDisks2.Error.DeviceBusy"))
        return VolumeEjector::messageForErrno(EBUSY);
    // A prefix, because udisks2 also has longer names such as NotAuthorizedCanObtain and
    // NotAuthorizedDismissed.
    if (name.startsWith(QLatin1String("org.freedesktop.UDisks2.Error.NotAuthorized")))
        return VolumeEjector::messageForErrno(EPERM);
    if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout
        || error.type() == QDBusError::TimedOut)
        return QStringLiteral("Le système n'a pas répondu à temps à la demande d'éjection.");
    return QStringLiteral("Le démontage du volume a échoué (%1).").arg(error.message());
}

void UdisksEjector::eject(const QString &mountPoint, QObject *context, Done done)
{
    // From here on `done` carries the context check itself, which is why the fallback is given a
    // null context.
    done = guarded(context, std::move(done));
    // Mount points are matched as exact strings, so "/media/card/" has to become "/media/card"
    // first.
    const QString path = QDir::cleanPath(mountPoint);
    if (!m_client->busConnected()) {
        m_fallback.eject(path, nullptr, std::move(done));
        return;
    }
    m_client->fetchDevices([this, path, done = std::move(done)](const QList<UdisksDevice> &devices,
                                                                const QDBusError &error) mutable {
        if (error.isValid()) {
            // No udisks2 to ask: the kernel can still unmount.
            if (!UdisksClient::isUnreachable(error))
                qWarning("Ravesk: udisks2 failed to list its devices: %s", qPrintable(error.message()));
            m_fallback.eject(path, nullptr, std::move(done));
            return;
        }
        for (const UdisksDevice &d : devices) {
            if (d.hasFileSystem && d.mountPoints.contains(path)) {
                unmount(d, devices, std::move(done));
                return;
            }
        }
        m_fallback.eject(path, nullptr, std::move(done));
    });
}

void UdisksEjector::unmount(const UdisksDevice &device, const QList<UdisksDevice> &all, Done done)
{
    m_client->callWithOptions(device.blockPath, kFilesystem, QStringLiteral("Unmount"), unmountTimeoutMs,
                              [this, device, all, done = std::move(done)](const QDBusError &error) mutable {
                                  // NotMounted counts as success: the volume was unmounted after
                                  // the list was read, and its drive can still be released.
                                  if (error.isValid()
                                      && error.name() != QLatin1String("org.freedesktop.UDisks2.Error.NotMounted")) {
                                      deliver(std::move(done), {false, messageForError(error)});
                                      return;
                                  }
                                  releaseDrive(device, all, std::move(done));
                              });
}

void UdisksEjector::releaseDrive(const UdisksDevice &device, const QList<UdisksDevice> &all, Done done)
{
    // The volume is unmounted: the card can be taken out whatever follows.
    // The drive is left alone while another of its file systems is mounted.
    const bool otherMounted = std::any_of(all.cbegin(), all.cend(), [&](const UdisksDevice &d) {
        // `all` dates from before the unmount, so this device is still listed as mounted and must
        // be skipped by its block path. With sdb1 and sdb2 mounted from one drive, ejecting sdb1
        // leaves the drive alone; ejecting sdb2 next, with a fresh list, releases it.
        return d.blockPath != device.blockPath && d.drivePath == device.drivePath && !d.mountPoints.isEmpty();
    });
    QString method;
    if (device.ejectable)
        method = QStringLiteral("Eject");
    else if (device.canPowerOff)
        method = QStringLiteral("PowerOff");
    if (device.drivePath.isEmpty() || otherMounted || method.isEmpty()) {
        deliver(std::move(done), {true, {}});
        return;
    }
    m_client->callWithOptions(device.drivePath, kDrive, method, 60000,
                              [method, done = std::move(done)](const QDBusError &error) mutable {
                                  if (error.isValid())
                                      qWarning("Ravesk: the drive was unmounted but %s failed: %s",
                                               qPrintable(method), qPrintable(error.message()));
                                  // Still a success when the drive call failed, since the file
                                  // system is already unmounted.
                                  done({true, {}});
                              });
}

} // namespace ravesk
