#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QString>

#include <functional>

namespace ravesk {

// Writes `data` to `path` atomically: the bytes go to a temporary file in the
// same folder, are flushed to the disk, and the temporary file replaces the
// target in one rename; the folder is synced afterwards. Either the old file
// or the complete new one is on disk, never a mix. Returns false with a French
// message in `error` when the file cannot be written.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);
// The same, with `beforeRename` called once the temporary file is written
// and flushed, just before it takes the target's name (a large file takes
// seconds to write: what stands at the target then is what gets replaced).
// When it answers false, with a French message in its argument, nothing is
// replaced and that message is the error.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error,
                         const std::function<bool(QString *error)> &beforeRename);

// Writes many files atomically with two flushes in all instead of two per
// file: every file is first written under a hidden temporary name beside its
// target, the file systems are flushed once, then each temporary file replaces
// its target in list order and each folder is synced once. A failure stops at
// the first file that cannot be placed: the files before it are in place, the
// temporary files of the others are removed. Returns the number of files
// placed; on failure `error` holds a French message naming the file and
// `failedIndex` its index in `files`.
struct PendingFile
{
    QString path;
    QByteArray data;
};
qsizetype writeFilesAtomically(const QList<PendingFile> &files, QString *error = nullptr,
                               qsizetype *failedIndex = nullptr);

// Removes the temporary files that writing `targetName` in `folder` left
// behind and that no process holds any longer (a process killed while
// writing): a writer holds its temporary file locked until the file has its
// name. Returns the names removed.
QStringList removeAbandonedTemporaries(const QString &folder, const QString &targetName);

// Flushes a folder's entries (after a rename or a creation inside it).
bool syncDirectory(const QString &dirPath);

// The permissions a plain creation gives a file: 0666 less the process's
// umask, as the copies get. Files made under a temporary name (created 0600)
// are given these before they take their real name.
unsigned plainFileMode();

} // namespace ravesk
