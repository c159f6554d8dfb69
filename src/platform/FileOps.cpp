/*
 * Wraps Linux file calls for moving, writing, reading, creating folders and checking files. Most
 * changing calls throw SystemError with the errno and the path concerned, while queries answer
 * with false or an empty optional. The code saves errno before a clean-up call that could
 * overwrite it. Functions differ on symbolic links: stat() follows them, lstat() looks at the link
 * itself, and openBeneath() refuses them below its starting folder. That function reports through
 * -1 and errno instead of throwing, and on success the caller owns the descriptor.
 */
#include "platform/FileOps.h"

#include "platform/AtomicFile.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravesk::FileOps {

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

void moveNoReplace(const QString &from, const QString &to)
{
    const QByteArray src = native(from);
    const QByteArray dst = native(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return;
    int err = errno;
    // These three codes are taken to mean that the flag is not supported here, so other ways are
    // tried. Any other error is final, including EEXIST for a taken name.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        throw SystemError(err, to);

    // A hard link fails with EEXIST when the target exists.
    if (::link(src.constData(), dst.constData()) == 0) {
        ::unlink(src.constData());
        return;
    }
    // Only EEXIST ends the attempt here; other link errors lead on to the placeholder.
    err = errno;
    if (err == EEXIST)
        throw SystemError(err, to);

    // File systems without hard links (FAT, exFAT through some drivers):
    // claim the name exclusively, then rename onto our own empty placeholder.
    const int fd = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw SystemError(errno, to);
    ::close(fd);
    if (::rename(src.constData(), dst.constData()) != 0) {
        // Kept before unlink() removes the placeholder, as that call may change errno.
        err = errno;
        ::unlink(dst.constData());
        throw SystemError(err, to);
    }
}

QString moveToFreeName(const QString &from, const std::function<QString(int n)> &candidate, int attempts)
{
    QString target;
    for (int n = 1; n <= attempts; ++n) {
        target = candidate(n);
        // Only saves a useless attempt. A name taken between this check and the move still ends in
        // EEXIST below and leads to the next candidate.
        if (exists(target))
            continue;
        try {
            moveNoReplace(from, target);
            return target;
        } catch (const SystemError &e) {
            if (e.code() != EEXIST)
                throw;
        }
    }
    // Reached when every candidate was taken: with `attempts` 3, after numbers 1, 2 and 3. The
    // error names the last one tried.
    throw SystemError(EEXIST, target);
}

void replace(const QString &from, const QString &to)
{
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        throw SystemError(errno, to);
}

void hardLink(const QString &from, const QString &to)
{
    if (::link(native(from).constData(), native(to).constData()) != 0)
        throw SystemError(errno, to);
}

QString writeHiddenFile(const QString &folder, const QString &prefix, const QByteArray &bytes)
{
    QByteArray name = native(folder + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
    // Replaces the six X in `name` in place, so from here on `name` is the path of the real file.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw SystemError(errno, folder);
    const QString path = QFile::decodeName(name);
    int err = 0;
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0 && err == 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno != EINTR)
                err = errno;
            continue;
        }
        // A write may take only part of the bytes: if 4 of 10 are written, the next round starts
        // at the fifth with 6 left.
        p += n;
        left -= n;
    }
    // mkostemp creates 0600: the file gets the mode a plain creation gives,
    // so that other accounts read it as they read the copies beside it.
    if (err == 0 && ::fchmod(fd, mode_t(plainFileMode())) != 0)
        err = errno;
    if (err == 0 && ::fdatasync(fd) != 0)
        err = errno;
    ::close(fd);
    // After any failure the file is removed, so a caller gets either a complete file or an
    // exception.
    if (err != 0) {
        ::unlink(name.constData());
        throw SystemError(err, path);
    }
    return path;
}

QByteArray readRegularFile(const QString &path)
{
    // Non-blocking, so that opening a FIFO returns at once and the type check below can refuse it,
    // instead of waiting for a writer.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw SystemError(errno, path);
    // Zeroed because the mode is read even when fstat() fails; it then counts as no folder and
    // gives EINVAL.
    struct stat st
    {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        throw SystemError(code, path);
    }
    QByteArray data;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            ::close(fd);
            throw SystemError(code, path);
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

std::optional<Stamp> stamp(const QString &path)
{
    struct stat st;
    if (::stat(native(path).constData(), &st) != 0)
        return std::nullopt;
    // The time becomes one count of nanoseconds: 2 s and 5 ns give 2000000005.
    return Stamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, quint64(st.st_ino),
                 quint64(st.st_dev)};
}

void makePath(const QString &folder)
{
    struct stat st;
    const QByteArray path = native(folder);
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return;
        throw SystemError(ENOTDIR, folder);
    }
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    // Parents are made first by recursion, which ends at an existing folder, at a name directly
    // under "/" or at a relative name without a slash.
    if (slash > 0)
        makePath(folder.left(slash));
    // EEXIST is accepted because another process may have made the folder since the stat() above.
    if (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST)
        throw SystemError(errno, folder);
}

namespace {

// makePathBelow(), and with `throughLinks` false makeFoldersBeneath().
void makeBelow(const QString &base, const QString &folder, bool throughLinks)
{
    const QString root = QDir::cleanPath(base);
    const QString target = QDir::cleanPath(folder);
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    // Both paths are cleaned first, so ".." cannot slip past this text comparison. With base "/a",
    // "/a/b" passes while "/ab" and "/a/../b" are refused.
    if (target != root && !target.startsWith(prefix))
        throw SystemError(EINVAL, folder);
    struct stat st;
    // The base itself must already exist; it is never created here.
    if (::stat(native(root).constData(), &st) != 0)
        throw SystemError(errno, root);
    if (!S_ISDIR(st.st_mode))
        throw SystemError(ENOTDIR, root);
    QString path = root;
    // For root "/a" and target "/a/b/c" the parts are "b" and "c". When both are equal there are
    // none, and nothing is made.
    for (const QString &part : target.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += part;
        const QByteArray p = native(path);
        // Creating first and examining only on EEXIST leaves no gap between a check and the
        // creation.
        if (::mkdir(p.constData(), 0777) == 0)
            continue;
        const int err = errno;
        if (err != EEXIST)
            throw SystemError(err, path);
        // stat() accepts a link that leads to a folder, and a dangling one fails. lstat() sees the
        // link itself, which then gives ELOOP.
        const int found = throughLinks ? ::stat(p.constData(), &st) : ::lstat(p.constData(), &st);
        if (found != 0)
            throw SystemError(ENOTDIR, path);
        if (S_ISLNK(st.st_mode))
            throw SystemError(ELOOP, path);
        if (!S_ISDIR(st.st_mode))
            throw SystemError(ENOTDIR, path);
    }
}

} // namespace

void makePathBelow(const QString &base, const QString &folder)
{
    makeBelow(base, folder, true);
}

void makeFoldersBeneath(const QString &base, const QString &folder)
{
    makeBelow(base, folder, false);
}

bool isDirectory(const QString &path)
{
    struct stat st;
    return ::stat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void syncFolder(const QString &folder)
{
    // EIO stands in when the failure left errno at 0, so the exception always carries an error.
    if (!syncDirectory(folder))
        throw SystemError(errno ? errno : EIO, folder);
}

void syncFile(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw SystemError(errno, path);
    const bool flushed = ::fdatasync(fd) == 0;
    const int code = errno;
    ::close(fd);
    if (!flushed)
        throw SystemError(code, path);
}

bool setModificationTime(const QString &path, const QDateTime &when)
{
    if (!when.isValid())
        return false;
    const qint64 ms = when.toMSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    // Rounds down for times before 1970, since the nanoseconds may not be negative: -1500 ms
    // becomes -2 s plus 500000000 ns.
    times[1].tv_sec = time_t(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    times[1].tv_nsec = long(((ms % 1000) + 1000) % 1000) * 1000000L;
    return ::utimensat(AT_FDCWD, native(path).constData(), times, 0) == 0;
}

bool exists(const QString &path)
{
    struct stat st;
    // lstat() makes a dangling link count as existing, since it occupies the name all the same.
    return ::lstat(native(path).constData(), &st) == 0;
}

bool isRegularFile(const QString &path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<long long> regularFileSize(const QString &path)
{
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return (long long)st.st_size;
}

void removeQuietly(const QString &path)
{
    ::unlink(native(path).constData());
}

std::optional<Identity> identity(const QString &path)
{
    struct stat st;
    if (::stat(native(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{(unsigned long long)st.st_dev, (unsigned long long)st.st_ino};
}

int openBeneath(const QString &folder, const QString &relative, int flags)
{
    const QStringList names = relative.split(QLatin1Char('/'));
    for (const QString &name : names) {
        // An empty name also covers an empty path, a leading or trailing slash and a doubled one,
        // so only plain names go on.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
            errno = EINVAL;
            return -1;
        }
    }
    int at = ::open(native(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (at < 0)
        return -1;
    struct stat st;
    if (::fstat(at, &st) != 0) {
        const int code = errno;
        ::close(at);
        errno = code;
        return -1;
    }
    const dev_t device = st.st_dev;
    // Closes `fd` and gives -1 with `code` in errno.
    const auto refuse = [](int fd, int code) {
        ::close(fd);
        errno = code;
        return -1;
    };
    // Walks down one folder at a time, each opened relative to the last, so renaming a parent
    // meanwhile cannot redirect the walk. Only one folder descriptor stays open. For "a/b/c" the
    // loop opens "a" and "b"; the file "c" follows after it.
    for (qsizetype i = 0; i + 1 < names.size(); ++i) {
        // With O_NOFOLLOW and O_DIRECTORY a link fails (ENOTDIR) instead of
        // being opened as itself.
        const int next = ::openat(at, QFile::encodeName(names.at(i)).constData(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int code = errno;
        ::close(at);
        if (next < 0) {
            errno = code;
            return -1;
        }
        at = next;
        if (::fstat(at, &st) != 0)
            return refuse(at, errno);
        // Another device number means that something else is mounted there, and the walk must stay
        // on the starting folder's file system.
        if (st.st_dev != device)
            return refuse(at, EXDEV);
    }
    // Non-blocking while it is not known to be a regular file: a FIFO
    // would wait for a writer.
    const int fd = ::openat(at, QFile::encodeName(names.last()).constData(),
                            flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int code = errno;
    ::close(at);
    if (fd < 0) {
        errno = code;
        return -1;
    }
    if (::fstat(fd, &st) != 0)
        return refuse(fd, errno);
    if (!S_ISREG(st.st_mode))
        return refuse(fd, EINVAL);
    if (st.st_dev != device)
        return refuse(fd, EXDEV);
    // The flag was added only for the opening, so it is cleared again unless the caller asked for
    // it.
    if (!(flags & O_NONBLOCK)) {
        const int now = ::fcntl(fd, F_GETFL);
        if (now >= 0)
            ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
    }
    return fd;
}

bool holdsFileBeneath(const QString &folder, const QString &relative, long long size)
{
    const int fd = openBeneath(folder, relative, O_RDONLY);
    if (fd < 0)
        return false;
    struct stat st;
    // The size comes from the open descriptor, so it belongs to the very file that passed the
    // checks.
    const bool holds = ::fstat(fd, &st) == 0 && (long long)st.st_size == size;
    ::close(fd);
    return holds;
}

} // namespace ravesk::FileOps
