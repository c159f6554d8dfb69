#pragma once

#include "Tools.h"

#include "platform/MountTable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace ravesk::test {

// A folder under /mnt (a place desktops show volumes from) where a root-only
// test mounts loop images and tmpfs disks. Everything mounted below it is
// unmounted, deepest first, by unmountAll() and when the object goes, so a
// failed test leaves nothing behind. Tests that include this link the
// platform module.
class MountScratch
{
public:
    explicit MountScratch(const QString &prefix)
    {
        QByteArray pattern = QFile::encodeName(QStringLiteral("/mnt/") + prefix + QStringLiteral("-XXXXXX"));
        if (::mkdtemp(pattern.data()))
            m_root = QFile::decodeName(pattern);
    }
    ~MountScratch()
    {
        if (m_root.isEmpty())
            return;
        unmountAll();
        QDir(m_root).removeRecursively();
    }
    MountScratch(const MountScratch &) = delete;
    MountScratch &operator=(const MountScratch &) = delete;

    bool isValid() const { return !m_root.isEmpty(); }
    QString root() const { return m_root; }

    // A folder below the scratch folder, created when missing.
    QString folder(const QString &name) const
    {
        const QString path = m_root + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    // Runs mount(8) with `arguments`; warns with its message when it fails.
    static bool mount(const QStringList &arguments)
    {
        const ToolResult r = runTool(QStringLiteral("mount"), arguments);
        if (r.exitCode != 0)
            qWarning("mount failed: %s", r.err.constData());
        return r.exitCode == 0;
    }

    void unmountAll() const
    {
        if (m_root.isEmpty())
            return;
        QStringList mounted;
        for (const MountEntry &e : MountTable::read())
            if (e.mountPoint.startsWith(m_root + QLatin1Char('/')))
                mounted.append(e.mountPoint);
        std::sort(mounted.begin(), mounted.end(), std::greater<>());
        for (const QString &p : mounted)
            runTool(QStringLiteral("umount"), {QStringLiteral("-l"), p});
    }

    // An ext4 image of 16 MiB at `imagePath`, labelled `label`, holding a copy
    // of the folder `contentRoot`; an empty string when it cannot be made.
    static QString makeExt4Image(const QString &imagePath, const QString &label, const QString &contentRoot)
    {
        QFile f(imagePath);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(16 * 1024 * 1024))
            return {};
        f.close();
        const ToolResult made = runTool(QStringLiteral("mkfs.ext4"),
                                        {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-L"), label,
                                         QStringLiteral("-d"), contentRoot, imagePath});
        return made.exitCode == 0 ? imagePath : QString();
    }

private:
    QString m_root;
};

} // namespace ravesk::test
