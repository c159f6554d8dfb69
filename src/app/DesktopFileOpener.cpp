/*
 * Opens a local path by handing it to QDesktopServices as a file URL.
 */
#include "app/DesktopFileOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace ravesk {

void DesktopFileOpener::open(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace ravesk
