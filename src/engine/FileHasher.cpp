#include "engine/FileHasher.h"

#include "engine/ChecksumAccumulator.h"
#include "engine/EngineError.h"
#include "platform/DirectReader.h"

namespace ravesk {

QString FileHasher::hash(const QString &path, HashAlgorithm algorithm, std::size_t bufferSize,
                         const std::function<bool()> &isCancelled,
                         const std::function<void(qint64)> &onBytes)
{
    DirectReader reader; // closes the file on every way out
    reader.open(path);
    ChecksumAccumulator sum(algorithm);
    if (isCancelled && isCancelled())
        throw EngineError::cancelled();
    const std::size_t block = bufferSize > 0 ? bufferSize : 1;
    for (;;) {
        const auto bytes = reader.next(block);
        if (bytes.empty())
            break;
        sum.update(bytes.data(), bytes.size());
        if (onBytes)
            onBytes(qint64(bytes.size()));
        if (isCancelled && isCancelled())
            throw EngineError::cancelled();
    }
    return sum.hexDigest();
}

} // namespace ravesk
