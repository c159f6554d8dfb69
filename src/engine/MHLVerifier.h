#pragma once

#include "engine/CopyReader.h"
#include "engine/HashFormat.h"
#include "engine/MHLCheckResult.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>

namespace ravesk {

// Verifies a folder against its ASC MHL histories: every listed file is
// hashed again and compared with its recorded checksum, and every regular
// file that no generation lists is reported. Stateless; runs on the caller's
// thread, and on a second thread of its own while the hash, not the device,
// is what holds the verification back.
namespace MHLVerifier {

// Reads kept in flight by the first lane of hashing (the one that always
// runs), each of the block size given to verify().
constexpr int readsInFlight = 8;
// And by the second, when it runs: both lanes' buffers stay within 64 MiB.
constexpr int secondLaneReads = 3;

// Called with (index, total, path) just before the file at `index` of the
// sorted list is verified, then once with (total, total, "") at the end.
using Progress = std::function<void(int index, int total, const QString &path)>;

// `root` is the folder that holds "ascmhl"; `bufferSize` is the number of
// bytes per read while hashing. Throws EngineError::copy when the root
// holds no generation and no chain that records one. Every history is read through MHLHistory: the root's,
// and that of every folder below it that holds one (whether a generation
// references it or not), each checked against its chain; what makes one
// unsure (a manifest changed or gone, the chain gone, a generation that does
// not read whole) is an error of the result, and what such a manifest held
// still counts. A file is compared, in the format it was first recorded in
// (c4, md5, sha1, xxh128, xxh3, xxh64), with the value the latest generation
// that lists it in that format recorded: a later generation in another
// format does not excuse bytes the first no longer matches. Manifest paths are taken as written
// and matched once normalised ("A/./x" and "A//x" are "A/x"). Paths of a
// manifest are outside input: one that is absolute or has a ".." component
// is an error of the result and never read; one that leads out of the root
// through a link is never read and is reported missing; only regular files
// are hashed. Files no history lists are reported, except what the station
// ignores, what the root history's ignore patterns cover, and the histories'
// own "ascmhl" folders.
// `stop`, when given and raised, is read before each file: the verification
// ends with EngineError::cancelled.
//
// `known`, when given, holds files already read in one format (by the
// reader of copies, at their own path): a listed file it holds in the
// format the history recorded is judged from that read, not read again.
struct Known
{
    HashFormat format = HashFormat::xxh64;
    QHash<QString, CopyReader::Read> reads; // by path relative to the root
    // Only what was read is judged: a listed file `reads` does not hold is
    // neither read nor counted (the histories themselves are still read
    // whole, and their faults are errors of the result).
    bool onlyKnown = false;
};
MHLCheckResult verify(const QString &root, std::size_t bufferSize, const Progress &progress = {},
                      const std::atomic<bool> *stop = nullptr, const Known *known = nullptr);

// What the histories just checked say of the file at `path` (relative to
// the root): `silent` when no history lists it (a child history's files,
// the root history's own); judged in whichever format the history holds it
// to (its first), whatever format the caller read it in; `contradicts` when the
// file there is not the bytes they recorded, when they recorded it with two
// values from one generation to another (readers hold a file to its first
// one), or when the root's history is not whole (no reader takes such a
// folder for sealed); `vouches` otherwise. A copy counts
// only where its histories do not contradict it.
enum class Vouch { vouches, silent, contradicts };
Vouch vouch(const MHLCheckResult &result, const QString &path);

// For tests: a second lane of hashing starts at the first file, whatever the
// device's speed against the hash.
void secondLaneForTesting(bool always);

} // namespace MHLVerifier
} // namespace ravesk
