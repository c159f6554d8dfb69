#pragma once

#include "engine/MHLCreator.h"
#include "model/Enums.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ravesk {

// ASC MHL v2 sealing of a destination folder: each sealing adds one generation
// file to <root>/ascmhl and rewrites the chain file that lists every
// generation with the C4 identifier of its bytes. This is the only writer of
// the format; the folder verifier reads the generations back.
namespace ASCMHL {

// One file listed in a generation.
struct Entry
{
    QString path;                       // relative to the destination root, "/" separators
    qint64 size = 0;                    // bytes
    std::optional<QDateTime> modified;  // the file's modification date, when known
    QString hash;                       // lowercase hexadecimal, with the generation's algorithm
};

// Writes a new generation of `root` listing `entries`, then rewrites the
// chain. Returns the absolute path of the generation file written. Throws a
// std::runtime_error (EngineError) with a French message when the folder
// cannot be created or a file cannot be written; files already written stay.
// An existing generation file is never replaced. The ignore list written is
// `ignore` followed by the format's own "ascmhl" and "ascmhl/" when missing.
QString writeGeneration(const QString &root, const QList<Entry> &entries, HashAlgorithm algorithm,
                        const MHLCreator &creator, const QStringList &ignore,
                        const QDateTime &date);

// Rewrites <folder>/ascmhl_chain.xml from the generation files present in
// `folder` (the "ascmhl" folder). Throws as writeGeneration does.
void writeChain(const QString &folder);

// What putting the history of a destination back in order did (names are
// bare file names in its "ascmhl" folder).
struct Repair
{
    QStringList temporariesRemoved;   // a sealing's own temporary files
    QStringList generationsChained;   // whole generations the chain lacked, now listed
    QStringList generationsRemoved;   // cut-short generations the chain lacked
    // The "ascmhl" folder itself, left empty by the above (a first sealing
    // cut short): a folder without a chain is refused by other tools, and a
    // root without one is a root never sealed.
    bool folderRemoved = false;
    // Why the history was left as it was, when it could not be read or
    // mended; empty otherwise.
    QString problem;

    bool changed() const
    {
        return !temporariesRemoved.isEmpty() || !generationsChained.isEmpty() || !generationsRemoved.isEmpty()
               || folderRemoved;
    }
};

// Brings the history of `root` (the folder that holds "ascmhl") back to a
// whole one after a sealing cut short (the application killed, the machine
// stopped): the temporary files of the generation and of the chain are
// removed; a generation that the chain does not list yet is added to it when
// it reads whole, and removed when it does not. Nothing the chain lists is
// removed or hashed again, and only names this writer makes are touched. A
// root without a history is left alone. Never throws: what could not be done
// is in `problem`.
Repair repairHistory(const QString &root);

// The UTC stamp of a generation file name: "yyyy-MM-dd_HHmmss" followed by "Z".
QString fileStamp(const QDateTime &date);

// A folder name made safe for a file name: letters, numbers, "-" and "_"
// stay, everything else becomes "_"; an empty result becomes "racine".
QString sanitize(const QString &name);

// The C4 identifier (SMPTE ST 2114) of some bytes: "c4" and 88 base-58 digits
// of their SHA-512 digest.
QString c4(const QByteArray &bytes);

} // namespace ASCMHL
} // namespace ravesk
