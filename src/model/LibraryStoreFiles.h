#pragma once

#include "model/Library.h"
#include "model/LogEntry.h"
#include "platform/FileOps.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace ravesk {

// The files of the library in the support folder: reading at start, and the
// save with its generations. Saves may run on a worker thread; they are
// serialised here.
//
// Generations: the backup is the main file this run of the application
// started from, put in place by the run's first save (never a copy of a file
// the run wrote itself, nor a nearly empty file beside a fuller backup); the first save of each day also keeps the main file
// as that day found it in "Sauvegardes/", the last days only.
//
// A main file is only ever replaced or kept as a generation when it is the
// file this process last read or wrote (device, inode, size, modification
// time). One that does not decode, decodes only mended (json::Repairs), or
// was put in place by another program is moved aside under a dated name that
// says so, never overwritten, and so is a damaged backup.
class LibraryStoreFiles
{
public:
    static QString libraryFileName();  // "bibliotheque.json"
    static QString backupFileName();   // "bibliotheque.precedente.json"
    static QString dailyFolderName();  // "Sauvegardes"
    // In the daily folder: the daily copies' names, oldest made first.
    static QString dailyOrderFileName(); // ".ordre-des-copies" (hidden)
    // How many days of the daily generations are kept.
    static constexpr int dailyKept = 14;

    // Something the user must be told (a file set aside, a failed save).
    struct Notice
    {
        LogEntry::Level level = LogEntry::Level::warn;
        QString text;
        QString toast; // title; empty: no toast
    };

    struct LoadResult
    {
        std::optional<Library> library; // none: neither file gave a library
        QList<Notice> notices;
        // The library is the main file's, word for word: read whole, in the
        // present form. Otherwise writing it changes what is on disk.
        bool asWritten = false;
    };

    struct SaveResult
    {
        quint64 change = 0; // the change of the library given to save()
        bool written = false;
        bool encodingFailed = false; // nothing written, nothing to report
        QString error;               // French, when neither written nor encodingFailed
        QDateTime when;              // set when written
        QList<Notice> notices;
    };

    // Reads "bibliotheque.json", else "bibliotheque.precedente.json". A file
    // that exists but gives no library is set aside. `progress`, when given,
    // hears how far the reading of each file has gone (from other threads
    // too); it starts again for the backup.
    LoadResult load(json::ReadProgress *progress = nullptr);

    // Encodes and writes `library`, the store's change number `change`: the
    // first save of the run makes the main file it started from the backup,
    // the first of the day keeps it in "Sauvegardes/", then the new bytes
    // replace it atomically.
    SaveResult save(const Library &library, quint64 change = 0);

    // Writes `library` as the library file is written (with its checksum) to
    // `path`, elsewhere than the support folder (the user's choice at a
    // quit while saves fail). False with a French `error` when it could not.
    static bool writeCopy(const Library &library, const QString &path, QString *error);

    // Where a library the support folder refuses is written at the end of
    // a session, in order: the user's cache folder, the runtime folder,
    // then `beside` (the folders of the production's copies). The next
    // start takes it back from the first two, or from beside the copies of
    // the library it reads. The path written, or none (with `error`).
    static QString rescueFileName(); // "bibliotheque-de-secours.json"
    static QStringList rescueFolders();
    static std::optional<QString> writeRescue(const Library &library, const QStringList &beside, QString *error);
    // The same file written in each of `folders` (the folders of the
    // production's copies, while saves fail and a card's record waits for
    // one): the paths written; `error` says why the others refused it.
    static QStringList writeRescueBeside(const Library &library, const QStringList &folders, QString *error);

    // The change number of the newest library written (0: none yet, or the
    // main file as read).
    quint64 writtenChange() const { return m_writtenChange.load(); }
    // The file holds change `change` as it is (a library read late, as written).
    void setWrittenChange(quint64 change) { m_writtenChange = change; }

    // Called by a save on its own thread once the new file is written,
    // just before it takes the library's name; tests put another file in
    // place there.
    static std::function<void()> beforePlacingForTesting;

private:
    using Stamp = FileOps::Stamp;
    static std::optional<Stamp> stampOf(const QString &path);
    static std::optional<QString> writeRescueIn(const QByteArray &bytes, const QString &folder, QString *why);
    // Why a file is set aside: no library at all, one that reads only
    // mended, one put in place by another program, or a backup kept before
    // a nearly empty main file replaces it.
    enum class Damage { unreadable, mended, replaced, kept };
    // Moves a file aside under a dated name that says why
    // ("….illisible-<stamp>.json", "….endommagee-<stamp>.json",
    // "….remplacee-<stamp>.json"); `kept` leaves it in place and gives the
    // dated name a second link (or a copy) ("….conservee-<stamp>.json").
    // The new path, or none when it could not.
    // `Keep::inPlace` leaves a damaged file where it is too, the dated name
    // a second link to it: the library read from it is in no other file
    // until the first save replaces it.
    enum class Keep { moved, inPlace };
    static std::optional<QString> setAside(const QString &path, Damage damage, Keep keep = Keep::moved);
    // The backup takes the main file's bytes; false with the reason when it
    // could not (the backup is then as it was).
    static bool rotateBackup(const QString &main, const QString &backup, QString *error);
    static QString rotationTemporary(const QString &backup);
    // The main file as the first save of the day finds it, kept in
    // "Sauvegardes/" under the day's date; the oldest made beyond dailyKept
    // removed, never `made`.
    static void keepDaily(const QString &main, const QString &folder);
    static void pruneDaily(const QString &daily, const QString &made);
    // The main file changed since this process last read or wrote it: set
    // aside and said in `result`; false (with result.error) when it could
    // not be.
    static bool setAsideChanged(const QString &main, SaveResult &result);
    // A main file that read whole but holds no production, or far less than
    // the backup: the backup is kept under a dated name, and said.
    void keepBackupOfThinMain(const Library &opened, const QString &main, const QString &backup,
                              QList<Notice> &notices);

    // A library written in a rescue place by an earlier run, newer than the
    // main file: opened instead of it, and said.
    void takeBackRescue(LoadResult &result, const QString &main);

    std::mutex m_mutex;
    // The rescue file this run opened, and those older than it: removed once
    // the main file holds it.
    QStringList m_rescueTaken;
    // The size of the last text written, or of the main file as found: what
    // the next encoding reserves.
    std::atomic<qsizetype> m_lastBytes{0};
    std::optional<Stamp> m_goodMain; // the main file as last read or written by us
    std::optional<Stamp> m_startMain; // the main file this run started from, read whole
    bool m_rotated = false;           // the backup was put in place by this run
    // The run started from a main file with no production, or far less than
    // the backup: that file is never made the backup.
    bool m_thinStart = false;
    std::atomic<quint64> m_writtenChange{0};
    // The backup is damaged and could not be set aside: never written over.
    std::optional<Damage> m_damagedBackup;
};

} // namespace ravesk
