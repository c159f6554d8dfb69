/*
 * Reads copies below a destination folder, hashes them and turns each result into a proof against
 * the card's checksum. proveAll() queues paths in a read-ahead reader, takes them back in the same
 * order through readCurrent() and passes each result to judge(); prove() is the same for a single
 * file. A file that cannot be read becomes a failed proof and the loop goes on, while a
 * cancellation leaves by exception and the list built so far is lost.
 */
#include "engine/CopyReader.h"

#include "engine/EngineError.h"
#include "engine/FileHasher.h"
#include "platform/Clock.h"
#include "platform/DirectReadAhead.h"
#include "platform/SystemError.h"

#include <cerrno>

namespace ravesk::CopyReader {

namespace {

// Why nothing could be read: a file that is not there of its own at the
// path on this disk is missing; any other failure leaves it unreadable.
ProofWhy whyOf(int code)
{
    switch (code) {
    case ENOENT:
    case ELOOP:
    case ENOTDIR:
    case EXDEV:
    case EINVAL:
        return ProofWhy::missing;
    default:
        return ProofWhy::unreadable;
    }
}

// The current file of `reader`, hashed; rethrows a cancellation.
Read readCurrent(DirectReadAhead &reader, HashAlgorithm algorithm, const Options &options)
{
    Read read;
    try {
        // Moves the reader on by one file, so it must be called once for each queued path to keep
        // results and files in step.
        reader.nextFile();
    } catch (const SystemError &e) {
        read.why = whyOf(e.code());
        return read;
    }
    try {
        read.checksum = FileHasher::hash(reader, algorithm, options.bufferSize, options.isCancelled, options.onBytes);
    } catch (const EngineError &e) {
        // Only a cancellation travels on; any other failure belongs to this file alone.
        if (e.kind() == EngineError::Kind::cancelled)
            throw;
        read.why = ProofWhy::unreadable;
    } catch (const std::exception &) {
        read.why = ProofWhy::unreadable;
    }
    return read;
}

} // namespace

CopyProof judge(int destination, const Read &read, const QString &cardChecksum, ProofHow how)
{
    // Starts out as failed, so only a match below can make it count.
    CopyProof proof{destination, ProofHow::failed, read.why, read.checksum, clock().now()};
    if (read.why != ProofWhy::none)
        return proof;
    // An empty checksum is refused first, otherwise it would match an equally empty one of the
    // card.
    if (!read.checksum.isEmpty() && read.checksum.compare(cardChecksum, Qt::CaseInsensitive) == 0) {
        proof.how = how;
        proof.why = ProofWhy::none;
    } else {
        proof.why = ProofWhy::differs;
    }
    return proof;
}

CopyProof prove(const QString &folder, int destination, const Wanted &file, HashAlgorithm algorithm, ProofHow how,
                const Options &options)
{
    return proveAll(folder, destination, {file}, algorithm, how, options).value(0);
}

QList<CopyProof> proveAll(const QString &folder, int destination, const QList<Wanted> &files, HashAlgorithm algorithm,
                          ProofHow how, const Options &options,
                          const std::function<void(int, const CopyProof &)> &onProof)
{
    QList<CopyProof> out;
    out.reserve(files.size());
    if (files.isEmpty())
        return out;
    if (options.isCancelled && options.isCancelled())
        throw EngineError::cancelled();
    // A few files ahead of the one hashed, within the reader's buffers.
    constexpr int filesAhead = 16;
    DirectReadAhead reader(options.bufferSize);
    int queued = 0;
    for (int i = 0; i < files.size(); ++i) {
        // Keeps a sliding window: files 0 to 15 are queued before the first is hashed, then file
        // 16 joins at i = 1, and so on to the end of the list.
        while (queued < files.size() && queued < i + filesAhead) {
            reader.addBeneath(folder, files.at(queued).relativePath);
            ++queued;
        }
        const Read read = readCurrent(reader, algorithm, options);
        out.append(judge(destination, read, files.at(i).checksum, how));
        // Reported inside the loop, so the caller has the proofs made before a later cancellation.
        if (onProof)
            onProof(i, out.last());
    }
    return out;
}

} // namespace ravesk::CopyReader
