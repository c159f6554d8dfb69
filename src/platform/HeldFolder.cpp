/*
 * Opens a folder once, records its device and inode from the descriptor, and later compares them
 * with what the path leads to.
 */
#include "platform/HeldFolder.h"

#include "platform/SystemError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravesk {

HeldFolder::HeldFolder(const QString &path)
    : m_path(path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        throw SystemError(errno, path);
    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
        // close() may overwrite errno, so it is kept first; the destructor does not run when the
        // constructor throws.
        const int err = errno;
        ::close(m_fd);
        throw SystemError(err, path);
    }
    m_identity = {(unsigned long long)st.st_dev, (unsigned long long)st.st_ino};
}

HeldFolder::~HeldFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool HeldFolder::stillThere() const
{
    return FileOps::identity(m_path) == m_identity;
}

} // namespace ravesk
