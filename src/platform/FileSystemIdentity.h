#pragma once

#include <QList>
#include <QString>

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
};

// This station's file systems: the kernel's mount table
// (/proc/self/mountinfo) for the device and its folder, and the links of
// /dev/disk/by-uuid, when the system keeps them, for the UUID.
class SystemFileSystems final : public FileSystems
{
public:
    SystemFileSystems();
    // For tests: another mount table, another folder of UUID links, another home.
    SystemFileSystems(const QString &mountInfoPath, const QString &byUuidFolder, const QString &homePath);

    std::optional<FileSystemIdentity> identify(const QString &path) const override;
    QList<FileSystemIdentity> systemDisks() const override;

private:
    QString m_mountInfo;
    QString m_byUuid;
    QString m_home;
};

// Made-up disks for tests: every folder at or below a registered one lies on
// its disk (the longest registered folder wins); others on none.
class FakeFileSystems final : public FileSystems
{
public:
    void add(const QString &folder, const FileSystemIdentity &identity);
    void remove(const QString &folder);
    void setSystemDisks(const QList<FileSystemIdentity> &disks) { m_system = disks; }

    std::optional<FileSystemIdentity> identify(const QString &path) const override;
    QList<FileSystemIdentity> systemDisks() const override { return m_system; }

private:
    QList<std::pair<QString, FileSystemIdentity>> m_folders;
    QList<FileSystemIdentity> m_system;
};

// The process-wide reader: this station's file systems unless a test
// installed another.
const FileSystems &fileSystems();
void setFileSystems(const FileSystems *fileSystems); // nullptr restores the station's; not owned

} // namespace ravesk
