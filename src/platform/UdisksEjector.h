#pragma once

#include "platform/UdisksClient.h"
#include "platform/VolumeEjector.h"
#include "platform/VolumeUnmounter.h"

#include <QObject>

namespace ravesk {

// Ejects through udisks2: the file system is unmounted, then the drive is
// ejected or powered off when no other file system of it is still mounted.
// When the system bus or udisks2 cannot be reached, or udisks2 does not
// manage the volume, the volume is unmounted with umount2 instead.
class UdisksEjector final : public QObject, public VolumeEjector
{
    Q_OBJECT

public:
    explicit UdisksEjector(QObject *parent = nullptr);
    UdisksEjector(UdisksClient *client, QObject *parent = nullptr); // client not owned

    void eject(const QString &mountPoint, QObject *context, Done done) override;

    // The sentence for a udisks2 error.
    static QString messageForError(const QDBusError &error);

    static constexpr int unmountTimeoutMs = 5 * 60 * 1000; // flushing a card may take minutes

private:
    void unmount(const UdisksDevice &device, const QList<UdisksDevice> &all, Done done);
    void releaseDrive(const UdisksDevice &device, const QList<UdisksDevice> &all, Done done);

    UdisksClient *m_client;
    VolumeUnmounter m_fallback;
};

} // namespace ravesk
