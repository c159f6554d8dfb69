#pragma once

#include "engine/HashFormat.h"
#include "model/Enums.h"

#include <QString>

#include <cstddef>
#include <functional>

namespace ravesk {

class DirectReadAhead;

// Hashes whole files with the system file cache bypassed, so a copy just
// written is read from the device. The reads run ahead of the hashing on
// threads of their own (DirectReadAhead), so that the device and the
// processor work at once. Stateless: may run on several threads at once.
namespace FileHasher {

// Returns the checksum of the file at `path` as ChecksumAccumulator writes it.
// The file is hashed in blocks of `bufferSize` bytes (the last one shorter).
// `isCancelled` is asked before the first block and after every block;
// `onBytes` receives each block's length after it is hashed. Both are called
// on the calling thread. Throws SystemError when the file cannot be opened or
// read, EngineError::cancelled() when cancelled.
QString hash(const QString &path, HashAlgorithm algorithm, std::size_t bufferSize,
             const std::function<bool()> &isCancelled = {},
             const std::function<void(qint64)> &onBytes = {});

// The same for what `reader` has not yet handed out of its current file
// (all of it when nextFile() has just been called): the files queued after
// it are read meanwhile. Throws SystemError when a read fails.
QString hash(DirectReadAhead &reader, HashAlgorithm algorithm, std::size_t bufferSize,
             const std::function<bool()> &isCancelled = {},
             const std::function<void(qint64)> &onBytes = {});

// The same in any format a manifest may record.
QString hash(const QString &path, HashFormat format, std::size_t bufferSize,
             const std::function<bool()> &isCancelled = {},
             const std::function<void(qint64)> &onBytes = {});
QString hash(DirectReadAhead &reader, HashFormat format, std::size_t bufferSize,
             const std::function<bool()> &isCancelled = {},
             const std::function<void(qint64)> &onBytes = {});

} // namespace FileHasher
} // namespace ravesk
