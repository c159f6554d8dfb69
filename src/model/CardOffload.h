#pragma once

#include "model/Clip.h"
#include "model/Enums.h"
#include "model/OffloadedFile.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace ravesk {

namespace json {
class Value;
class Writer;
} // namespace json

// One offload of one card or folder.
struct CardOffload
{
    QUuid id = QUuid::createUuid();
    QString camera = QStringLiteral("A");
    QString roll;
    QString volumeName;
    QString cameraKind; // camera family recognised on the source, or empty
    QString sourcePath;
    QList<QString> destinationPaths; // OffloadedFile::verifiedDestinations indexes it
    // The physical disks under each destination folder, as read when a copy
    // was proven there: one entry per destination path, in the same order;
    // an empty entry where they are not known (a library written before they
    // were recorded, or a folder never copied to). Two destinations whose
    // sets share a disk are one copy, whatever their folders.
    QList<QStringList> destinationDisks;
    std::optional<QDateTime> started;
    std::optional<QDateTime> finished;
    CardStatus status = CardStatus::incomplete;
    HashAlgorithm algorithm = HashAlgorithm::xxh64;
    qint64 totalBytes = 0;
    int fileCount = 0;
    QList<OffloadedFile> files;
    QList<Clip> clips;
    QList<QString> errors;
    QList<QString> warnings;
    QList<QString> mhlFiles;

    bool operator==(const CardOffload &) const = default;

    // Seconds from started to finished when both are known (negative when the
    // end lies before the start).
    std::optional<double> duration() const;

    // How many copies of `file` count: the distinct physical disks among the
    // destinations holding a verified copy of it. Destinations whose disks
    // share one are one copy; a destination whose disks are not known counts
    // on its own unless its folder is another's.
    int copiesOf(const OffloadedFile &file) const;
    // The same for a clip: the least over its files, a file of the clip that
    // the card does not hold (a segment never copied) counting none.
    int copiesOf(const Clip &clip) const;
    // Sets every clip's verifiedCopies from its files (copiesOf(clip)).
    void recountClips();
    // The copies the card's destinations make between them, counted the
    // same way: destination folders on one disk make one copy.
    int destinationCopies() const;
    // The one answer to "can this card be formatted": its copy ended verified,
    // it has files, every one of them is secured on at least `requiredCopies`
    // distinct disks, and no clip names a file the card does not hold.
    bool readyToFormat(int requiredCopies) const;
    // The disks recorded for destination `index` (empty when unknown).
    QStringList disksOf(int index) const;
    // Records the disks under destination `index`, growing the list as needed.
    void setDisksOf(int index, const QStringList &disks);
    // The copies that destinations `destinations` (indices) make: the one
    // rule behind copiesOf and destinationCopies.
    int apart(const QList<int> &destinations) const;

    // The same counts for many files or clips of one card: the destinations
    // are compared two by two once, then each file costs a few lookups (a
    // card of tens of thousands of files is counted in a millisecond). Holds
    // a reference to the card, which must not change while it is used.
    class Copies
    {
    public:
        explicit Copies(const CardOffload &card);
        int apart(const QList<int> &destinations) const;
        int of(const OffloadedFile &file) const { return apart(file.verifiedDestinations); }
        int of(const Clip &clip) const;

    private:
        const CardOffload &m_card;
        qsizetype m_count = 0;           // destinations compared
        std::vector<bool> m_same;        // m_count × m_count: one copy between them
        mutable QHash<QString, const OffloadedFile *> m_byPath; // made for the first clip
    };

    // Where the copy of the card file `relativePath` lies on destination
    // `destinationIndex`, relative to that destination: its conflict name
    // when it was stored beside another file, else `relativePath` itself.
    QString copyPath(const QString &relativePath, int destinationIndex) const;
    // The same for every file at once: card path -> where its copy lies on
    // destination `destinationIndex`, for the files not at their own path.
    QHash<QString, QString> displacedCopies(int destinationIndex) const;

    // Lenient: fails only when `value` is no JSON object.
    static std::optional<CardOffload> fromJson(const QJsonValue &value);
    static std::optional<CardOffload> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;
};

} // namespace ravesk
