#include "platform/FileSystemFlush.h"

#include "platform/SystemError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace ravesk {

FileSystemFlush::FileSystemFlush(const QString &folder)
{
    m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    struct statfs fs;
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && ::fstatfs(m_fd, &fs) == 0 && flushedBySyncfs(fs.f_type)) {
        m_device = (unsigned long long)st.st_dev;
    } else if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool FileSystemFlush::flushedBySyncfs(long type)
{
    // Local disk file systems whose syncfs writes every file's data and
    // whose fsync of a folder empties the device's cache. Network and FUSE
    // file systems may do neither (SMB sends no flush to the server, most
    // FUSE daemons never see the sync): their files are flushed one by one.
    switch ((unsigned long)type) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x4d44UL:     // FAT
    case 0x2011BAB0UL: // exFAT
    case 0x7366746eUL: // ntfs3
        return true;
    default:
        return false;
    }
}

FileSystemFlush::~FileSystemFlush()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FileSystemFlush::flush()
{
    if (m_fd < 0)
        throw SystemError(EBADF);
    if (::syncfs(m_fd) != 0)
        throw SystemError(errno);
    // Some file systems (FAT, exFAT) write their data on syncfs without
    // asking the device to empty its own cache; an fsync does, on every file
    // system, and the folder is at hand.
    if (::fsync(m_fd) != 0)
        throw SystemError(errno);
}

} // namespace ravesk
