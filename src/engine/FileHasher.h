#pragma once

#include "model/Enums.h"

#include <QString>

#include <cstddef>
#include <functional>

namespace ravesk {

// Hashes whole files block by block with the system file cache bypassed, so a
// copy just written is read from the device. Stateless: may run on several
// threads at once.
namespace FileHasher {

// Returns the checksum of the file at `path` as ChecksumAccumulator writes it.
// `isCancelled` is asked before the first read and after every block;
// `onBytes` receives each block's length after it is hashed. Both are called
// on the calling thread. Throws SystemError when the file cannot be opened or
// read, EngineError::cancelled() when cancelled.
QString hash(const QString &path, HashAlgorithm algorithm, std::size_t bufferSize,
             const std::function<bool()> &isCancelled = {},
             const std::function<void(qint64)> &onBytes = {});

} // namespace FileHasher
} // namespace ravesk
