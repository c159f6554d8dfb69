#include "workflow/ClipMerge.h"

#include <QHash>
#include <QSet>

namespace ravesk::ClipMerge {

QList<Clip> merge(const QList<Clip> &existing, const QList<Clip> &built, bool builtCoversCard)
{
    QHash<QString, const Clip *> byPath;
    for (const Clip &c : existing)
        if (!byPath.contains(c.relativePath))
            byPath.insert(c.relativePath, &c);

    QList<Clip> out;
    out.reserve(built.size());
    for (const Clip &fresh : built) {
        const Clip *old = byPath.value(fresh.relativePath, nullptr);
        if (!old) {
            out.append(fresh);
            continue;
        }
        Clip kept = *old;
        kept.size = fresh.size;
        kept.hash = fresh.hash;
        kept.verifiedCopies = fresh.verifiedCopies;
        kept.sourceVerified = fresh.sourceVerified;
        kept.files = fresh.files;
        out.append(kept);
    }
    if (!builtCoversCard) {
        QSet<QString> reached;
        for (const Clip &fresh : built)
            reached.insert(fresh.relativePath);
        for (const Clip &c : existing)
            if (!reached.contains(c.relativePath))
                out.append(c);
    }
    return out;
}

} // namespace ravesk::ClipMerge
