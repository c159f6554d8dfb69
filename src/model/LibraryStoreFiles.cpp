#include "model/LibraryStoreFiles.h"

#include "model/AppPaths.h"
#include "model/JsonCoding.h"
#include "model/LibraryEncodingError.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/FileOps.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ravesk {

namespace {

struct ReadOutcome
{
    bool exists = false;
    std::optional<Library> library;
    json::Repairs repairs; // what reading it had to mend
    bool olderForm = false; // presets of an older version moved

    // The file holds a library exactly as it was written.
    bool whole() const { return library && repairs.isEmpty(); }
};

ReadOutcome readLibrary(const QString &path, json::ReadProgress *progress = nullptr)
{
    ReadOutcome out;
    QFile file(path);
    if (!file.exists())
        return out;
    out.exists = true;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // Read through a mapping of the file rather than a copy of it: a library
    // of a whole feature weighs a hundred megabytes. The file is only ever
    // replaced by a rename, never rewritten in place, so the mapped bytes
    // cannot change under the decoder.
    const qint64 size = file.size();
    if (progress)
        progress->restart(size);
    if (uchar *mapped = size > 0 ? file.map(0, size) : nullptr) {
        out.library = Library::fromFileData(QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), size),
                                            &out.repairs, progress, &out.olderForm);
        file.unmap(mapped);
    } else {
        out.library = Library::fromFileData(file.readAll(), &out.repairs, progress, &out.olderForm);
    }
    return out;
}

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The library's file text (as Library::toFileData writes it), written into
// memory taken once for about `expectedBytes` (the last text written) rather
// than grown and copied as it goes.
QByteArray encoded(const Library &library, qsizetype expectedBytes)
{
    // A margin for growth since, and for the final newline.
    json::Writer writer(json::Writer::Style::Pretty,
                        expectedBytes > 0 ? expectedBytes + expectedBytes / 16 + 65536 : 0);
    library.write(writer);
    QByteArray data = writer.take();
    data.append('\n');
    return data;
}

} // namespace

QString LibraryStoreFiles::libraryFileName()
{
    return QStringLiteral("bibliotheque.json");
}

QString LibraryStoreFiles::backupFileName()
{
    return QStringLiteral("bibliotheque.precedente.json");
}

QString LibraryStoreFiles::dailyFolderName()
{
    return QStringLiteral("Sauvegardes");
}

std::optional<LibraryStoreFiles::Stamp> LibraryStoreFiles::stampOf(const QString &path)
{
    return FileOps::stamp(path);
}

std::optional<QString> LibraryStoreFiles::setAside(const QString &path, Damage damage)
{
    const QFileInfo info(path);
    const QString stamp = clock().now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const char *why = damage == Damage::unreadable ? ".illisible-"
                      : damage == Damage::mended   ? ".endommagee-"
                      : damage == Damage::replaced ? ".remplacee-"
                                                   : ".conservee-";
    const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(why) + stamp;
    const auto candidate = [&base](int n) -> QString {
        return base + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".json");
    };
    try {
        QString target;
        if (damage != Damage::kept) {
            target = FileOps::moveToFreeName(path, candidate);
        } else {
            // A second name for the same bytes, or a copy where links are
            // refused; never in place of a file.
            for (int n = 1; n <= 1000 && target.isEmpty(); ++n) {
                if (FileOps::exists(candidate(n)))
                    continue;
                try {
                    FileOps::hardLink(path, candidate(n));
                    target = candidate(n);
                } catch (const SystemError &e) {
                    if (QFile::exists(candidate(n)))
                        continue;
                    if (!QFile::copy(path, candidate(n)))
                        throw;
                    target = candidate(n);
                }
            }
            if (target.isEmpty())
                return std::nullopt;
        }
        syncDirectory(info.absolutePath());
        return target;
    } catch (const SystemError &) {
        return std::nullopt;
    }
}

void LibraryStoreFiles::keepDaily(const QString &main, const QString &folder)
{
    const QString daily = folder + QLatin1Char('/') + dailyFolderName();
    const QString day = clock().now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString target = daily + QStringLiteral("/bibliotheque-") + day + QStringLiteral(".json");
    if (FileOps::exists(target))
        return;
    try {
        FileOps::makePath(daily);
    } catch (const SystemError &) {
        return;
    }
    // A second name costs nothing: the main file is replaced by a rename,
    // never rewritten in place, so the link keeps the day's first bytes.
    try {
        FileOps::hardLink(main, target);
    } catch (const SystemError &) {
        try {
            if (!writeFileAtomically(target, FileOps::readRegularFile(main)))
                return;
        } catch (const SystemError &) {
            return;
        }
    }
    syncDirectory(daily);
    // Named by their day: the name order is the day order.
    QStringList days = QDir(daily).entryList({QStringLiteral("bibliotheque-\?\?\?\?-\?\?-\?\?.json")}, QDir::Files,
                                             QDir::Name);
    while (days.size() > dailyKept)
        FileOps::removeQuietly(daily + QLatin1Char('/') + days.takeFirst());
}

void LibraryStoreFiles::rotateBackup(const QString &main, const QString &backup)
{
    // The backup takes the main file's bytes under a temporary name first, so
    // a crash never leaves a half-copied backup. A hard link costs nothing: the
    // main file is replaced by a rename, so the link keeps the old bytes.
    const QString temp = QFileInfo(backup).absolutePath() + QStringLiteral("/.") + fileName(backup)
                         + QStringLiteral(".tmp");
    FileOps::removeQuietly(temp);
    bool made = false;
    try {
        FileOps::hardLink(main, temp);
        made = true;
    } catch (const SystemError &) {
        made = QFile::copy(main, temp);
    }
    // Whatever failed, the temporary name is left free.
    try {
        if (made)
            FileOps::replace(temp, backup);
    } catch (const SystemError &) {
        made = false;
    }
    if (!made)
        FileOps::removeQuietly(temp);
}

LibraryStoreFiles::LoadResult LibraryStoreFiles::load(json::ReadProgress *progress)
{
    std::lock_guard lock(m_mutex);
    LoadResult result;
    // At start: the folder is made ready here, before any window.
    const QString folder = AppPaths::prepareSupport();
    const QString main = folder + QLatin1Char('/') + libraryFileName();
    const QString backup = folder + QLatin1Char('/') + backupFileName();

    // What a process killed while saving left: files no running process
    // holds (a second process writing the library holds its own).
    QStringList abandoned = removeAbandonedTemporaries(folder, libraryFileName());
    abandoned += removeAbandonedTemporaries(folder + QLatin1Char('/') + dailyFolderName(),
                                            QStringLiteral("bibliotheque-*.json"));
    if (!abandoned.isEmpty())
        result.notices.append({LogEntry::Level::info,
                               QStringLiteral("%1 fichier(s) temporaire(s) laissé(s) par un enregistrement interrompu "
                                              "supprimé(s) : %2.")
                                   .arg(abandoned.size())
                                   .arg(abandoned.join(QStringLiteral(", "))),
                               QString()});

    ReadOutcome fromMain = readLibrary(main, progress);
    if (fromMain.whole()) {
        m_goodMain = m_startMain = stampOf(main);
        keepBackupOfThinMain(*fromMain.library, main, backup, result.notices);
        // Moved: the library read is held once, so that changing it later
        // copies nothing.
        result.library = std::move(fromMain.library);
        result.asWritten = !fromMain.olderForm;
        return result;
    }
    const ReadOutcome fromBackup = readLibrary(backup, progress);
    // The backup when it reads whole; otherwise what could be read of the
    // newest file, mended. A file that needed mending is no longer what was
    // written: it is kept aside as it is, like an unreadable one, so that
    // nothing read from it is ever written over it or over the backup.
    const ReadOutcome *taken = fromBackup.whole() ? &fromBackup
                               : fromMain.library ? &fromMain
                               : fromBackup.library ? &fromBackup
                                                    : nullptr;
    if (taken)
        result.library = taken->library;

    QString takenAside; // where the file the library was mended from now lies
    const QString &backupPath = backup;
    auto putAside = [&](const QString &path, const ReadOutcome &read, const QString &what) {
        const Damage damage = read.library ? Damage::mended : Damage::unreadable;
        const std::optional<QString> aside = setAside(path, damage);
        if (aside && &read == taken)
            takenAside = fileName(*aside);
        if (damage == Damage::mended) {
            result.notices.append(
                aside ? Notice{LogEntry::Level::warn,
                               QStringLiteral("%1 « %2 » lu avec %3 valeur(s) à réparer : mis de côté tel quel sous « %4 ».")
                                   .arg(what, fileName(path))
                                   .arg(read.repairs.count())
                                   .arg(fileName(*aside)),
                               QString()}
                      : Notice{LogEntry::Level::error,
                               QStringLiteral("%1 « %2 » lu avec %3 valeur(s) à réparer et impossible à mettre de côté ; "
                                              "il ne sera pas remplacé.")
                                   .arg(what, fileName(path))
                                   .arg(read.repairs.count()),
                               QStringLiteral("Bibliothèque endommagée")});
            for (const json::Repair &repair : read.repairs.kept())
                result.notices.append({LogEntry::Level::warn,
                                       QStringLiteral("« %1 » : %2").arg(fileName(path), repair.line()), QString()});
            if (const qsizetype more = read.repairs.count() - read.repairs.kept().size(); more > 0)
                result.notices.append({LogEntry::Level::warn,
                                       QStringLiteral("« %1 » : %2 autre(s) valeur(s) à réparer.").arg(fileName(path)).arg(more),
                                       QString()});
            if (!aside && path == backupPath)
                m_damagedBackup = damage;
            return;
        }
        if (aside) {
            result.notices.append({LogEntry::Level::warn,
                                   QStringLiteral("%1 « %2 » illisible : mis de côté sous « %3 ».")
                                       .arg(what, fileName(path), fileName(*aside)),
                                   QString()});
        } else {
            result.notices.append({LogEntry::Level::error,
                                   QStringLiteral("%1 « %2 » illisible et impossible à mettre de côté ; "
                                                  "il ne sera pas remplacé.")
                                       .arg(what, fileName(path)),
                                   QStringLiteral("Bibliothèque illisible")});
            if (path == backupPath)
                m_damagedBackup = damage;
        }
    };
    if (fromMain.exists)
        putAside(main, fromMain, QStringLiteral("Fichier de bibliothèque"));
    if (fromBackup.exists && !fromBackup.whole())
        putAside(backup, fromBackup, QStringLiteral("Copie précédente de la bibliothèque"));

    if (!fromMain.exists && !fromBackup.exists)
        return result;
    if (taken == &fromBackup && fromBackup.whole()) {
        result.notices.append({LogEntry::Level::warn,
                               QStringLiteral("La bibliothèque a été rechargée depuis sa copie précédente « %1 ».")
                                   .arg(backupFileName()),
                               QStringLiteral("Bibliothèque restaurée")});
    } else if (taken) {
        result.notices.append(
            {LogEntry::Level::warn,
             QStringLiteral("Aucune copie intacte de la bibliothèque : Ravesk l’ouvre telle qu’elle a pu être lue "
                            "(%1 valeur(s) réparée(s), remplacées par leur valeur par défaut ou écartées). "
                            "L’original est conservé%2.")
                 .arg(taken->repairs.count())
                 .arg(takenAside.isEmpty() ? QString() : QStringLiteral(" sous « %1 »").arg(takenAside)),
             QStringLiteral("Bibliothèque réparée")});
    } else {
        result.notices.append({LogEntry::Level::error,
                               QStringLiteral("Aucune bibliothèque lisible : Ravesk démarre avec une bibliothèque vide. "
                                              "Les fichiers illisibles sont conservés dans le dossier de support."),
                               QStringLiteral("Bibliothèque illisible")});
    }
    return result;
}

namespace {

// What a library holds, for telling a nearly empty one: its productions,
// days, cards and clips.
qint64 holdings(const Library &library)
{
    qint64 n = library.projects.size();
    for (const Project &p : library.projects)
        for (const ShootDay &d : p.days) {
            n += 1 + d.cards.size();
            for (const CardOffload &c : d.cards)
                n += c.clips.size();
        }
    return n;
}

qint64 clipsOf(const Library &library)
{
    qint64 n = 0;
    for (const Project &p : library.projects)
        for (const ShootDay &d : p.days)
            for (const CardOffload &c : d.cards)
                n += c.clips.size();
    return n;
}

QString contentText(const Library &library)
{
    if (library.projects.isEmpty())
        return QStringLiteral("aucune production");
    return QStringLiteral("%1 production(s), %2 clip(s)").arg(library.projects.size()).arg(clipsOf(library));
}

} // namespace

void LibraryStoreFiles::keepBackupOfThinMain(const Library &opened, const QString &main, const QString &backup,
                                             QList<Notice> &notices)
{
    // Only a main file much smaller than the backup, or with no production
    // at all (which the application never writes), is worth reading the
    // backup for.
    const std::optional<Stamp> mainStamp = stampOf(main);
    const std::optional<Stamp> backupStamp = stampOf(backup);
    if (!mainStamp || !backupStamp)
        return;
    if (!opened.projects.isEmpty() && mainStamp->size * 2 >= backupStamp->size)
        return;
    const ReadOutcome older = readLibrary(backup);
    if (!older.library || holdings(opened) * 2 >= holdings(*older.library))
        return;
    // The backup is the last good generation: the file opened never takes
    // its place, whatever this run saves.
    m_thinStart = true;
    const std::optional<QString> kept = setAside(backup, Damage::kept);
    const QString what = QStringLiteral("Fichier de bibliothèque « %1 » ouvert : %2 ; sa copie précédente « %3 » : %4")
                             .arg(libraryFileName(), contentText(opened), backupFileName(), contentText(*older.library));
    if (kept) {
        notices.append({LogEntry::Level::warn,
                        what + QStringLiteral(". Ravesk ouvre « %1 » et garde la copie précédente sous « %2 ». Pour y "
                                              "revenir, quittez Ravesk et remettez ce fichier à la place de « %1 ».")
                                   .arg(libraryFileName(), fileName(*kept)),
                        QStringLiteral("Bibliothèque presque vide")});
    } else {
        // Never written over while it cannot be kept.
        m_damagedBackup = Damage::kept;
        notices.append({LogEntry::Level::error,
                        what + QStringLiteral(". Ravesk ouvre « %1 » ; la copie précédente n’a pas pu être gardée "
                                              "à part, elle ne sera pas remplacée.")
                                   .arg(libraryFileName()),
                        QStringLiteral("Bibliothèque presque vide")});
    }
}

LibraryStoreFiles::SaveResult LibraryStoreFiles::save(const Library &library, quint64 change)
{
    SaveResult result;
    result.change = change;
    const QString folder = AppPaths::support();
    const QString main = folder + QLatin1Char('/') + libraryFileName();
    const QString backup = folder + QLatin1Char('/') + backupFileName();
    QByteArray bytes;
    try {
        qsizetype expected = m_lastBytes.load();
        if (expected == 0) {
            // The main file as read at start, when it held a library whole.
            std::lock_guard lock(m_mutex);
            if (m_goodMain)
                expected = m_goodMain->size;
        }
        bytes = encoded(library, expected);
        m_lastBytes = bytes.size();
    } catch (const LibraryEncodingError &) {
        result.encodingFailed = true;
        return result;
    }

    std::lock_guard lock(m_mutex);

    if (const std::optional<Stamp> current = stampOf(main)) {
        if (m_goodMain && *current == *m_goodMain) {
            // A damaged backup that could not be put aside is never written
            // over; it is put aside as soon as the folder lets it.
            if (m_damagedBackup && m_damagedBackup != Damage::kept && QFile::exists(backup)) {
                if (const std::optional<QString> aside = setAside(backup, *m_damagedBackup)) {
                    m_damagedBackup.reset();
                    result.notices.append({LogEntry::Level::warn,
                                           QStringLiteral("Copie précédente de la bibliothèque « %1 » mise de côté "
                                                          "sous « %2 ».")
                                               .arg(backupFileName(), fileName(*aside)),
                                           QString()});
                }
            } else if (m_damagedBackup != Damage::kept) {
                m_damagedBackup.reset();
            }
            // Once per run: the file the run started from. A file this run
            // wrote is never the backup, so the backup is never a copy of
            // the main file.
            if (!m_damagedBackup && !m_rotated && !m_thinStart && m_startMain && *current == *m_startMain) {
                rotateBackup(main, backup);
                m_rotated = true;
            }
            keepDaily(main, folder);
        } else {
            // Changed since this process last read or wrote it: rewritten
            // in place, or another file put in its place. Never taken for
            // ours, never made a generation: kept aside as it is.
            const ReadOutcome read = readLibrary(main);
            const Damage damage = !read.library ? Damage::unreadable : read.whole() ? Damage::replaced : Damage::mended;
            if (const std::optional<QString> aside = setAside(main, damage)) {
                if (damage == Damage::replaced)
                    result.notices.append(
                        {LogEntry::Level::warn,
                         QStringLiteral("Le fichier de bibliothèque « %1 » a été remplacé par un autre programme "
                                        "pendant que Ravesk l’utilisait : mis de côté sous « %2 ». Ravesk y écrit la "
                                        "bibliothèque qu’il affiche.")
                             .arg(libraryFileName(), fileName(*aside)),
                         QStringLiteral("Bibliothèque remplacée")});
                else
                    result.notices.append({LogEntry::Level::warn,
                                           QStringLiteral("Fichier de bibliothèque « %1 » %2 : mis de côté sous « %3 ».")
                                               .arg(libraryFileName(),
                                                    damage == Damage::unreadable ? QStringLiteral("illisible")
                                                                                 : QStringLiteral("endommagé"),
                                                    fileName(*aside)),
                                           QStringLiteral("Bibliothèque mise de côté")});
            } else {
                result.error = QStringLiteral("le fichier « %1 » en place a changé et n’a pas pu être mis de côté")
                                   .arg(libraryFileName());
                return result;
            }
        }
    }

    // The folder is made at start; one removed since is made again here, on
    // the save's own thread.
    try {
        FileOps::makePath(folder);
    } catch (const SystemError &) {
        // The write below says why it cannot be done.
    }
    QString error;
    if (!writeFileAtomically(main, bytes, &error)) {
        result.error = error; // the main file is as it was: the write is atomic
        return result;
    }
    m_goodMain = stampOf(main);
    // From now on the main file is this run's: the backup stays the one the
    // run started from.
    m_rotated = true;
    m_writtenChange = change;
    result.written = true;
    result.when = clock().now();
    return result;
}

} // namespace ravesk
