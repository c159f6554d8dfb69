#pragma once

#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

// Flushes the files and drops them from the page cache, so that the next pass
// reads the disk.
inline void evictFromPageCache(const QStringList &paths)
{
    for (const QString &p : paths) {
        const int fd = ::open(QFile::encodeName(p).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}
