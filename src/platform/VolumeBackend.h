#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace ravesk {

// One mounted volume as the operating system describes it.
struct MountedVolume
{
    QString mountPoint;       // the volume's root folder, absolute, without a trailing slash
    QString name;             // the file system's label, else the last component of the mount point
    qint64 total = 0;         // capacity in bytes; 0 when it cannot be read
    qint64 available = 0;     // bytes a user may still write; 0 when it cannot be read
    bool removable = false;   // removable medium or hot-pluggable drive
    bool internalDisk = false;
    bool ejectable = false;   // the drive can be ejected or powered off, or is a disk image
    bool isRoot = false;      // the system's root file system
    QString format;           // the file system as users call it; empty when unknown
    bool browsable = false;   // shown to users (see MountTable::isUserVisibleMountPoint)
    bool hintIgnore = false;  // the system asks not to show the volume
    bool hintSystem = false;  // the system counts the device as one of its own disks

    // Where the volume comes from.
    int mountId = 0;          // the kernel's number for this mount (a freed number is given again)
    quint64 fileSystemId = 0; // statvfs's f_fsid; 0 when unknown. Tells apart two file systems
                              // mounted one after the other on one device under one number
    QString device;           // the mount source, e.g. "/dev/sdb1"
    quint32 deviceMajor = 0;
    quint32 deviceMinor = 0;
    QString fileSystemRoot = QStringLiteral("/"); // the folder of the file system mounted here
    QString fileSystemType;   // the kernel's name of the file system
    QString label;            // the file system's label when known

    // The same mount of the same file system, though it may have moved to
    // another folder or taken another name. A card taken out and another put
    // in may get the same device number and folder, and even the mount
    // number the first one freed.
    bool sameMount(const MountedVolume &other) const
    {
        return mountId == other.mountId && deviceMajor == other.deviceMajor
            && deviceMinor == other.deviceMinor && fileSystemRoot == other.fileSystemRoot
            && (fileSystemId == 0 || other.fileSystemId == 0 || fileSystemId == other.fileSystemId);
    }

    bool operator==(const MountedVolume &) const = default;
};

// The source of mounted volumes: the current list, and a notification each
// time a volume is mounted, unmounted or renamed. Notifications are delivered
// on the thread the backend lives on (the main thread); volumes() already
// reflects the change when a signal is emitted. The list is complete as soon
// as the backend is constructed; volumes present then are never announced.
class VolumeBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~VolumeBackend() override = default;

    virtual QList<MountedVolume> volumes() const = 0;

Q_SIGNALS:
    void volumeMounted(const ravesk::MountedVolume &volume);
    void volumeUnmounted(const ravesk::MountedVolume &volume);
    // The same file system now has another mount point or another name.
    void volumeRenamed(const ravesk::MountedVolume &before, const ravesk::MountedVolume &after);
    // Device flags or the format became known or changed (no mount, unmount or rename).
    void volumeChanged(const ravesk::MountedVolume &volume);
};

} // namespace ravesk

Q_DECLARE_METATYPE(ravesk::MountedVolume)
