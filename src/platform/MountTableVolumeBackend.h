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
// previous one and the differences are emitted. The table and sysfs are the
// kernel's memory and are read here; capacities come from statvfs, which
// waits as long as the file system does (a stopped FUSE daemon, a network
// share gone), so they are read on the volume's own lane (DiskReading) and
// come back later: a changed capacity is emitted as a change, a volume that
// does not answer keeps what it last said (0 at first). The removable flag
// comes from sysfs; when udisks2 answers on the system bus, it adds the
// label, the device flags and the hints. A newly mounted volume is announced
// once its capacity has come (or has failed to come in time) and udisks2 has
// described it (or has failed to answer in time), so that an ignored or
// internal disk is never announced as a card, and a card is announced with
// its size.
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
        int capacityWaitMs = 1000; // how long a new volume waits for its capacity
    };

    explicit MountTableVolumeBackend(QObject *parent = nullptr);
    explicit MountTableVolumeBackend(const Options &options, QObject *parent = nullptr);
    ~MountTableVolumeBackend() override;

    QList<MountedVolume> volumes() const override;

    // The flags sysfs gives a block device (removable, ejectable, internal);
    // leaves a volume without a block device untouched.
    static void applyDeviceFlags(MountedVolume &volume);
    // Capacity, free space and the file system's id; 0 when the file system
    // cannot be asked. Waits as long as the file system does: never on the
    // main thread.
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
    // Reads the capacity of every browsable volume again, off this thread.
    void askCapacities();
    struct Capacity
    {
        bool answered = false;
        qint64 total = 0;
        qint64 available = 0;
        quint64 fileSystemId = 0;
    };
    void capacityRead(const QString &id, const Capacity &capacity);
    void applyKnownCapacity(MountedVolume &v) const;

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
    QSet<QString> m_measuring;        // new volumes held back until their capacity comes
    QSet<QString> m_asking;           // volumes whose capacity is being read
    QHash<QString, Capacity> m_capacities; // the last answer of each volume
    QHash<QString, UdisksDevice> m_udisksDevices; // by "major:minor"
};

} // namespace ravesk
