#pragma once

#include "model/CardOffload.h"
#include "model/Project.h"
#include "platform/DiskIdentity.h"
#include "workflow/PreflightItem.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace ravesk {

class Disks;

// The checks made before a card is offloaded, without copying anything: the
// source is there, enough destinations are active, each one exists, can be
// written, is not on the card, does not share a disk with another (nor one
// the station cannot tell apart from another), is not another destination's
// folder mounted a second time, and has room, the roll has a name, and the
// card or roll was not offloaded already.
namespace Preflight {

// What the checks read beyond the file system: the library of the current
// production and the runs in progress.
struct Context
{
    // Verified cards of the current production that came from a volume of
    // the same name, in library order.
    QList<CardOffload> previousOffloads;
    // Every card of the current production.
    QList<CardOffload> allCards;
    // An active run has the same source.
    bool sourceBusy = false;
    // What the copies under way still have to write, per target folder: the
    // room they will take on a destination's disk before this card's copy
    // is done.
    struct Running
    {
        QString folder; // a target folder of the copy
        QString roll;   // the card being copied, for the line
        qint64 bytes = 0;
        qint64 files = 0;
    };
    QList<Running> running;
    // Cards of the current production from a volume of the same name whose
    // copy did not end verified (nor runs now), in library order: what tells
    // whether this card is one of them (see Earlier).
    QList<CardOffload> unfinishedOffloads;
    // The library's unfinished record whose copy this card would finish in
    // its own folders, as the caller takes it up: the files it proved on a
    // destination, still on the card as recorded, take no room there again.
    std::optional<CardOffload> resumed;
    // The folders the card's copy would go to (standardized), one per active
    // destination: a folder that holds another card's copy is refused.
    QStringList targets;
    // The folders a card of the same camera would go to under another roll,
    // as `targets` (standardized): what the refusal of a folder proposes
    // instead. Unset: nothing is proposed.
    std::function<QStringList(const QString &roll)> foldersOf;
};

// A file of the source as the offload would list it: its path on the card,
// its size and modification time.
struct SourceFile
{
    QString path;
    qint64 size = 0;
    std::optional<QDateTime> modified;
};

// What the card in hand is to the cards of its name offloaded before. A
// name says little ("Untitled", "NO NAME" on every card of a make): only the
// files tell one card from another.
struct Earlier
{
    enum class Files {
        none,   // no verified card of that name
        same,   // the card holds the very files of `card`: names, sizes, times
        other,  // its files are not those of any earlier card of its name
        unread, // its files could not be listed to compare
    };
    Files files = Files::none;
    // The earlier card the files match, else the newest of that name.
    std::optional<CardOffload> card;
    // The unfinished copy this card is to finish, and how that is known:
    // `same`, the newest unfinished card of that name every file of which is
    // on this card, of its size and time (the card may hold more: the copy
    // stopped before the rest); `unread`, the card's files unknown, the
    // newest unfinished card of that name; `other`, no unfinished card of
    // that name matches (`unfinished`, the newest, names it). None when there
    // is no such card, or when a verified card of that name started after it
    // (or, the files known, holds this card's very files): that one was
    // offloaded since.
    Files unfinishedFiles = Files::none;
    std::optional<CardOffload> unfinished;
};

// What was read of one destination folder.
struct Folder
{
    QString path;           // standardized
    bool answered = false;  // its disk answered in time; nothing below is known otherwise
    bool exists = false;    // a folder is there
    bool awaitsDisk = false;
    bool writable = false;
    DiskIdentity disk;
    std::optional<qint64> free;
    std::optional<qint64> freeFiles; // inodes; none where the file system sets no limit
    // The other destinations (indices among the active ones) that are this
    // very folder, seen through another mount.
    QList<int> sameFolderAs;
};

// What was read on the disks, all of one reading.
struct Facts
{
    bool sourceExists = false;
    DiskIdentity source;
    QList<Folder> destinations;  // the active destinations, in their order
    QList<DiskIdentity> system;  // the disks of / and of the home folder
    // The source's files, when they were asked for and could be listed.
    std::optional<QList<SourceFile>> sourceFiles;
};

// Reads what the checks need of `source` and of the active destinations of
// `project`, off the main thread (each folder on a thread of its own, one
// that has not answered within `timeoutMs` left unanswered), and hands it to
// `done` on the main thread while `receiver` lives. To find one folder
// mounted twice, each writable destination receives a hidden marker file
// for the time of the reading. With `listIgnoring`, the source's files are
// listed as the offload lists them, leaving out names matching those
// patterns (on a thread of its own, within the same time). Without it, they
// are listed all the same (leaving out the station's ignore patterns) once
// a destination is found with fewer than fewFreeFiles inodes free.
void read(const QUrl &source, const Project &project, std::shared_ptr<const Disks> disks, QObject *receiver,
          std::function<void(const Facts &)> done, int timeoutMs = 10000,
          const std::optional<QStringList> &listIgnoring = std::nullopt);

// Below this many free inodes on a destination, the checks list the source to
// count what the copy will create there (a disk with millions free is not
// worth a walk of the card).
inline constexpr qint64 fewFreeFiles = 1'000'000;

// True when `files` are exactly the files `card` was offloaded from: the same
// paths on the card, each of the same size and modification time (to the
// second, as the library keeps it). A card without files matches nothing.
bool sameFiles(const QList<SourceFile> &files, const CardOffload &card);

// True when the card whose files are `files` is `card` as the one reading
// of a card tells it (CardReading): a file `card` records is still there
// at its path, of its size and modification time. The card may have
// changed since (a file rewritten, added, removed): the copy taken up
// copies those again. A card without files is contradicted by nothing.
bool holdsFilesOf(const QList<SourceFile> &files, const CardOffload &card);

// The number of a roll name: what follows its first character, read as a
// whole decimal integer ("A012" gives 12; "AB012", "A" and "A12b" give none).
std::optional<qint64> rollNumber(const QString &roll);
// The roll of a camera's letter and a number: "A" and 12 give "A012".
QString rollName(const QString &camera, qint64 number);

// What the station and every job that takes up an unfinished copy say of a
// card that only shares the name of `card`, whose copy is unfinished.
QString anotherCardLine(const QString &sourceName, const CardOffload &card);

// The source among the earlier cards of its name (context.previousOffloads,
// context.unfinishedOffloads), from its files (facts.sourceFiles).
Earlier earlierOf(const Context &context, const Facts &facts);

// The checks, from what was read.
QList<PreflightItem> check(const QString &sourceName, std::optional<qint64> sourceBytes, const QString &roll,
                           const Project &project, const Context &context, const Facts &facts);

// The name under which a destination folder is shown: the label of the
// first destination of the production (enabled or not) that holds the
// folder, else the folder's own name.
QString destName(const QUrl &folder, const Project &project);

} // namespace Preflight

} // namespace ravesk
