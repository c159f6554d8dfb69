#pragma once

#include "model/Enums.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace ravesk {

namespace json {
class Value;
class Writer;
} // namespace json

// What one job found of one copy of a card file: which destination, how it
// came by it, the checksum it read there (lower-case hexadecimal; empty when
// nothing could be read), when, and why the copy is not proven when it is
// not. Only OffloadedFile::prove records one.
struct CopyProof
{
    int destination = -1; // index into CardOffload::destinationPaths
    ProofHow how = ProofHow::failed;
    ProofWhy why = ProofWhy::none;
    QString checksum;
    std::optional<QDateTime> when;

    bool proves() const { return how != ProofHow::failed; }

    bool operator==(const CopyProof &) const = default;
};

size_t qHash(const CopyProof &proof, size_t seed = 0);

// One copied file of an offloaded card.
struct OffloadedFile
{
    QString relativePath; // relative to each of the card's destination folders
    std::optional<QString> sourceRelativePath; // only when renaming changed it
    qint64 size = 0;                           // bytes
    std::optional<QDateTime> modified;
    QString hash; // lower-case hexadecimal, with the card's algorithm
    FileStatus status = FileStatus::failed;
    std::optional<QString> note;
    // The destinations (indices into CardOffload::destinationPaths, ascending)
    // whose copy is proven: those whose proof proves. Kept in step with
    // `proofs` by prove(); never assigned anywhere else. For the readers of
    // the library file that predate proofs, who count one copy per listed
    // destination, a card writes only those that count as copies (the
    // largest set on disks told apart); proofs, read back, give it whole.
    QList<int> verifiedDestinations; // 0 to maxDestinationIndex
    static constexpr int maxDestinationIndex = 1023;
    std::optional<bool> sourceVerified;
    // Where a copy lies when it is not at relativePath (a different file
    // already stood there and the copy was stored under a conflict name):
    // destination index, as text, to the path relative to that destination.
    // Records written before it existed have none: every copy at relativePath.
    QMap<QString, QString> storedPaths;
    // What the jobs last found of each copy: at most one proof per
    // destination (the newest), ascending by destination. A library written
    // before proofs were kept reads each listed verified destination as a
    // `recorded` proof of the file's checksum.
    QList<CopyProof> proofs;

    // The one way a job records what it read of the copy on a destination:
    // the proof replaces that destination's earlier one. A copy counts only
    // where the bytes read match the checksum the card recorded for the file:
    // a proof whose checksum is empty or another one is kept as failed
    // (differs), whatever the job called it. verifiedDestinations follows.
    void prove(CopyProof proof);
    // The proof of destination `index`, when there is one.
    std::optional<CopyProof> proofOn(int index) const;
    // The card no longer gives the bytes the copies hold (it changed since
    // they were read, `when` found): every proven copy fails for it, and a
    // secured file is secured no longer.
    void changedOnCard(const QDateTime &when);
    // Not secured only because a disk went while the copy ran: some copy of
    // it failed for its disk's loss and none for another reason. What it
    // is proven on elsewhere still holds (CardOffload::Copies::of).
    bool failedWithLostDisk() const;

    // The path, relative to destination `index`, where that copy lies.
    QString pathOn(int index) const;
    // Records where the copy on destination `index` lies; a path equal to
    // relativePath (or empty) records nothing.
    void setPathOn(int index, const QString &path);

    // Lenient: fails only when `value` is no JSON object.
    static std::optional<OffloadedFile> fromJson(const QJsonValue &value);
    static std::optional<OffloadedFile> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;
    // The same, listing `verified` as the verified destinations: those that
    // count, which the card knows (its disks), not the file.
    void write(json::Writer &writer, const QList<int> &verified) const;

    bool operator==(const OffloadedFile &) const = default;
};

size_t qHash(const OffloadedFile &file, size_t seed = 0);

} // namespace ravesk
