/*
 * Computes one checksum over the rest of a reader's current file. The overloads narrow down to the
 * last one: an algorithm becomes a format, and a path becomes a reader with that single file
 * queued. The last one cuts the reads into blocks, and after each block reports progress and asks
 * whether to stop.
 */
#include "engine/FileHasher.h"

#include "engine/ChecksumAccumulator.h"
#include "engine/EngineError.h"
#include "platform/DirectReadAhead.h"

#include <algorithm>

namespace ravesk {

QString FileHasher::hash(const QString &path, HashAlgorithm algorithm, std::size_t bufferSize,
                         const std::function<bool()> &isCancelled,
                         const std::function<void(qint64)> &onBytes)
{
    return hash(path, hashFormatOf(algorithm), bufferSize, isCancelled, onBytes);
}

QString FileHasher::hash(DirectReadAhead &reader, HashAlgorithm algorithm, std::size_t bufferSize,
                         const std::function<bool()> &isCancelled,
                         const std::function<void(qint64)> &onBytes)
{
    return hash(reader, hashFormatOf(algorithm), bufferSize, isCancelled, onBytes);
}

QString FileHasher::hash(const QString &path, HashFormat format, std::size_t bufferSize,
                         const std::function<bool()> &isCancelled,
                         const std::function<void(qint64)> &onBytes)
{
    DirectReadAhead reader(bufferSize); // stops its reads and closes the file on every way out
    reader.add(path);
    // The file must be made current before the overload below pulls from it.
    reader.nextFile();
    return hash(reader, format, bufferSize, isCancelled, onBytes);
}

QString FileHasher::hash(DirectReadAhead &reader, HashFormat format, std::size_t bufferSize,
                         const std::function<bool()> &isCancelled,
                         const std::function<void(qint64)> &onBytes)
{
    ChecksumAccumulator sum(format);
    if (isCancelled && isCancelled())
        throw EngineError::cancelled();
    // The reads come in the reader's own sizes; the caller sees blocks of
    // `bufferSize`, each hashed whole before it is reported.
    const std::size_t block = bufferSize > 0 ? bufferSize : 1;
    // Lives outside the loop because one read can span two blocks. With blocks of 8 and reads of
    // 5, 5 and 5, the blocks are 8 (5 + 3) and 7 (2 + 5).
    std::span<const char> read;
    for (;;) {
        std::size_t hashed = 0;
        while (hashed < block) {
            if (read.empty()) {
                read = reader.next();
                if (read.empty())
                    break;
            }
            const std::size_t n = std::min(block - hashed, read.size());
            sum.update(read.data(), n);
            read = read.subspan(n);
            hashed += n;
        }
        // Reached for an empty file or a length that is an exact multiple of the block, so no
        // block of length 0 is reported.
        if (hashed == 0)
            break;
        if (onBytes)
            onBytes(qint64(hashed));
        if (isCancelled && isCancelled())
            throw EngineError::cancelled();
        // A short block means the reader already gave its empty span, so next() is not asked
        // again.
        if (hashed < block)
            break;
    }
    return sum.hexDigest();
}

} // namespace ravesk
