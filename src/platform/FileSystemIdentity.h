#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ravesk {

// Which file system a folder lies on, told in a way that can be compared
// later, after the disk was unplugged, plugged again or replaced by the empty
// folder it was mounted on.
struct FileSystemIdentity
{
    QString device;    // "major:minor" of the device the kernel names for it
    QString mountRoot; // the folder where that file system is mounted
    QString uuid;      // the file system's UUID when the system gives it; else empty

    bool operator==(const FileSystemIdentity &) const = default;

    // True when `other` is the same file system as far as can be told: by
    // UUID when both have one; otherwise by device or by mount folder, since
    // a disk plugged in again may get another device number at its usual
    // folder.
    bool sameFileSystem(const FileSystemIdentity &other) const;
};

// Reads the identity of the file system under a folder.
class FileSystems
{
public:
    virtual ~FileSystems() = default;
    // The file system that holds the existing `path`; none when it cannot
    // be read.
    virtual std::optional<FileSystemIdentity> identify(const QString &path) const = 0;
    // The file systems that hold the system (/) and the user's home folder.
    virtual QList<FileSystemIdentity> systemDisks() const = 0;
    // The physical disks that hold the existing `path`, named so that names
    // read another day (the disk unplugged and plugged again) still compare:
    // two folders whose lists meet lie on one disk. Empty when nothing can be
    // read. By default, the file system itself stands for its disk.
    virtual QStringList physicalDisks(const QString &path) const;

    // True when `identity` is one of systemDisks().
    bool isSystemDisk(const FileSystemIdentity &identity) const;

    // The one rule for "on one disk": two lists of physicalDisks() that
    // share a name. An empty list (nothing known) meets none.
    static bool sameDisk(const QStringList &a, const QStringList &b);
};

// This station's file systems: the kernel's mount table
// (/proc/self/mountinfo) for the device and its folder, and the links of
// /dev/disk/by-uuid, when the system keeps them, for the UUID. The physical
// disks come from the kernel's view of its block devices (/sys) and the
// links of /dev/disk/by-id.
class SystemFileSystems final : public FileSystems
{
public:
    SystemFileSystems();
    // For tests: another mount table, another folder of UUID links, another home.
    SystemFileSystems(const QString &mountInfoPath, const QString &byUuidFolder, const QString &homePath);
    // For tests: also another /sys and another folder of by-id links.
    SystemFileSystems(const QString &mountInfoPath, const QString &byUuidFolder, const QString &homePath,
                      const QString &sysRoot, const QString &byIdFolder);

    std::optional<FileSystemIdentity> identify(const QString &path) const override;
    QList<FileSystemIdentity> systemDisks() const override;
    // The drives under the folder's file system: a partition stands for its
    // whole drive, a device-mapper or md device for the devices it is made
    // of, a loop device for the disks holding its backing file, a btrfs
    // file system (and any subvolume of it) for its devices. A drive is
    // named by what it says of itself (WWN, serial, by-id link), else by its
    // device number. A network share is "net:<server>/<share>", a tmpfs a
    // memory disk of its own. Without /sys, the file system stands for its
    // disk as by default.
    QStringList physicalDisks(const QString &path) const override;

private:
    QStringList disksOfPath(const QString &path, int depth) const;
    QStringList disksOfBlock(const QString &blockFolder, int depth) const;
    QStringList driveNames(const QString &blockFolder) const;

    QString m_mountInfo;
    QString m_byUuid;
    QString m_home;
    QString m_sys;
    QString m_byId;
};

// Made-up disks for tests: every folder at or below a registered one lies on
// its file system (the longest registered folder wins); others on none. The
// physical disks are those set for the longest folder given some, else the
// file system stands for its disk.
class FakeFileSystems final : public FileSystems
{
public:
    void add(const QString &folder, const FileSystemIdentity &identity);
    void remove(const QString &folder);
    void setSystemDisks(const QList<FileSystemIdentity> &disks) { m_system = disks; }
    void setDisks(const QString &folder, const QStringList &disks);

    std::optional<FileSystemIdentity> identify(const QString &path) const override;
    QList<FileSystemIdentity> systemDisks() const override { return m_system; }
    QStringList physicalDisks(const QString &path) const override;

private:
    QList<std::pair<QString, FileSystemIdentity>> m_folders;
    QList<std::pair<QString, QStringList>> m_disks;
    QList<FileSystemIdentity> m_system;
};

// The process-wide reader: this station's file systems unless a test
// installed another.
const FileSystems &fileSystems();
void setFileSystems(const FileSystems *fileSystems); // nullptr restores the station's; not owned

} // namespace ravesk
