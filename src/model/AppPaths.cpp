#include "model/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <cstdio>
#include <mutex>

namespace ravesk::AppPaths {

namespace {

// The folders made ready in this process: asking for one again touches no
// disk. (Tests move the home folder between cases: each is made once.)
std::mutex readyMutex;
QSet<QString> readyFolders;

bool isReady(const QString &folder)
{
    std::lock_guard lock(readyMutex);
    return readyFolders.contains(folder);
}

void setReady(const QString &folder)
{
    std::lock_guard lock(readyMutex);
    readyFolders.insert(folder);
}

} // namespace

QString support()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                           + QStringLiteral("/Ravesk");
    return isReady(folder) ? folder : prepareSupport();
}

QString prepareSupport()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = base + QStringLiteral("/Ravesk");
    const QString former = base + QStringLiteral("/Vantor");
    if (!QFileInfo::exists(folder) && QFileInfo(former).isDir()) {
        // One rename, content included; a failure leaves both names as they were.
        std::rename(QFile::encodeName(former).constData(), QFile::encodeName(folder).constData());
    }
    QDir().mkpath(folder);
    setReady(folder);
    return folder;
}

QString thumbnailsFolder()
{
    return support() + QStringLiteral("/Vignettes");
}

QString thumbnails()
{
    const QString folder = thumbnailsFolder();
    if (isReady(folder))
        return folder;
    QDir().mkpath(folder);
    setReady(folder);
    return folder;
}

} // namespace ravesk::AppPaths
