#pragma once

#include "platform/AlignedBuffer.h"
#include "platform/DirectIo.h"

#include <QString>

#include <cstddef>
#include <span>

namespace ravesk {

// Reads one file from start to end in blocks with the system file cache
// bypassed, so that what comes back is what the device holds, never pages
// left in memory by an earlier write.
//
// The file is opened with O_DIRECT and read into an aligned buffer. Where the
// file system refuses O_DIRECT (tmpfs, some FUSE file systems) the file is read
// through the cache instead, after the cached pages of the file have been
// dropped, and every range read is dropped again behind the reader. The
// cached pages are dropped at opening and closing in direct mode too, since
// some file systems accept O_DIRECT and still read through the cache.
class DirectReader
{
public:
    static constexpr std::size_t alignment = 4096;

    DirectReader() = default;
    ~DirectReader();
    DirectReader(const DirectReader &) = delete;
    DirectReader &operator=(const DirectReader &) = delete;

    // Throws SystemError naming the path when the file cannot be opened.
    void open(const QString &path);

    // The next block of at most `maxBytes` bytes (at least 1), in file order;
    // exactly `maxBytes` unless the end of the file is reached; empty at the
    // end. The bytes stay valid until the next call. Throws SystemError (no
    // path) when the read fails.
    std::span<const char> next(std::size_t maxBytes);

    // With `keep`, a block returned by next() stays valid until the call
    // after the next one (two buffers take turns), so that the next block
    // can be read while the previous one is still being written elsewhere.
    void keepPreviousBlock(bool keep) { m_keepPrevious = keep; }

    // True once every byte of the file has been handed out and its end has
    // been seen. The end of a file whose remaining bytes fit in the block
    // asked for is seen by the same call of next() that returns them.
    bool atEnd() const { return m_eof && m_pos == m_end; }

    // False when the file system refused O_DIRECT and the fallback is used.
    bool bypassesCache() const { return m_source.direct; }

    // Closes the file; a failure to close is ignored. Safe to call twice.
    void close() noexcept;

    int descriptor() const { return m_source.fd; }

private:
    void readMore(std::size_t wanted);

    DirectIo::Source m_source;
    bool m_eof = false;
    long long m_offset = 0;     // file offset of the next read
    AlignedBuffer m_buffer;
    AlignedBuffer m_previous;   // with keepPreviousBlock: the last block's buffer
    bool m_keepPrevious = false;
    std::size_t m_pos = 0;      // unread bytes lie in [m_pos, m_end)
    std::size_t m_end = 0;
};

} // namespace ravesk
