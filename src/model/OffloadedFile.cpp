#include "model/OffloadedFile.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

#include <algorithm>

namespace ravesk {

using L = QLatin1StringView;

namespace {

// One proof as the library file holds it. Its checksum is left out when it
// is the file's own (the usual case: a copy proven), and read back as that.
std::optional<CopyProof> decodeProof(const json::Value &value, const QString &fileHash)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    CopyProof p;
    // A proof of no destination is no proof; an unknown way or reason reads
    // as a failed one: a file read by a later version proves nothing here.
    const std::optional<int> destination = json::decode<int>(o.value(L("destination")));
    if (!destination || *destination < 0)
        return std::nullopt;
    p.destination = *destination;
    p.how = json::decode<ProofHow>(o.value(L("how"))).value_or(ProofHow::failed);
    json::field(o, L("why"), p.why);
    p.checksum = json::opt<QString>(o, L("checksum")).value_or(fileHash);
    p.when = json::opt<QDateTime>(o, L("when"));
    return p;
}

void writeProof(json::Writer &w, const CopyProof &p, const QString &fileHash)
{
    w.beginObject();
    json::put(w, L("destination"), p.destination);
    json::put(w, L("how"), p.how);
    if (p.why != ProofWhy::none)
        json::put(w, L("why"), p.why);
    if (p.checksum != fileHash)
        json::put(w, L("checksum"), p.checksum);
    json::put(w, L("when"), p.when);
    w.endObject();
}

} // namespace

size_t qHash(const CopyProof &p, size_t seed)
{
    return (RecordHasher(seed) << p.destination << p.how << p.why << p.checksum << p.when).result();
}

bool OffloadedFile::failedWithLostDisk() const
{
    if (isSecured(status))
        return false;
    bool lost = false;
    for (const CopyProof &p : proofs) {
        if (p.proves())
            continue;
        if (p.why != ProofWhy::diskGone)
            return false;
        lost = true;
    }
    return lost;
}

void OffloadedFile::changedOnCard(const QDateTime &when)
{
    for (const CopyProof &p : QList<CopyProof>(proofs))
        if (p.proves())
            prove({p.destination, ProofHow::failed, ProofWhy::cardChanged, p.checksum, when});
    if (isSecured(status)) {
        status = FileStatus::mismatch;
        note = QStringLiteral("modifié sur la carte depuis sa copie");
    }
}

void OffloadedFile::prove(CopyProof proof)
{
    if (proof.destination < 0)
        return;
    // Kept as the library file keeps instants: to the second.
    if (proof.when)
        proof.when = proof.when->addMSecs(-proof.when->time().msec());
    proof.checksum = proof.checksum.toLower();
    if (proof.proves() && (proof.checksum.isEmpty() || proof.checksum != hash.toLower())) {
        proof.how = ProofHow::failed;
        proof.why = ProofWhy::differs;
    }
    if (proof.proves())
        proof.why = ProofWhy::none;
    // The checksum read is the file's own text when it is the same: one copy
    // of it in memory, however many copies prove it.
    if (proof.checksum == hash)
        proof.checksum = hash;
    const auto at = std::lower_bound(proofs.begin(), proofs.end(), proof.destination,
                                     [](const CopyProof &p, int d) { return p.destination < d; });
    if (at != proofs.end() && at->destination == proof.destination)
        *at = proof;
    else
        proofs.insert(at, proof);
    const int d = proof.destination;
    const auto listed = std::lower_bound(verifiedDestinations.begin(), verifiedDestinations.end(), d);
    const bool present = listed != verifiedDestinations.end() && *listed == d;
    if (proof.proves() && !present)
        verifiedDestinations.insert(listed, d);
    else if (!proof.proves() && present)
        verifiedDestinations.erase(listed);
}

std::optional<CopyProof> OffloadedFile::proofOn(int index) const
{
    for (const CopyProof &p : proofs)
        if (p.destination == index)
            return p;
    return std::nullopt;
}

std::optional<OffloadedFile> OffloadedFile::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    OffloadedFile f;
    json::RecordName record(u"fichier", o);
    json::fileNameField(o, L("relativePath"), f.relativePath);
    record.set(f.relativePath);
    json::field(o, L("sourceRelativePath"), f.sourceRelativePath);
    if (f.sourceRelativePath)
        json::mendFileName(*f.sourceRelativePath, L("sourceRelativePath"));
    json::field(o, L("size"), f.size, json::atLeast<qint64>(0));
    f.modified = json::opt<QDateTime>(o, L("modified"));
    json::field(o, L("hash"), f.hash);
    json::field(o, L("status"), f.status);
    json::field(o, L("note"), f.note);
    f.verifiedDestinations = json::softList(o, L("verifiedDestinations"), json::Range<int>{0, maxDestinationIndex});
    json::field(o, L("sourceVerified"), f.sourceVerified);
    json::field(o, L("storedPaths"), f.storedPaths);
    if (std::any_of(f.storedPaths.cbegin(), f.storedPaths.cend(), [](const QString &path) { return path.contains(QChar(0)); }))
        for (const QString &key : f.storedPaths.keys())
            json::mendFileName(f.storedPaths[key], L("storedPaths"));
    // The proofs say which copies count; the list of verified destinations
    // is rebuilt from them. A file written before proofs were kept had its
    // listed copies counted: each becomes a proof "recorded" of the file's
    // checksum, and a file with no checksum proves nothing. Proofs that do
    // not read as a list prove nothing either.
    const QList<int> listed = f.verifiedDestinations;
    f.verifiedDestinations.clear();
    const json::Value proofs = o.value(L("proofs"));
    if (proofs.isArray()) {
        for (qsizetype i = 0; i < proofs.size(); ++i) {
            const json::Value element = proofs.at(i);
            if (const std::optional<CopyProof> p = decodeProof(element, f.hash))
                f.prove(*p);
            element.release();
        }
    } else if (proofs.isUndefined()) {
        for (int d : listed)
            f.prove({d, ProofHow::recorded, ProofWhy::none, f.hash, std::nullopt});
    }
    return f;
}

void OffloadedFile::write(json::Writer &w) const
{
    write(w, verifiedDestinations);
}

void OffloadedFile::write(json::Writer &w, const QList<int> &verified) const
{
    w.beginObject();
    json::put(w, L("relativePath"), relativePath);
    json::put(w, L("sourceRelativePath"), sourceRelativePath);
    json::put(w, L("size"), size);
    json::put(w, L("modified"), modified);
    json::put(w, L("hash"), hash);
    json::put(w, L("status"), status);
    json::put(w, L("note"), note);
    json::put(w, L("verifiedDestinations"), verified);
    json::put(w, L("sourceVerified"), sourceVerified);
    if (!storedPaths.isEmpty())
        json::put(w, L("storedPaths"), storedPaths);
    if (!proofs.isEmpty()) {
        w.key(L("proofs"));
        w.beginArray();
        for (const CopyProof &p : proofs)
            writeProof(w, p, hash);
        w.endArray();
    }
    w.endObject();
}

size_t qHash(const OffloadedFile &f, size_t seed)
{
    return (RecordHasher(seed) << f.relativePath << f.sourceRelativePath << f.size << f.modified
                               << f.hash << f.status << f.note << f.verifiedDestinations
                               << f.sourceVerified << f.storedPaths << f.proofs)
        .result();
}

QString OffloadedFile::pathOn(int index) const
{
    const QString stored = storedPaths.value(QString::number(index));
    return stored.isEmpty() ? relativePath : stored;
}

void OffloadedFile::setPathOn(int index, const QString &path)
{
    const QString key = QString::number(index);
    if (path.isEmpty() || path == relativePath)
        storedPaths.remove(key);
    else
        storedPaths.insert(key, path);
}

std::optional<OffloadedFile> OffloadedFile::fromJson(const QJsonValue &value)
{
    return json::fromQt<OffloadedFile>(value);
}

QJsonObject OffloadedFile::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
