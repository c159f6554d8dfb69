#pragma once

#include "model/Library.h"
#include "model/LogEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

namespace ravesk {

// The files of the library in the support folder: reading at start, and the
// save with its one backup generation. Saves may run on a worker thread; they
// are serialised here. A main file is only ever replaced or copied over the
// backup when it is known to hold a library exactly as written; one that does
// not decode, or decodes only mended (json::Repairs), is moved aside under a
// name that says so, never overwritten, and so is such a backup.
class LibraryStoreFiles
{
public:
    static QString libraryFileName();  // "bibliotheque.json"
    static QString backupFileName();   // "bibliotheque.precedente.json"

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

    // Encodes and writes `library`: the current main file (when it holds a
    // library) becomes the backup, then the new bytes replace it atomically.
    SaveResult save(const Library &library);

private:
    struct Stamp
    {
        qint64 size = -1;
        qint64 mtimeNs = 0;
        quint64 inode = 0;
        friend bool operator==(const Stamp &, const Stamp &) = default;
    };
    static std::optional<Stamp> stampOf(const QString &path);
    // What is wrong with a file set aside: no library at all, or one that
    // reads only mended.
    enum class Damage { unreadable, mended };
    // Moves a damaged file aside under a name that says so
    // ("….illisible-<stamp>.json", "….endommagee-<stamp>.json"); the new
    // path, or none when it could not.
    static std::optional<QString> setAside(const QString &path, Damage damage);
    static void rotateBackup(const QString &main, const QString &backup);

    std::mutex m_mutex;
    // The size of the last text written, or of the main file as found: what
    // the next encoding reserves.
    std::atomic<qsizetype> m_lastBytes{0};
    std::optional<Stamp> m_goodMain; // the main file as last read or written by us
    // The backup is damaged and could not be set aside: never written over.
    std::optional<Damage> m_damagedBackup;
};

} // namespace ravesk
