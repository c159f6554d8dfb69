#pragma once

#include "engine/HashFormat.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace ravesk {

// What the verification of a sealed folder found. ok + mismatched +
// unreadable + missing + unverifiable always equals total.
struct MHLCheckResult
{
    int generations = 0;      // generation files of every history read, readable or not
    int total = 0;            // distinct paths with a recorded checksum
    int ok = 0;               // files whose checksum equals the recorded one
    QStringList mismatched;   // ascending; read whole, and the checksum differs
    QStringList unreadable;   // ascending; could not be read (an error, or not a regular file)
    QStringList missing;      // ascending; not found under the root, or not to be read there
    // Listed paths that lead out of the folder (through a link): there, but
    // not read, since what they lead to is no part of the folder; each with
    // why, in French.
    QMap<QString, QString> unverifiable;
    QStringList extra;        // regular files no generation lists, in walk order
    // Files no generation lists that the station's ignore patterns leave
    // out, so not among `extra` (another reader may report them as new).
    int ignored = 0;
    QString algorithmUsed;    // display names of the formats verified, sorted, ", "
    // What made a history itself unsure, one French sentence each, naming
    // the manifest: a generation that cannot be read or is not well-formed,
    // one changed since its chain recorded it, the chain gone, a listed path
    // that leaves the folder, a child history referenced but absent. Files
    // such a manifest lost may show among `extra`.
    QStringList errors;
    // Each path whose file equals its recorded checksum, with that checksum
    // (in the format the history recorded; lower-case hexadecimal, or a C4
    // identifier): what the check proved, file by file.
    QMap<QString, QString> matched;
    // Each listed path with the format of the checksum it was compared with:
    // a file proves the card's own checksum only in the card's format.
    QMap<QString, HashFormat> formats;
    // The folders below the root that hold a history of their own (with a
    // generation or a chain), each ending with "/": what lies in them is
    // theirs to vouch for, not the root's.
    QStringList childHistories;
    // Listed paths a history recorded with two values from one generation
    // to another (one of `errors` names each): no reader takes them for one
    // set of bytes.
    QStringList changed;
    // The root's own history read whole: every generation readable and
    // well-formed, its chain there and matching them. Other readers refuse
    // a folder whose history is not.
    bool rootWhole = true;

    // Something was checked, nothing differs, nothing is missing or
    // unreadable, and every history was read whole.
    bool clean() const
    {
        return ok > 0 && mismatched.isEmpty() && unreadable.isEmpty() && missing.isEmpty() && unverifiable.isEmpty()
               && errors.isEmpty();
    }

    bool operator==(const MHLCheckResult &) const = default;
};

} // namespace ravesk
