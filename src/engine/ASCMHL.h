#pragma once

#include "engine/MHLCreator.h"
#include "model/Enums.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace ravesk {

// ASC MHL v2 sealing of a destination folder: each sealing adds one generation
// file to <root>/ascmhl and a line for it to the chain file, which keeps the
// C4 identifier it recorded for every earlier generation. Files inside a
// folder that holds a history of its own (a card sealed by another tool) are
// sealed in that history, whose new generation this one references. This is
// the only writer of the format; histories are read through MHLHistory.
namespace ASCMHL {

// One file listed in a generation.
struct Entry
{
    QString path;                       // relative to the destination root, "/" separators
    qint64 size = 0;                    // bytes
    std::optional<QDateTime> modified;  // the file's modification date, when known
    QString hash;                       // lowercase hexadecimal, with the generation's algorithm
    // The path the file had before it took `path`, when the job renamed it
    // (a copy of ours moved aside for the card's bytes); empty when none.
    // Written only where the bytes are those the history recorded there,
    // in every format it holds them in, and the same generation lists the
    // bytes now at that path.
    QString previousPath = {};
    // The name the file was written under before the job moved it to
    // `path`; empty when it was not moved there. Written as its previous
    // path only where the history holds other bytes at `path`.
    QString placedFrom = {};
    // The name the bytes found already at `path` were written under by the
    // attempt that placed them there, when this job did not move them;
    // written as their previous path only where a generation since
    // recorded the bytes the history held at `path` under another name (a
    // copy set aside): these bytes are new there.
    QString placedEarlier = {};
};

// Writes a new generation of `root` listing `entries`, then its chain.
// Before anything is written the history is read whole: a generation the
// chain records that changed or is gone, a chain gone or unreadable, or a
// generation the chain lacks refuses the sealing (EngineError::history,
// naming the manifest). The names of what is about to be written are
// recorded in the history first, so that a sealing cut short can be mended
// without touching anything else (see repairHistory).
// Entries under a folder that holds its own "ascmhl" history go to a new
// generation of that history (paths relative to it), which the parent's
// generation references; entries inside any "ascmhl" folder are histories,
// not content, and are not listed. A checksum the history already recorded
// for the same path and algorithm is written with the action "verified",
// one never recorded with "original", and another one with "failed" (the
// file changed since) -- except where the job put new bytes at a path the
// history holds other bytes for, after moving the earlier ones aside: the
// earlier file is recorded as renamed to its new name, and the new bytes as
// an original come from the name they were written under (`placedFrom`),
// so that every reader follows each set of bytes to where it lies now.
// Readers follow one such rename per path: a path already renamed into
// once is recorded as "failed" again, and vouches for nothing. A path the
// history never recorded whose bytes are those it recorded at a name now
// gone from the folder is recorded as renamed from that name, as the
// format's own tools record a rename they find (a card sealed elsewhere
// whose clip was renamed before its copy). The ignore list written is the history's
// latest one (when it has generations), then `ignore`, then the format's
// own "ascmhl" and "ascmhl/". Returns the absolute path of the root's new
// generation. Throws EngineError with a French message when a path cannot
// be held by an XML document, the folder cannot be created, "ascmhl" leads
// to a folder the root lists under another spelling (a disk that does not
// tell capitals from small letters, where the card holds "ASCMHL"), or a
// file cannot be written; files already written stay. An existing generation file is
// never replaced.
QString writeGeneration(const QString &root, const QList<Entry> &entries, HashAlgorithm algorithm,
                        const MHLCreator &creator, const QStringList &ignore,
                        const QDateTime &date);

// True when `name`, a file's name in a history's "ascmhl" folder, is one
// this writer makes and removes there while it seals: its record of a
// sealing under way, or one of its temporary files. Its repair takes a file
// of such a name for a leftover of its own.
bool isOwnSealingFile(const QString &name);

// The first character of `text` that an XML 1.0 document cannot hold, even
// as a reference (control characters other than tab, line feed and carriage
// return; U+FFFE, U+FFFF; a lone surrogate); none when every one can be.
std::optional<char32_t> firstUnsealable(QStringView text);

// `text` with each such character shown as U+FFFD ("�"), for messages.
QString shownName(const QString &text);

// What putting the history of a destination back in order did (names are
// file names in its "ascmhl" folder, or in a child history's, then behind
// that folder's path).
struct Repair
{
    QStringList temporariesRemoved;   // a sealing's own temporary files and its record
    QStringList generationsChained;   // whole generations of a cut-short sealing, now in the chain
    QStringList generationsRemoved;   // cut-short generations of a cut-short sealing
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
// whole one after a sealing of this writer was cut short (the application
// killed, the machine stopped): its temporary files are removed, and each
// generation that the sealing recorded before writing it and that the chain
// does not list yet is added to the chain when its bytes are the recorded
// ones, and removed when it does not read whole. A generation no sealing of
// this writer recorded (another tool's, being written) is never touched,
// nor anything the chain lists. A root without a history is left alone.
// Never throws: what could not be done is in `problem`.
Repair repairHistory(const QString &root);

// The UTC stamp of a generation file name: "yyyy-MM-dd_HHmmss" followed by "Z".
QString fileStamp(const QDateTime &date);

// A folder name made safe for a file name: letters, numbers, "-" and "_"
// stay, everything else becomes "_"; an empty result becomes "racine".
QString sanitize(const QString &name);

// The C4 identifier (SMPTE ST 2114) of some bytes: "c4" and 88 base-58 digits
// of their SHA-512 digest.
QString c4(const QByteArray &bytes);

// "&", "<", ">" and the double quote as entities, in that order, and the
// carriage return as a character reference (a parser would turn it into a
// line feed); the apostrophe stays.
QString escaped(const QString &text);

// Where a sealing stops, for tests of what a kill leaves behind: the
// record of the names written, the generation still under its temporary
// name, the generation in place before its chain.
enum class SealingStop { none, afterRecord, afterTemporary, afterGeneration };
// The next sealing to reach `where` for the (`skip` + 1)-th time throws
// SealingStopped there, leaving every file as it is; then the hook is off.
void stopSealingForTesting(SealingStop where, int skip = 0);
struct SealingStopped : std::runtime_error
{
    SealingStopped()
        : std::runtime_error("sealing stopped for a test")
    {
    }
};

} // namespace ASCMHL
} // namespace ravesk
