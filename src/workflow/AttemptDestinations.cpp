#include "workflow/AttemptDestinations.h"

#include <QHash>

namespace ravesk::AttemptDestinations {

namespace {

// Renumbers every destination index of `file` through `map` (old to new);
// an index the map lacks is dropped with what it held. The maps used here
// keep the order of indices, so the record's lists stay ascending.
OffloadedFile renumbered(const OffloadedFile &file, const QHash<int, int> &map)
{
    OffloadedFile out = file;
    out.verifiedDestinations.clear();
    for (int d : file.verifiedDestinations)
        if (map.contains(d))
            out.verifiedDestinations.append(map.value(d));
    out.proofs.clear();
    for (CopyProof p : file.proofs)
        if (map.contains(p.destination)) {
            p.destination = map.value(p.destination);
            out.proofs.append(p);
        }
    out.storedPaths.clear();
    for (auto it = file.storedPaths.cbegin(); it != file.storedPaths.cend(); ++it) {
        bool ok = false;
        const int d = it.key().toInt(&ok);
        if (ok && map.contains(d))
            out.storedPaths.insert(QString::number(map.value(d)), it.value());
    }
    return out;
}

// A file whose copies are proven on every disk the attempt keeps failed
// only on the disks it leaves out (a disk gone mid-copy fails what it held
// too): for this attempt it is secured, so it counts among the files kept and
// is not copied again. The engine still reads the card and each kept copy
// again before it trusts it.
OffloadedFile securedOnKept(OffloadedFile file, int keptCount)
{
    if (isSecured(file.status) || file.hash.isEmpty() || keptCount <= 0)
        return file;
    for (int d = 0; d < keptCount; ++d)
        if (!file.verifiedDestinations.contains(d))
            return file;
    file.status = FileStatus::verified;
    file.note.reset();
    return file;
}

bool identity(const QList<int> &kept)
{
    for (int i = 0; i < kept.size(); ++i)
        if (kept.at(i) != i)
            return false;
    return true;
}

} // namespace

QList<int> kept(int count, const QList<int> &leftOut)
{
    QList<int> out;
    for (int i = 0; i < count; ++i)
        if (!leftOut.contains(i))
            out.append(i);
    return out;
}

OffloadedFile toCard(const OffloadedFile &file, const QList<int> &kept)
{
    QHash<int, int> map;
    for (int i = 0; i < kept.size(); ++i)
        map.insert(i, kept.at(i));
    return renumbered(file, map);
}

OffloadedFile toAttempt(const OffloadedFile &file, const QList<int> &kept)
{
    QHash<int, int> map;
    for (int i = 0; i < kept.size(); ++i)
        map.insert(kept.at(i), i);
    return renumbered(file, map);
}

OffloadRequest narrowed(const OffloadRequest &request, const QList<int> &kept)
{
    if (identity(kept) && kept.size() == request.destinations.size())
        return request;
    OffloadRequest out = request;
    out.destinations.clear();
    out.destinationRoots.clear();
    for (int k : kept) {
        out.destinations.append(request.destinations.value(k));
        out.destinationRoots.append(request.destinationRoots.value(k));
    }
    out.skip.clear();
    for (const OffloadedFile &f : request.skip)
        out.skip.append(securedOnKept(toAttempt(f, kept), int(kept.size())));
    return out;
}

void toCard(OffloadOutcome &outcome, const QList<int> &kept, const QList<int> &leftOut,
            const QList<OffloadedFile> &earlier)
{
    if (leftOut.isEmpty() && identity(kept))
        return;
    for (OffloadOutcome::MovedCopy &m : outcome.movedAside)
        m.destination = kept.value(m.destination, -1);
    for (OffloadOutcome::LostCopy &l : outcome.lostCopies)
        l.destination = kept.value(l.destination, -1);
    QHash<QString, const OffloadedFile *> byPath;
    for (const OffloadedFile &f : earlier)
        byPath.insert(f.sourceRelativePath.value_or(f.relativePath), &f);
    for (OffloadedFile &f : outcome.files) {
        f = toCard(f, kept);
        const OffloadedFile *before = byPath.value(f.sourceRelativePath.value_or(f.relativePath));
        if (!before)
            continue;
        for (int d : leftOut) {
            const std::optional<CopyProof> proof = before->proofOn(d);
            if (!proof)
                continue;
            f.prove(*proof);
            f.setPathOn(d, before->pathOn(d));
        }
    }
}

OffloadProgress toCard(const OffloadProgress &progress, const QList<int> &kept, int count)
{
    if (kept.size() == count && identity(kept))
        return progress;
    OffloadProgress out = progress;
    out.verifiedBytes = QList<qint64>(count, 0);
    for (int i = 0; i < kept.size() && i < progress.verifiedBytes.size(); ++i)
        if (kept.at(i) < count)
            out.verifiedBytes[kept.at(i)] = progress.verifiedBytes.at(i);
    return out;
}

} // namespace ravesk::AttemptDestinations
