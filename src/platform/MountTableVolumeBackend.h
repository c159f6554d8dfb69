#pragma once

#include "platform/MountTable.h"
#include "platform/UdisksClient.h"
#include "platform/VolumeBackend.h"

#include <QHash>
#include <QSet>
#include <QTimer>

class QSocketNotifier;

namespace ravesk {

// The volumes of a Linux system, from the kernel's mount table.
//
// The table is watched for changes (the kernel flags /proc/self/mountinfo
// with an exceptional condition on each change) and read again in full on
// every event and once more a moment later, because events come in bursts and
// may arrive before the change can be read. Each reading is compared with the
// previous one and the differences are emitted. Capacities come from statvfs,
// the removable flag from sysfs; when udisks2 answers on the system bus, it
// adds the label, the device flags and the hints. A newly mounted disk is
// announced once udisks2 has described it (or has failed to answer in time),
// so that an ignored or internal disk is never announced as a card.
class MountTableVolumeBackend final : public VolumeBackend
{
    Q_OBJECT

public:
    struct Options
    {
        QString mountInfoPath = QString::fromLatin1(MountTable::defaultPath);
        QString homePath;        // the user's home; empty means QDir::homePath()
        int settleDelayMs = 200; // the extra reading after an event
        bool useUdisks = true;
        UdisksClient *udisks = nullptr; // not owned; none: a client of the system bus
        int udisksWaitMs = 3000; // how long a new disk waits for udisks2's description
    };

    explicit MountTableVolumeBackend(QObject *parent = nullptr);
    explicit MountTableVolumeBackend(const Options &options, QObject *parent = nullptr);
    ~MountTableVolumeBackend() override;

    QList<MountedVolume> volumes() const override;

    // The flags sysfs gives a block device (removable, ejectable, internal);
    // leaves a volume without a block device untouched.
    static void applyDeviceFlags(MountedVolume &volume);
    // Capacity, free space and the file system's id; 0 when the file system cannot be asked.
    static void applyCapacity(MountedVolume &volume);
    // What udisks2 said about the volume's device.
    static void applyUdisks(MountedVolume &volume, const UdisksDevice &device);

private:
    void rescan(); // reads the table again and emits what changed
    QList<MountedVolume> build() const;
    void publish();
    void askUdisks();
    void udisksAnswered(const QList<UdisksDevice> &devices, const QDBusError &error);
    static QString identity(const MountedVolume &v);

    Options m_options;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_settle;
    QTimer m_udisksWait;
    UdisksClient *m_udisks = nullptr;
    bool m_udisksAsked = false;
    bool m_udisksAgain = false;

    QList<MountEntry> m_entries;
    QList<MountedVolume> m_table;     // everything the last reading found
    QList<MountedVolume> m_published; // what volumes() returns
    QSet<QString> m_waiting;          // new disks held back until udisks2 answers
    QHash<QString, UdisksDevice> m_udisksDevices; // by "major:minor"
};

} // namespace ravesk
