#include "model/LibraryStoreFiles.h"

#include "model/AppPaths.h"
#include "model/JsonCoding.h"
#include "model/LibraryEncodingError.h"
#include "model/Poste.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/FileOps.h"
#include "platform/SystemError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <thread>

namespace ravesk {

namespace {

struct ReadOutcome
{
    bool exists = false;
    std::optional<Library> library;
    json::Repairs repairs; // what reading it had to mend
    bool olderForm = false; // presets of an older version moved
    // Its bytes are not those its checksum was taken over: something
    // changed them after the write, whatever the decoder made of them.
    bool checksumWrong = false;

    // The file holds a library exactly as it was written.
    bool whole() const { return library && repairs.isEmpty() && !checksumWrong; }
};

// Every library file written ends with one more key of its root object, a
// SHA-256 of the text before it (up to the comma that precedes it) in
// hexadecimal: a byte flipped on the disk (a key name, a digit) decodes to
// a library just as well, and only this tells it from what was written.
// Files written before it carry none and are read as they are.
const QByteArray &sealLead()
{
    static const QByteArray lead = QByteArrayLiteral(",\n  \"sha256\": \"");
    return lead;
}
constexpr qsizetype sealDigits = 64;

QByteArray sealDigest(QByteArrayView covered)
{
    return QCryptographicHash::hash(covered, QCryptographicHash::Sha256).toHex();
}

// The library text as written: `text` ends with the root object's closing
// brace and a newline.
QByteArray sealed(QByteArray text)
{
    if (!text.endsWith("\n}\n"))
        return text;
    const qsizetype covered = text.size() - 3;
    const QByteArray digest = sealDigest(QByteArrayView(text.constData(), covered));
    text.truncate(covered);
    text += sealLead() + digest + QByteArrayLiteral("\"\n}\n");
    return text;
}

// Where the checksum of `data` starts (the bytes it covers end there), and
// the digest it gives; none for a file without one.
struct Seal
{
    qsizetype covered = 0;
    QByteArray digest;
};
std::optional<Seal> sealOf(QByteArrayView data)
{
    qsizetype end = data.size();
    while (end > 0 && (data[end - 1] == '\n' || data[end - 1] == '\r'))
        --end;
    const qsizetype tail = sealLead().size() + sealDigits + 3; // digits, then "\"\n}"
    if (end < tail || data.sliced(end - 3, 3) != QByteArrayView("\"\n}"))
        return std::nullopt;
    const qsizetype at = end - tail;
    if (data.sliced(at, sealLead().size()) != QByteArrayView(sealLead()))
        return std::nullopt;
    return Seal{at, data.sliced(at + sealLead().size(), sealDigits).toByteArray()};
}

// Reads `data` as a library, its checksum taken meanwhile on another thread
// (a large library is read on every core, and this adds no time).
void decodeChecked(QByteArrayView data, ReadOutcome &out, json::ReadProgress *progress)
{
    const std::optional<Seal> seal = sealOf(data);
    QByteArray digest;
    std::thread hashing;
    if (seal)
        hashing = std::thread([&digest, covered = data.first(seal->covered)] { digest = sealDigest(covered); });
    out.library = Library::fromFileData(QByteArray::fromRawData(data.constData(), data.size()), &out.repairs,
                                        progress, &out.olderForm);
    if (hashing.joinable())
        hashing.join();
    out.checksumWrong = seal && digest != seal->digest;
    if (out.checksumWrong) {
        // Said as what reading found, with the rest of it.
        json::Repairs found;
        {
            const json::Repairs::Listen listen(found);
            json::Repairs::note(QStringLiteral("somme de contrôle SHA-256 différente du contenu : le fichier a changé "
                                               "depuis son écriture"));
        }
        out.repairs.append(found);
    }
}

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
        decodeChecked(QByteArrayView(reinterpret_cast<const char *>(mapped), size), out, progress);
        file.unmap(mapped);
    } else {
        const QByteArray data = file.readAll();
        decodeChecked(data, out, progress);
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
    return sealed(std::move(data));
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

QString LibraryStoreFiles::dailyOrderFileName()
{
    return QStringLiteral(".ordre-des-copies");
}

std::optional<LibraryStoreFiles::Stamp> LibraryStoreFiles::stampOf(const QString &path)
{
    return FileOps::stamp(path);
}

std::optional<QString> LibraryStoreFiles::setAside(const QString &path, Damage damage, Keep keep)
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
        if (damage != Damage::kept && keep == Keep::moved) {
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
    pruneDaily(daily, fileName(target));
}

void LibraryStoreFiles::pruneDaily(const QString &daily, const QString &made)
{
    // Kept by the order this station made them in, never by their names:
    // days named by a clock that was wrong (a month ahead, then put right)
    // would otherwise make the newest copy look the oldest. The order lives
    // in a list beside them; copies it does not name (made before it) come
    // first, by name.
    const QString orderPath = daily + QLatin1Char('/') + dailyOrderFileName();
    QStringList present = QDir(daily).entryList({QStringLiteral("bibliotheque-\?\?\?\?-\?\?-\?\?.json")},
                                                QDir::Files, QDir::Name);
    QStringList listed;
    QFile order(orderPath);
    if (order.open(QIODevice::ReadOnly))
        for (const QByteArray &line : order.readAll().split('\n'))
            if (const QString name = QString::fromUtf8(line.trimmed()); present.contains(name) && !listed.contains(name))
                listed.append(name);
    listed.removeAll(made);
    listed.append(made);
    QStringList oldestFirst;
    for (const QString &name : std::as_const(present))
        if (!listed.contains(name))
            oldestFirst.append(name);
    oldestFirst += listed;
    while (oldestFirst.size() > dailyKept && oldestFirst.first() != made)
        FileOps::removeQuietly(daily + QLatin1Char('/') + oldestFirst.takeFirst());
    writeFileAtomically(orderPath, oldestFirst.join(QLatin1Char('\n')).toUtf8() + '\n');
}

QString LibraryStoreFiles::rotationTemporary(const QString &backup)
{
    return QFileInfo(backup).absolutePath() + QStringLiteral("/.") + fileName(backup) + QStringLiteral(".tmp");
}

bool LibraryStoreFiles::rotateBackup(const QString &main, const QString &backup, QString *error)
{
    // The backup takes the main file's bytes under a temporary name first, so
    // a crash never leaves a half-copied backup. A hard link costs nothing: the
    // main file is replaced by a rename, so the link keeps the old bytes.
    const QString temp = rotationTemporary(backup);
    FileOps::removeQuietly(temp);
    bool made = false;
    try {
        FileOps::hardLink(main, temp);
        made = true;
    } catch (const SystemError &e) {
        made = QFile::copy(main, temp);
        if (!made)
            *error = e.message();
    }
    try {
        if (made)
            FileOps::replace(temp, backup);
    } catch (const SystemError &e) {
        made = false;
        *error = e.message();
    }
    // Whatever happened, the temporary name is left free: a rename between
    // two names of one file (main and backup linked) leaves both.
    FileOps::removeQuietly(temp);
    return made;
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
    abandoned += removeAbandonedTemporaries(folder + QLatin1Char('/') + dailyFolderName(), dailyOrderFileName());
    abandoned += removeAbandonedTemporaries(AppPaths::thumbnailsFolder(), QStringLiteral("*.jpg"));
    // A report cut short leaves its temporary in its production's folder of
    // this station's reports.
    const QString reports = Poste::reportsFolder();
    for (const QString &production : QDir(reports).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        abandoned += removeAbandonedTemporaries(reports + QLatin1Char('/') + production, QStringLiteral("Rapport_*"));
    // The backup's own temporary is never held open: any left is a
    // rotation that was cut short.
    if (const QString rotation = rotationTemporary(backup); FileOps::exists(rotation)) {
        FileOps::removeQuietly(rotation);
        if (!FileOps::exists(rotation))
            abandoned.append(fileName(rotation));
    }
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
        takeBackRescue(result, main);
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
        // A main file no whole backup stands in for stays in place until the
        // first save replaces it: moved away at once, an end before that
        // save (a signal while the library is read) left no library file,
        // and the next start an empty library.
        const bool stays = path == main && !fromBackup.whole();
        const std::optional<QString> aside = setAside(path, damage, stays ? Keep::inPlace : Keep::moved);
        if (aside && stays)
            m_goodMain = stampOf(main);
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

    if (!fromMain.exists && !fromBackup.exists) {
        takeBackRescue(result, main);
        return result;
    }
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
    // Kept and said once, at the first start that found it: later starts
    // on the same two files add nothing until the user acts.
    const QFileInfo backupInfo(backup);
    const std::optional<FileOps::Identity> backupIdentity = FileOps::identity(backup);
    const QStringList keptBefore = QDir(backupInfo.absolutePath())
                                       .entryList({backupInfo.completeBaseName() + QStringLiteral(".conservee-*.json")},
                                                  QDir::Files);
    for (const QString &name : keptBefore)
        if (backupIdentity
            && FileOps::identity(backupInfo.absolutePath() + QLatin1Char('/') + name) == backupIdentity) {
            notices.append({LogEntry::Level::info,
                            QStringLiteral("Fichier de bibliothèque « %1 » ouvert : %2 ; sa copie précédente reste "
                                           "gardée sous « %3 ».")
                                .arg(libraryFileName(), contentText(opened), name),
                            QString()});
            return;
        }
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

std::function<void()> LibraryStoreFiles::beforePlacingForTesting;

bool LibraryStoreFiles::writeCopy(const Library &library, const QString &path, QString *error)
{
    try {
        return writeFileAtomically(path, encoded(library, 0), error);
    } catch (const LibraryEncodingError &) {
        *error = QStringLiteral("bibliothèque impossible à encoder");
        return false;
    }
}

QString LibraryStoreFiles::rescueFileName()
{
    return QStringLiteral("bibliotheque-de-secours.json");
}

QStringList LibraryStoreFiles::rescueFolders()
{
    QStringList folders;
    for (const QStandardPaths::StandardLocation where :
         {QStandardPaths::GenericCacheLocation, QStandardPaths::RuntimeLocation})
        if (const QString base = QStandardPaths::writableLocation(where); !base.isEmpty())
            folders.append(base + QStringLiteral("/Ravesk"));
    return folders;
}

std::optional<QString> LibraryStoreFiles::writeRescue(const Library &library, const QStringList &beside,
                                                      QString *error)
{
    QByteArray bytes;
    try {
        bytes = encoded(library, 0);
    } catch (const LibraryEncodingError &) {
        *error = QStringLiteral("bibliothèque impossible à encoder");
        return std::nullopt;
    }
    QStringList refused;
    for (const QString &folder : rescueFolders() + beside) {
        QString why;
        if (const std::optional<QString> path = writeRescueIn(bytes, folder, &why))
            return path;
        refused.append(why);
    }
    *error = refused.join(QStringLiteral(" ; "));
    return std::nullopt;
}

std::optional<QString> LibraryStoreFiles::writeRescueIn(const QByteArray &bytes, const QString &folder, QString *why)
{
    const QString path = folder + QLatin1Char('/') + rescueFileName();
    try {
        FileOps::makePath(folder);
    } catch (const SystemError &) {
        // The write says why.
    }
    if (writeFileAtomically(path, bytes, why))
        return path;
    return std::nullopt;
}

QStringList LibraryStoreFiles::writeRescueBeside(const Library &library, const QStringList &folders, QString *error)
{
    QByteArray bytes;
    try {
        bytes = encoded(library, 0);
    } catch (const LibraryEncodingError &) {
        *error = QStringLiteral("bibliothèque impossible à encoder");
        return {};
    }
    QStringList written, refused;
    for (const QString &folder : folders) {
        QString why;
        if (const std::optional<QString> path = writeRescueIn(bytes, folder, &why))
            written.append(*path);
        else
            refused.append(why);
    }
    *error = refused.join(QStringLiteral(" ; "));
    return written;
}

void LibraryStoreFiles::takeBackRescue(LoadResult &result, const QString &main)
{
    QStringList places;
    for (const QString &folder : rescueFolders())
        places.append(folder + QLatin1Char('/') + rescueFileName());
    if (result.library)
        for (const Project &p : std::as_const(result.library->projects))
            for (const DestinationConfig &d : p.destinations)
                if (!d.path.isEmpty())
                    places.append(d.path + QLatin1Char('/') + rescueFileName());
    const std::optional<Stamp> mainStamp = stampOf(main);
    // The newest first: a library written beside the copies while saves
    // failed, then at the end of that session in the cache, is one library
    // at two moments.
    QList<std::pair<QString, Stamp>> found;
    for (const QString &place : std::as_const(places)) {
        const std::optional<Stamp> rescue = stampOf(place);
        // Older than the main file: a later run saved after it.
        if (!rescue || (mainStamp && rescue->modifiedNs <= mainStamp->modifiedNs))
            continue;
        found.append({place, *rescue});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.second.modifiedNs > b.second.modifiedNs; });
    for (qsizetype i = 0; i < found.size(); ++i) {
        const QString &place = found.at(i).first;
        const ReadOutcome read = readLibrary(place);
        if (!read.whole()) {
            result.notices.append({LogEntry::Level::error,
                                   QStringLiteral("Une bibliothèque de secours « %1 » a été trouvée, mais elle est "
                                                  "illisible ou endommagée : Ravesk ne la reprend pas et la laisse en "
                                                  "place.")
                                       .arg(place),
                                   QStringLiteral("Bibliothèque de secours illisible")});
            continue;
        }
        result.library = read.library;
        result.asWritten = false;
        // The older ones go with it once the main file holds it.
        m_rescueTaken.clear();
        for (qsizetype j = i; j < found.size(); ++j)
            m_rescueTaken.append(found.at(j).first);
        result.notices.append({LogEntry::Level::warn,
                               QStringLiteral("La bibliothèque n’avait pas pu être enregistrée à la dernière fermeture "
                                              "de Ravesk ; elle avait été écrite en secours sous « %1 ». Ravesk la "
                                              "reprend ; le fichier qu’elle remplace devient la copie précédente "
                                              "« %2 ».")
                                   .arg(place, backupFileName()),
                               QStringLiteral("Bibliothèque de secours reprise")});
        return;
    }
}

bool LibraryStoreFiles::setAsideChanged(const QString &main, SaveResult &result)
{
    // Changed since this process last read or wrote it: rewritten in place,
    // or another file put in its place. Never taken for ours, never made a
    // generation: kept aside as it is.
    const ReadOutcome read = readLibrary(main);
    const Damage damage = !read.library ? Damage::unreadable : read.whole() ? Damage::replaced : Damage::mended;
    const std::optional<QString> aside = setAside(main, damage);
    if (!aside) {
        result.error = QStringLiteral("le fichier « %1 » en place a changé et n’a pas pu être mis de côté")
                           .arg(libraryFileName());
        return false;
    }
    if (damage == Damage::replaced)
        result.notices.append({LogEntry::Level::warn,
                               QStringLiteral("Le fichier de bibliothèque « %1 » a été remplacé par un autre programme "
                                              "pendant que Ravesk l’utilisait : mis de côté sous « %2 ». Ravesk y écrit "
                                              "la bibliothèque qu’il affiche.")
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
    return true;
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

    // What stands at the main file's name once this save has looked at it:
    // the file the rename replaces must still be that one.
    std::optional<Stamp> expected;
    if (const std::optional<Stamp> current = stampOf(main)) {
        if (m_goodMain && *current == *m_goodMain) {
            expected = current;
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
            // the main file. Until the backup holds it, it is not replaced:
            // a rotation that failed (a folder read-only at start) is tried
            // again by the next save, never marked done.
            if (!m_damagedBackup && !m_rotated && !m_thinStart && m_startMain && *current == *m_startMain) {
                QString why;
                if (!rotateBackup(main, backup, &why)) {
                    result.error = QStringLiteral("la copie précédente « %1 » n’a pas pu recevoir la bibliothèque "
                                                  "ouverte au démarrage, qui n’est donc pas remplacée (%2)")
                                       .arg(backupFileName(), why);
                    return result;
                }
                m_rotated = true;
            }
            keepDaily(main, folder);
        } else if (!setAsideChanged(main, result)) {
            return result;
        }
    } else if (m_goodMain) {
        // Removed since this process last read or wrote it: written again,
        // and said.
        m_goodMain.reset();
        result.notices.append({LogEntry::Level::warn,
                               QStringLiteral("Le fichier de bibliothèque « %1 » a été supprimé pendant que Ravesk "
                                              "l’utilisait : Ravesk l’écrit de nouveau avec la bibliothèque qu’il "
                                              "affiche.")
                                   .arg(libraryFileName()),
                               QStringLiteral("Bibliothèque supprimée")});
    }

    // The folder is made at start; one removed since is made again here, on
    // the save's own thread.
    try {
        FileOps::makePath(folder);
    } catch (const SystemError &) {
        // The write below says why it cannot be done.
    }
    QString error;
    // A large library takes seconds to write: a file another program put in
    // place meanwhile is set aside as between two saves, never replaced.
    const auto placing = [&](QString *refused) {
        if (beforePlacingForTesting)
            beforePlacingForTesting();
        const std::optional<Stamp> now = stampOf(main);
        if (!now || now == expected)
            return true;
        if (setAsideChanged(main, result))
            return true;
        *refused = result.error;
        return false;
    };
    if (!writeFileAtomically(main, bytes, &error, placing)) {
        result.error = error; // the main file is as it was: the write is atomic
        return result;
    }
    m_goodMain = stampOf(main);
    // The rescue file taken back at start is in the main file now.
    for (const QString &taken : std::exchange(m_rescueTaken, {}))
        FileOps::removeQuietly(taken);
    // From now on the main file is this run's: the backup stays the one the
    // run started from.
    m_rotated = true;
    m_writtenChange = change;
    result.written = true;
    result.when = clock().now();
    return result;
}

} // namespace ravesk
