#pragma once

#include "platform/AlignedBuffer.h"

#include <QString>

#include <cstddef>

namespace ravesk {

// Writes a new file with the system file cache bypassed, then flushes it to
// the disk, so that a later read-back proves what the device holds.
//
// The file is created with O_DIRECT. Blocks that start on an aligned address
// go to the disk as they are; bytes that do not fill a whole aligned unit wait
// in a small staging buffer. The last partial unit is written padded with
// zeros and the file is then cut to its true length, so the bypass holds to
// the last byte. Where the file system refuses O_DIRECT the file is written
// through the cache. Either way the file is flushed with fdatasync and its
// cached pages are then dropped (some file systems accept O_DIRECT and still
// write through the cache).
class DirectWriter
{
public:
    static constexpr std::size_t alignment = 4096;

    DirectWriter() = default;
    ~DirectWriter();
    DirectWriter(const DirectWriter &) = delete;
    DirectWriter &operator=(const DirectWriter &) = delete;

    // Creates the file, which must not exist (mode 0666 less the umask).
    // Throws SystemError naming the path.
    void create(const QString &path);

    // Appends bytes. Throws SystemError (no path) when the write fails.
    void write(const char *data, std::size_t length);

    // Writes what is staged, sets the final length and flushes the data to
    // the disk. Throws SystemError (no path).
    void finish();

    // finish() less the flush, for a file whose file system is flushed as a
    // whole later (FileSystemFlush): complete() writes what is staged and
    // sets the final length. Throws SystemError (no path).
    void complete();

    // Closes the descriptor; a failure to close is ignored. Safe to call twice.
    void close() noexcept;

    bool bypassesCache() const { return m_direct; }
    // The device of the file system holding the file.
    unsigned long long device() const { return m_device; }
    long long written() const { return m_size; }

private:
    void writeAll(const char *data, std::size_t length);
    void dropCache();
    void leaveDirectMode();

    int m_fd = -1;
    bool m_direct = false;
    long long m_size = 0;        // bytes accepted by write()
    unsigned long long m_device = 0;
    AlignedBuffer m_stage;
    std::size_t m_staged = 0;
};

} // namespace ravesk
