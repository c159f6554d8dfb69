#include "platform/AtomicFile.h"

#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravesk {

bool syncDirectory(const QString &dirPath)
{
    const QByteArray native = QFile::encodeName(dirPath);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

unsigned plainFileMode()
{
    // The umask is read from the process's status rather than set and put
    // back, which would race with files created on other threads meanwhile.
    unsigned mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const unsigned value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = value;
                break;
            }
        }
    }
    return 0666 & ~mask;
}

namespace {

// A hidden temporary file beside its target, open and locked (flock) by
// this process until it is closed: a start that cleans up after a process
// killed while writing (removeAbandonedTemporaries) passes over it.
struct Temporary
{
    QByteArray path; // empty: none, errno set
    int fd = -1;

    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// The file open as `fd` is still the one named `path`.
bool stillNamed(int fd, const QByteArray &path)
{
    struct stat byFd, byName;
    return ::fstat(fd, &byFd) == 0 && ::stat(path.constData(), &byName) == 0 && byFd.st_ino == byName.st_ino
           && byFd.st_dev == byName.st_dev;
}

// Creates a hidden temporary file beside `target` and writes `data` into it,
// flushed to the disk when `flush`; the file stays open and locked.
Temporary writeTemporary(const QByteArray &target, const QByteArray &data, bool flush)
{
    const qsizetype slash = target.lastIndexOf('/');
    Temporary temp;
    int fd = -1;
    QByteArray name;
    // A cleaner may take the new name between its creation and the lock:
    // the lock is then had once it is done, and the name is gone; another
    // is made.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        name = target.left(slash + 1) + '.' + target.mid(slash + 1) + ".XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return temp;
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        if (!stillNamed(fd, name)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        errno = EEXIST;
        return temp;
    }
    const auto fail = [&](int err) {
        ::unlink(name.constData());
        ::close(fd);
        errno = err;
        return Temporary{};
    };
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        done += n;
    }
    // mkostemp creates 0600; give the file the mode a plain creation would.
    ::fchmod(fd, mode_t(plainFileMode()));
    if (flush && ::fsync(fd) != 0)
        return fail(errno);
    temp.path = name;
    temp.fd = fd;
    return temp;
}

QString failure(const QString &path, int err)
{
    return QStringLiteral("Impossible d’écrire « %1 » : %2").arg(path, systemMessage(err));
}

} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    return writeFileAtomically(path, data, error, {});
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error,
                         const std::function<bool(QString *error)> &beforeRename)
{
    // The temporary file is flushed before it replaces the target; whatever
    // fails, it is removed and the target stays as it was.
    const QByteArray target = QFile::encodeName(path);
    Temporary temp = writeTemporary(target, data, true);
    if (temp.path.isEmpty()) {
        if (error)
            *error = failure(path, errno);
        return false;
    }
    if (beforeRename) {
        QString refused;
        if (!beforeRename(&refused)) {
            ::unlink(temp.path.constData());
            temp.close();
            if (error)
                *error = refused;
            return false;
        }
    }
    // Held locked until it has its name: never taken for abandoned.
    if (::rename(temp.path.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.path.constData());
        temp.close();
        if (error)
            *error = failure(path, err);
        return false;
    }
    temp.close();
    syncDirectory(QFileInfo(path).absolutePath());
    return true;
}

qsizetype writeFilesAtomically(const QList<PendingFile> &files, QString *error, qsizetype *failedIndex)
{
    QList<QByteArray> temps;
    temps.reserve(files.size());
    const auto removeTemps = [&temps](qsizetype from) {
        for (qsizetype i = from; i < temps.size(); ++i)
            ::unlink(temps[i].constData());
    };
    const auto fail = [&](const QString &path, int err, qsizetype index) {
        if (failedIndex)
            *failedIndex = index;
        if (error)
            *error = failure(path, err);
    };

    QSet<QString> folders;
    for (const PendingFile &f : files) {
        Temporary temp = writeTemporary(QFile::encodeName(f.path), f.data, false);
        if (temp.path.isEmpty()) {
            fail(f.path, errno, temps.size());
            removeTemps(0);
            return 0;
        }
        // Many files: not held open (nothing cleans up after these).
        temps.append(temp.path);
        temp.close();
        folders.insert(QFileInfo(f.path).absolutePath());
    }

    // One flush per file system puts every temporary file's data on the disk
    // before any of them is renamed into place.
    for (const QString &folder : std::as_const(folders)) {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0) {
            const int err = errno;
            if (fd >= 0)
                ::close(fd);
            fail(folder, err, 0);
            removeTemps(0);
            return 0;
        }
        ::close(fd);
    }

    qsizetype placed = 0;
    for (; placed < files.size(); ++placed) {
        if (::rename(temps[placed].constData(), QFile::encodeName(files[placed].path).constData()) != 0) {
            fail(files[placed].path, errno, placed);
            removeTemps(placed);
            break;
        }
    }
    for (const QString &folder : std::as_const(folders))
        syncDirectory(folder);
    return placed;
}

QStringList removeAbandonedTemporaries(const QString &folder, const QString &targetName)
{
    // The names writeTemporary() makes: "." + the target's name + "." and
    // six characters.
    const QString prefix = QLatin1Char('.') + targetName + QLatin1Char('.');
    QStringList removed;
    const QStringList names = QDir(folder).entryList({prefix + QStringLiteral("??????")},
                                                     QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st;
        // Locked: a writer of a running process holds it. Once it is ours,
        // the name must still be this file's before it goes.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && stillNamed(fd, path) && ::unlink(path.constData()) == 0)
            removed.append(name);
        ::close(fd);
    }
    if (!removed.isEmpty())
        syncDirectory(folder);
    return removed;
}

} // namespace ravesk
