/*
 * Normalizes and compares folder paths. standardized() and isSameOrInside() do not resolve links,
 * so a link and its target count as different places; realFolder() asks the disk and resolves the
 * part that exists.
 */
#include "workflow/PathRules.h"

#include <QDir>
#include <QFileInfo>

namespace ravesk::PathRules {

QString standardized(const QString &path)
{
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

bool isSameOrInside(const QString &path, const QString &root)
{
    const QString p = standardized(path);
    const QString r = standardized(root);
    if (p.isEmpty() || r.isEmpty())
        return false;
    if (p == r)
        return true;
    // Adding a slash to "/" would give "//", which no cleaned path below it starts with.
    if (r == QLatin1String("/"))
        return p.startsWith(QLatin1Char('/'));
    return p.startsWith(r + QLatin1Char('/'));
}

QString realFolder(const QString &path)
{
    // Walk up to the nearest existing folder, resolve it, and put back the
    // components that do not exist yet (the engine creates them later).
    QString existing = standardized(path);
    QStringList missing;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            existing.clear();
            break;
        }
        // With only /a existing, /a/b/c gives up c, then b; prepending keeps them in the order
        // they are put back.
        missing.prepend(existing.mid(slash + 1));
        existing.truncate(slash);
    }
    if (existing.isEmpty())
        return standardized(path);
    QString real = QFileInfo(existing).canonicalFilePath();
    if (real.isEmpty())
        real = existing;
    for (const QString &c : std::as_const(missing))
        real = (real == QLatin1String("/") ? real : real + QLatin1Char('/')) + c;
    return real;
}

} // namespace ravesk::PathRules
