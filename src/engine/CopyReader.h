#pragma once

#include "model/Enums.h"
#include "model/OffloadedFile.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <functional>

namespace ravesk {

// The one reader of the copies of a card: every job that says whether a
// copy counts (the offload's read-back, a relaunch, the re-verification,
// the extra copy) reads it here and records what it found through
// OffloadedFile::prove.
//
// A copy is the regular file at the card's own path below the destination
// folder. It is opened step by step without following a symbolic link and
// without leaving the folder's file system (FileOps::openBeneath), so the
// bytes read are those of that path on the folder's own disk: a link to
// another copy, a file of another disk mounted inside the folder, or a copy
// kept under another name is no copy there. The bytes are read from the
// device (the file cache bypassed) and hashed in the card's algorithm; the
// copy counts only when that is the card's checksum.
//
// Stateless; may run on several threads at once.
namespace CopyReader {

struct Options
{
    std::size_t bufferSize = std::size_t(8) << 20; // bytes per read
    // Asked before and after every block; true ends the read with
    // EngineError::cancelled.
    std::function<bool()> isCancelled;
    // Each block's length once hashed.
    std::function<void(qint64)> onBytes;
};

// One card file to read on a destination.
struct Wanted
{
    QString relativePath; // the card's path, relative to the destination folder
    QString checksum;     // the card's checksum of the file
};

// What one read found, in any format (the checksum empty when nothing could
// be read, `why` saying why: missing where nothing of its own lies at the
// path on the folder's disk, unreadable where it could not be read whole).
struct Read
{
    QString checksum;
    ProofWhy why = ProofWhy::none;
};

// Reads the copy of one card file on destination `destination` (its folder
// `folder`) and judges it against the card's checksum: a proof `how` when
// the bytes read are the card's, else a failed one saying why (differs,
// missing, unreadable) with what was read. Throws EngineError::cancelled.
CopyProof prove(const QString &folder, int destination, const Wanted &file, HashAlgorithm algorithm, ProofHow how,
                const Options &options = {});

// The same for many card files of one destination, in their order, the next
// ones read ahead while one is hashed. `onProof`, when given, receives each
// proof (with its index in `files`) as soon as it is made.
QList<CopyProof> proveAll(const QString &folder, int destination, const QList<Wanted> &files, HashAlgorithm algorithm,
                          ProofHow how, const Options &options = {},
                          const std::function<void(int, const CopyProof &)> &onProof = {});

// The judgement alone: what a read of the card file's copy proves.
CopyProof judge(int destination, const Read &read, const QString &cardChecksum, ProofHow how);

} // namespace CopyReader
} // namespace ravesk
