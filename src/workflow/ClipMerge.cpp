/*
 * Rebuilds a card's clip list in two passes joined by relative path: the new clips first, each
 * laid over its earlier record, then the earlier clips that no new one matched.
 */
#include "workflow/ClipMerge.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace ravesk::ClipMerge {

QList<Clip> merge(const QList<Clip> &existing, const QList<Clip> &built, bool builtCoversCard,
                  const QSet<QString> &kept)
{
    // Holds pointers into `existing`, which must stay unmodified meanwhile; on a duplicate path
    // the first clip wins.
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
        // This copy hides the `kept` parameter until the loop body ends.
        Clip kept = *old;
        kept.size = fresh.size;
        kept.hash = fresh.hash;
        kept.verifiedCopies = fresh.verifiedCopies;
        kept.sourceVerified = fresh.sourceVerified;
        kept.files = fresh.files;
        out.append(kept);
    }
    QSet<QString> reached;
    for (const Clip &fresh : built)
        reached.insert(fresh.relativePath);
    const auto holdsKept = [&kept](const Clip &c) {
        // A clip listing no files is judged by its own path.
        const QStringList files = c.files.isEmpty() ? QStringList{c.relativePath} : c.files;
        return std::any_of(files.cbegin(), files.cend(), [&kept](const QString &f) { return kept.contains(f); });
    };
    // With A, B, C existing and B, D built from a partial copy, the result is B, D, A, C.
    for (const Clip &c : existing)
        if (!reached.contains(c.relativePath) && (!builtCoversCard || holdsKept(c)))
            out.append(c);
    return out;
}

} // namespace ravesk::ClipMerge
