#pragma once

#include <QByteArray>
#include <QString>

namespace ravesk {

// Writes `data` to `path` atomically: the bytes go to a temporary file in the
// same folder, are flushed to the disk, and the temporary file replaces the
// target in one rename; the folder is synced afterwards. Either the old file
// or the complete new one is on disk, never a mix. Returns false with a French
// message in `error` when the file cannot be written.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

// Flushes a folder's entries (after a rename or a creation inside it).
bool syncDirectory(const QString &dirPath);

} // namespace ravesk
