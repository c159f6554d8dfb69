#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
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

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    const QFileInfo info(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Impossible d’écrire « %1 » : %2").arg(path, file.errorString());
        return false;
    }
    if (file.write(data) != data.size() || !file.flush()) {
        if (error)
            *error = QStringLiteral("Impossible d’écrire « %1 » : %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    // QSaveFile::commit() calls fsync() on the temporary file before the rename.
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("Impossible d’écrire « %1 » : %2").arg(path, file.errorString());
        return false;
    }
    syncDirectory(info.absolutePath());
    return true;
}

} // namespace ravesk
