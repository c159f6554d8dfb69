#include "model/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

namespace ravesk::AppPaths {

QString support()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = base + QStringLiteral("/Ravesk");
    const QString former = base + QStringLiteral("/Vantor");
    if (!QFileInfo::exists(folder) && QFileInfo(former).isDir()) {
        // One rename, content included; a failure leaves both names as they were.
        std::rename(QFile::encodeName(former).constData(), QFile::encodeName(folder).constData());
    }
    QDir().mkpath(folder);
    return folder;
}

QString thumbnails()
{
    const QString folder = support() + QStringLiteral("/Vignettes");
    QDir().mkpath(folder);
    return folder;
}

} // namespace ravesk::AppPaths
