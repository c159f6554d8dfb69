#pragma once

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

    bool operator==(const MHLCheckResult &) const = default;
};

} // namespace ravesk
