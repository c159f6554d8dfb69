#include "platform/DirectIo.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravesk::DirectIo {

namespace {

std::atomic<bool> g_refuse{false};

// Reads go through the cache from now on. Written pages that are already on
// the disk are dropped, so the reads go to the device.
void leaveDirectMode(Source &source)
{
    if (source.direct.exchange(false)) {
        const int flags = ::fcntl(source.fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(source.fd, F_SETFL, flags & ~O_DIRECT);
    }
    ::posix_fadvise(source.fd, 0, 0, POSIX_FADV_DONTNEED);
    ::posix_fadvise(source.fd, 0, 0, source.systemReadAhead ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_RANDOM);
}

} // namespace

void refuseForTesting(bool refuse)
{
    g_refuse = refuse;
}

bool refusedForTesting()
{
    return g_refuse;
}

Opened open(const char *path, int flags, unsigned mode)
{
    Opened o;
    if (refusedForTesting()) {
        errno = EINVAL;
    } else {
        o.fd = ::open(path, flags | O_DIRECT, mode);
        o.direct = o.fd >= 0;
    }
    if (o.fd < 0 && errno == EINVAL)
        o.fd = ::open(path, flags, mode);
    return o;
}

namespace {

void setUp(Source &source)
{
    if (!source.direct) {
        leaveDirectMode(source);
    } else {
        // Some file systems accept O_DIRECT and still serve the reads from
        // the cache (ext4 for encrypted or data-journalled files, btrfs for
        // compressed extents): pages left by the writer or an earlier read
        // must not answer for the device.
        ::posix_fadvise(source.fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    struct stat st;
    source.size = ::fstat(source.fd, &st) == 0 && S_ISREG(st.st_mode) ? (long long)st.st_size : -1;
}

} // namespace

bool openSource(const char *path, Source &source)
{
    closeSource(source);
    const Opened opened = open(path, O_RDONLY | O_CLOEXEC);
    if (opened.fd < 0)
        return false;
    source.fd = opened.fd;
    source.direct = opened.direct;
    setUp(source);
    return true;
}

void adoptSource(int fd, Source &source)
{
    closeSource(source);
    source.fd = fd;
    bool direct = false;
    if (!refusedForTesting()) {
        const int flags = ::fcntl(fd, F_GETFL);
        // Refused (EINVAL) where the file system cannot bypass its cache.
        direct = flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
    }
    source.direct = direct;
    setUp(source);
}

long long readAt(Source &source, char *buffer, std::size_t length, long long offset)
{
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(source.fd, buffer + got, length - got, offset + (long long)got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EINVAL && source.direct) {
                // Some file systems accept O_DIRECT at open and refuse it on
                // read: go on through the cache, still dropped behind us.
                leaveDirectMode(source);
                continue;
            }
            return -1;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    if (!source.direct && got > 0)
        ::posix_fadvise(source.fd, offset, (long long)got, POSIX_FADV_DONTNEED);
    return (long long)got;
}

void closeSource(Source &source) noexcept
{
    if (source.fd >= 0) {
        ::posix_fadvise(source.fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(source.fd);
    }
    source.fd = -1;
    source.size = -1;
}

} // namespace ravesk::DirectIo
