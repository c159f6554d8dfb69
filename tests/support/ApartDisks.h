#pragma once

#include "platform/FileSystemIdentity.h"

#include <QDir>
#include <QStringList>

#include <functional>
#include <optional>

namespace ravesk::test {

// Temporary folders of one disk standing for separate copy disks. The disk
// of a folder at or below one of `roots` is "apart:<that root>" (the
// longest root wins); other folders have none here.
inline std::optional<QString> apartDisk(const QString &path, const QStringList &roots)
{
    const QString clean = QDir::cleanPath(path);
    QString best;
    for (const QString &r : roots) {
        const QString root = QDir::cleanPath(r);
        if ((clean == root || clean.startsWith(root + QLatin1Char('/'))) && root.size() > best.size())
            best = root;
    }
    if (best.isEmpty())
        return std::nullopt;
    return QStringLiteral("apart:") + best;
}

// While it lives, this process's file systems (fileSystems()) are the
// station's, except that the physical disks under the folders of `roots()`
// are apartDisk's: whatever asks fileSystems() rather than a volume probe
// sees the same separate disks as the test probes that make them.
class ApartFileSystems final : public FileSystems
{
public:
    explicit ApartFileSystems(std::function<QStringList()> roots) : m_roots(std::move(roots))
    {
        setFileSystems(this);
    }
    ~ApartFileSystems() override
    {
        if (&fileSystems() == this)
            setFileSystems(nullptr);
    }
    ApartFileSystems(const ApartFileSystems &) = delete;
    ApartFileSystems &operator=(const ApartFileSystems &) = delete;

    std::optional<FileSystemIdentity> identify(const QString &path) const override { return m_system.identify(path); }
    QList<FileSystemIdentity> systemDisks() const override { return m_system.systemDisks(); }
    QStringList physicalDisks(const QString &path) const override
    {
        if (const std::optional<QString> disk = apartDisk(path, m_roots()))
            return {*disk};
        return m_system.physicalDisks(path);
    }

private:
    std::function<QStringList()> m_roots;
    SystemFileSystems m_system;
};

} // namespace ravesk::test
