#include "platform/DirectWriter.h"

#include "platform/DirectIo.h"
#include "platform/SystemError.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravesk {

namespace {

bool aligned(const void *p, std::size_t a)
{
    return reinterpret_cast<std::uintptr_t>(p) % a == 0;
}

} // namespace

DirectWriter::~DirectWriter()
{
    close();
}

void DirectWriter::create(const QString &path)
{
    close();
    const QByteArray native = QFile::encodeName(path);
    const DirectIo::Opened opened =
        DirectIo::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    m_fd = opened.fd;
    m_direct = opened.direct;
    if (m_fd < 0)
        throw SystemError(errno, path);
    struct stat st;
    m_device = ::fstat(m_fd, &st) == 0 ? (unsigned long long)st.st_dev : 0;
    m_size = 0;
    m_staged = 0;
}

void DirectWriter::close() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_stage.release();
    m_staged = 0;
}

void DirectWriter::leaveDirectMode()
{
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(m_fd, F_SETFL, flags & ~O_DIRECT);
    m_direct = false;
}

void DirectWriter::writeAll(const char *data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(m_fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EINVAL && m_direct) {
                // Accepted at open, refused on write: go on through the
                // cache; finish() flushes and drops the pages.
                leaveDirectMode();
                continue;
            }
            throw SystemError(errno);
        }
        if (n == 0)
            throw SystemError(ENOSPC);
        data += n;
        length -= std::size_t(n);
    }
}

void DirectWriter::write(const char *data, std::size_t length)
{
    if (m_fd < 0)
        throw SystemError(EBADF);
    if (length == 0)
        return;
    if (!m_direct) {
        if (m_staged > 0) {
            writeAll(m_stage.data(), m_staged);
            m_staged = 0;
        }
        writeAll(data, length);
        m_size += (long long)length;
        return;
    }

    if (m_staged == 0 && aligned(data, alignment)) {
        // The usual case: a whole block straight from the reader's aligned
        // buffer, with at most a partial unit left for the staging buffer.
        const std::size_t whole = length / alignment * alignment;
        if (whole > 0)
            writeAll(data, whole);
        data += whole;
        length -= whole;
        m_size += (long long)whole;
        if (length == 0)
            return;
    }

    const std::size_t needed = alignUp(m_staged + length, alignment);
    if (m_stage.size() < needed) {
        AlignedBuffer bigger(needed, alignment);
        if (m_staged > 0)
            std::memcpy(bigger.data(), m_stage.data(), m_staged);
        m_stage = std::move(bigger);
    }
    std::memcpy(m_stage.data() + m_staged, data, length);
    m_staged += length;
    m_size += (long long)length;
    const std::size_t whole = m_staged / alignment * alignment;
    if (whole > 0) {
        writeAll(m_stage.data(), whole);
        m_staged -= whole;
        if (m_staged > 0)
            std::memmove(m_stage.data(), m_stage.data() + whole, m_staged);
    }
}

void DirectWriter::finish()
{
    complete();
    if (::fdatasync(m_fd) != 0)
        throw SystemError(errno);
    dropCache();
}

void DirectWriter::complete()
{
    if (m_fd < 0)
        throw SystemError(EBADF);
    if (m_staged > 0) {
        if (m_direct) {
            const std::size_t padded = alignUp(m_staged, alignment);
            std::memset(m_stage.data() + m_staged, 0, padded - m_staged);
            writeAll(m_stage.data(), padded);
        } else {
            writeAll(m_stage.data(), m_staged);
        }
        m_staged = 0;
        if (::ftruncate(m_fd, m_size) != 0)
            throw SystemError(errno);
    }
}

void DirectWriter::dropCache()
{
    // Even with O_DIRECT accepted, some file systems write through the cache
    // (and the final cut to length can bring the last page in): the pages
    // are dropped so that a read-back goes to the disk.
    if (m_fd >= 0)
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_DONTNEED);
}

} // namespace ravesk
