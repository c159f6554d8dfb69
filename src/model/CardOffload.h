#pragma once

#include "model/Clip.h"
#include "model/Enums.h"
#include "model/OffloadedFile.h"
#include "platform/DiskIdentity.h"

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
    // The disk under each destination folder, as read when a copy was proven
    // there: one entry per destination path, in the same order; an empty
    // record where it is not known (a library written before disks were
    // recorded, or a folder never copied to). Two destinations count as two
    // copies only when compareDisks tells their disks apart.
    QList<DiskIdentity> destinationDisks;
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
    // The folders a job is writing to or sealing right now (an offload's
    // destinations, an extra copy's folder): recorded and saved before the
    // job writes its first byte, taken off when it ends. A folder still
    // listed when the library is read was cut short, whatever the card's
    // status: its temporary files go and its history is put back in order.
    QStringList writingTo;

    bool operator==(const CardOffload &) const = default;

    // Seconds from started to finished when both are known (negative when the
    // end lies before the start).
    std::optional<double> duration() const;

    // How many copies of `file` count: the disks told apart among the
    // destinations holding a verified copy of it. Destinations on one disk,
    // or whose disks cannot be told apart (one unknown, names that held only
    // while plugged read at two moments), are one copy; so are two spellings
    // of one folder.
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
    // and provenEnough(requiredCopies).
    bool readyToFormat(int requiredCopies) const;
    // The card has files, every one of them is secured and proven on at least
    // `requiredCopies` distinct disks, and no clip names a file the card does
    // not hold; whatever the card's status.
    bool provenEnough(int requiredCopies) const;
    // The copies the card has by the rule: the fewest over its files and
    // clips (0 for a card without files).
    int copies() const;
    // The files secured, and those whose copy failed only because a disk was
    // lost while they are proven on `requiredCopies` distinct disks among
    // those left: what a copy cut short by a lost disk still secured, as a
    // relaunch without that disk finds it.
    int securedFiles(int requiredCopies) const;
    // Whether the card falls short of `requiredCopies` because copies were
    // taken from it (a job found one of its secured files different, gone or
    // unreadable on a destination) or because folders holding its copies
    // share a disk, rather than merely for want of destinations.
    bool shortForCause(int requiredCopies) const;
    // After a job changed the card's files, proofs or disks: every clip's
    // count again, and the status of a card whose copy ended (verified or
    // incomplete) from what is proven now: "incomplete" (to be reviewed)
    // while the card holds an error of its copy, a file is not secured, or
    // shortForCause(requiredCopies); "verified" otherwise, also when only
    // destinations are lacking. Other statuses are a job's and stay, and so
    // does that of a card without files (it has no proof to go by).
    void settle(int requiredCopies);
    // The disk recorded for destination `index` (an empty record when unknown).
    DiskIdentity diskOf(int index) const;
    // Records the disk under destination `index`, growing the list as needed.
    void setDiskOf(int index, const DiskIdentity &disk);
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
        // The destinations among `destinations` that count, ascending: the
        // largest set of them pairwise apart; apart() is its size.
        QList<int> counted(const QList<int> &destinations) const;
        int of(const OffloadedFile &file) const { return apart(file.verifiedDestinations); }
        int of(const Clip &clip) const;
        // The destinations `destinations` grouped as apart() counts them:
        // one group per copy, each ascending, in the order of their first
        // member.
        QList<QList<int>> groups(const QList<int> &destinations) const;
        // Why `destinations` make fewer copies than folders, one French line
        // per cause, naming destinations by `names` (by index; the folder
        // where a name is missing): "2 copies sur un seul disque : RAID et
        // NAV" where one disk holds several, and "NAV : disque non identifié
        // (FUSE) — impossible de prouver une copie sur un disque distinct"
        // where the disks cannot be told apart. Two spellings of one folder
        // are one copy, and no cause.
        QStringList diskLines(const QList<int> &destinations, const QStringList &names) const;

    private:
        const CardOffload &m_card;
        qsizetype m_count = 0;           // destinations compared
        std::vector<bool> m_same;        // m_count × m_count: one copy between them
        std::vector<DiskComparison> m_compared; // m_count × m_count: what the disks said
        mutable QHash<QString, const OffloadedFile *> m_byPath; // made for the first clip
        // The last destinations asked and their count: the files of a card
        // lie on the same destinations but for a few.
        mutable std::optional<std::pair<QList<int>, int>> m_lastApart;
    };

    // Where the copy of the card file `relativePath` lies on destination
    // `destinationIndex`, relative to that destination: its conflict name
    // when it was stored beside another file, else `relativePath` itself.
    QString copyPath(const QString &relativePath, int destinationIndex) const;
    // The same for every file at once: card path -> where its copy lies on
    // destination `destinationIndex`, for the files not at their own path.
    QHash<QString, QString> displacedCopies(int destinationIndex) const;

    // Lines that earlier versions stored among a card's errors and that are
    // now derived: a re-verification's finding on destination `destination`
    // (any when negative), and copies found sharing a disk.
    static bool isOlderReverifyLine(const QString &error, int destination = -1);
    static bool isOlderSharedDiskLine(const QString &error);

    // Lenient: fails only when `value` is no JSON object.
    static std::optional<CardOffload> fromJson(const QJsonValue &value);
    static std::optional<CardOffload> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;
};

// The copies each card has by the rule (CardOffload::copies()), kept from
// one pass over many cards (a grouping of the library, the lines of a
// sheet) to the next: a card is counted again only when one of the
// lists the count reads (its folders, disks, files or clips) is no longer
// the one counted. An entry holds those lists, so a change to the card's
// own makes new ones; an entry whose files no one else holds any more (the
// card changed or is gone) is dropped at the end of a grouping.
class CardCopyCounts
{
public:
    int of(const CardOffload &card);
    // Ends a pass.
    void settle();

private:
    struct Counted
    {
        QList<QString> folders;
        QList<DiskIdentity> disks;
        QList<OffloadedFile> files;
        QList<Clip> clips;
        int copies = 0;

        bool counts(const CardOffload &card) const;
    };
    QHash<QUuid, Counted> m_last;
    QHash<QUuid, Counted> m_now;
};

} // namespace ravesk
