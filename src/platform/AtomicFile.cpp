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

// Creates a hidden temporary file beside `target` and writes `data` into it,
// flushed to the disk when `flush`;
// returns its path, or an empty string with errno set.
QByteArray writeTemporary(const QByteArray &target, const QByteArray &data, bool flush)
{
    const qsizetype slash = target.lastIndexOf('/');
    QByteArray temp = target.left(slash + 1) + '.' + target.mid(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temp.constData());
            errno = err;
            return {};
        }
        done += n;
    }
    // mkostemp creates 0600; give the file the mode a plain creation would.
    ::fchmod(fd, mode_t(plainFileMode()));
    if (flush && ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.constData());
        errno = err;
        return {};
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        errno = err;
        return {};
    }
    return temp;
}

QString failure(const QString &path, int err)
{
    return QStringLiteral("Impossible d’écrire « %1 » : %2").arg(path, systemMessage(err));
}

} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    // The temporary file is flushed before it replaces the target; whatever
    // fails, it is removed and the target stays as it was.
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = writeTemporary(target, data, true);
    if (temp.isEmpty()) {
        if (error)
            *error = failure(path, errno);
        return false;
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        if (error)
            *error = failure(path, err);
        return false;
    }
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
        const QByteArray temp = writeTemporary(QFile::encodeName(f.path), f.data, false);
        if (temp.isEmpty()) {
            fail(f.path, errno, temps.size());
            removeTemps(0);
            return 0;
        }
        temps.append(temp);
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

} // namespace ravesk
