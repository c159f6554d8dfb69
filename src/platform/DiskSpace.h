#pragma once

#include <QString>

#include <optional>

namespace ravesk {

// Room left on the volume of a path that may not exist yet: the nearest
// existing parent folder answers. Never fails: unknown is absent.
namespace DiskSpace {

std::optional<qint64> free(const QString &path);
// Files (inodes) an unprivileged writer may still create on that volume;
// none when it cannot be read or the file system sets no such limit.
std::optional<qint64> freeFiles(const QString &path);

// `path` cleaned, then shortened to its nearest existing parent ("/" at worst).
QString nearestExisting(const QString &path);

} // namespace DiskSpace
} // namespace ravesk
