#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace ravesk {

// File operations of the copy engine that the standard library does not
// offer safely: moving a finished copy into place without ever replacing a
// file that stands there, flushing, identity of folders.
namespace FileOps {

// Moves `from` to `to` (same file system) only if nothing exists at `to`.
// Uses renameat2(RENAME_NOREPLACE); where the file system does not support
// it, link + unlink; where that fails too, an exclusively created placeholder
// that the rename replaces. Never replaces an existing file. Throws
// SystemError naming `to` (EEXIST when something stands there).
void moveNoReplace(const QString &from, const QString &to);

// Creates a folder and its missing parents. Throws SystemError naming the
// component that could not be made.
void makePath(const QString &folder);

// Creates the folders of `folder` that lie below `base`, never `base` itself
// nor anything above it: when `base` is missing, nothing is made and the
// error names it. Throws SystemError (EINVAL when `folder` is not `base` or
// inside it).
void makePathBelow(const QString &base, const QString &folder);
// The same where every folder below `base` must be a folder of base's own
// tree: a link standing on the way is refused (ELOOP), never followed, so
// that nothing meant for `base` is written on whatever disk the link leads
// to.
void makeFoldersBeneath(const QString &base, const QString &folder);

// True when `path` (links followed) is a folder.
bool isDirectory(const QString &path);

// fsync of a folder, after entries were created or renamed inside it.
// Throws SystemError naming the folder.
void syncFolder(const QString &folder);

// fdatasync of a finished file, so that its data is on the disk before it
// takes its name. Throws SystemError naming the file.
void syncFile(const QString &path);

// Sets the modification time of `path` (the access time is left alone).
// Returns false when it could not be set.
bool setModificationTime(const QString &path, const QDateTime &when);

// True when something (of any kind, a dangling link included) is at `path`.
bool exists(const QString &path);

// True when `path` itself (links not followed) is a regular file.
bool isRegularFile(const QString &path);

// Size of the regular file at `path` (links not followed); absent otherwise.
std::optional<long long> regularFileSize(const QString &path);

// Removes a file; failures are ignored.
void removeQuietly(const QString &path);

// Device and inode of what `path` names, links followed.
struct Identity
{
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const Identity &) const = default;
};
std::optional<Identity> identity(const QString &path);

// Moves `from` to the first of the names `candidate(1)`, `candidate(2)`, …
// at which nothing stands, never replacing a file: a name taken between the
// look and the move is passed over. Returns the name taken. Throws
// SystemError as moveNoReplace() does, and EEXIST naming the last name
// tried when `attempts` names were all taken.
QString moveToFreeName(const QString &from, const std::function<QString(int n)> &candidate, int attempts = 1000);

// Gives `from` the name `to`, replacing what stands there (a rename). Throws
// SystemError naming `to`.
void replace(const QString &from, const QString &to);

// A second name `to` for the file `from` (a hard link). Throws SystemError
// naming `to` (EEXIST when something stands there).
void hardLink(const QString &from, const QString &to);

// Writes `bytes` to a new hidden file of a made-up name in `folder`, the
// name starting with `prefix`, and flushes its data to the disk; returns its
// path. Throws SystemError; on failure nothing is left behind.
QString writeHiddenFile(const QString &folder, const QString &prefix, const QByteArray &bytes);

// The whole content of the regular file at `path`. Anything else (a FIFO or
// a device, which could block or never end; a folder) is refused. Throws
// SystemError naming the path.
QByteArray readRegularFile(const QString &path);

// Size, modification time (nanoseconds since the epoch), inode and device of
// what `path` names, links followed: enough to tell whether a file was
// replaced or rewritten since it was last seen.
struct Stamp
{
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
    bool operator==(const Stamp &) const = default;
};
std::optional<Stamp> stamp(const QString &path);

// Opens the regular file at `relative` ("/" between names) below `folder`
// with `flags` (O_RDONLY and the like), the way a copy of a card file is
// read: no step below the folder follows a symbolic link, and no step
// leaves the folder's file system (a mount or another disk inside it), so
// that what is read lies at that very path on the folder's own disk. The
// folder itself is taken as named, links included. Returns the descriptor,
// or -1 with errno set: ELOOP or ENOTDIR where a link stands on the way,
// EXDEV where a step leads to another file system, EINVAL for a name that
// is empty, "." or ".." or for anything but a regular file at the end,
// ENOENT where nothing is.
int openBeneath(const QString &folder, const QString &relative, int flags);

// Whether a regular file of `size` bytes lies at `relative` below `folder`
// as openBeneath() finds it.
bool holdsFileBeneath(const QString &folder, const QString &relative, long long size);

} // namespace FileOps
} // namespace ravesk
