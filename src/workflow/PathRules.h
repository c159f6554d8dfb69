#pragma once

#include <QString>

namespace ravesk::PathRules {

// The absolute, cleaned form of a path ("." and ".." resolved, no trailing
// "/"), without following links. Empty stays empty.
QString standardized(const QString &path);

// True when `path` is `root` itself or lies below it. Compared by whole path
// components: "/Volumes/RAID2" is not inside "/Volumes/RAID".
bool isSameOrInside(const QString &path, const QString &root);

// The folder as it really is on disk (links resolved) when it or one of its
// parents exists; the standardized path otherwise. Two target folders that
// name the same real folder give the same answer.
QString realFolder(const QString &path);

} // namespace ravesk::PathRules
