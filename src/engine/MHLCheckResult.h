#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace ravesk {

// What the verification of a sealed folder found. ok + mismatched + missing
// always equals total.
struct MHLCheckResult
{
    int generations = 0;      // ".mhl" names in the "ascmhl" folder, readable or not
    int total = 0;            // distinct paths with a checksum that can be verified
    int ok = 0;               // files whose checksum equals the recorded one
    QStringList mismatched;   // ascending; an unreadable file reads "<path> (illisible)"
    QStringList missing;      // ascending; not found under the root, or not to be read there
    QStringList extra;        // regular files no generation lists, in walk order
    int unsupported = 0;      // paths listed only with checksums that are not verified
    QString algorithmUsed;    // display names of the algorithms verified, sorted, ", "
    // What made the history itself unsure, one French sentence each, naming
    // the manifest: a generation that cannot be read or is not well-formed,
    // a listed path that leaves the folder, a child history referenced but
    // absent. Files such a manifest lost may show among `extra`.
    QStringList errors;
    // Each path whose file equals its recorded checksum, with that checksum
    // (lower-case hexadecimal): what the check proved, file by file.
    QMap<QString, QString> matched;

    // Nothing differs, nothing is missing and every manifest was read whole.
    bool clean() const { return mismatched.isEmpty() && missing.isEmpty() && errors.isEmpty(); }

    bool operator==(const MHLCheckResult &) const = default;
};

} // namespace ravesk
