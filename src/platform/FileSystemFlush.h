#pragma once

#include <QString>

namespace ravesk {

// A handle on the file system that holds a folder, to flush at once the data
// of every file written there (syncfs): one journal commit and one flush of
// the device's cache for a whole batch of files instead of one per file.
class FileSystemFlush
{
public:
    // Opens the folder; when it cannot be opened, or when its file system
    // is not one a syncfs makes durable, the handle stays closed and covers
    // no file.
    explicit FileSystemFlush(const QString &folder);

    // True for the local disk file systems whose syncfs writes every file's
    // data and whose fsync of a folder empties the device's cache.
    static bool flushedBySyncfs(long type);
    ~FileSystemFlush();
    FileSystemFlush(const FileSystemFlush &) = delete;
    FileSystemFlush &operator=(const FileSystemFlush &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // True when a file of device `device` is flushed by this handle.
    bool covers(unsigned long long device) const { return isOpen() && device == m_device; }

    // Writes the file system's data and metadata to the disk (syncfs) and
    // has the device empty its cache (an fsync of the folder). Reports any write-back error the file system met since
    // the handle was opened, so a handle opened before the files were written
    // answers for all of them. Throws SystemError.
    void flush();

private:
    int m_fd = -1;
    unsigned long long m_device = 0;
};

} // namespace ravesk
