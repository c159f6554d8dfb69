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

std::optional<LibraryStoreFiles::Stamp> LibraryStoreFiles::stampOf(const QString &path)
{
    const std::optional<FileOps::Stamp> s = FileOps::stamp(path);
    if (!s)
        return std::nullopt;
    return Stamp{s->size, s->modifiedNs, s->inode};
}

std::optional<QString> LibraryStoreFiles::setAside(const QString &path, Damage damage)
{
    const QFileInfo info(path);
    const QString stamp = clock().now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName()
                         + (damage == Damage::unreadable ? QStringLiteral(".illisible-") : QStringLiteral(".endommagee-"))
                         + stamp;
    try {
        const QString target = FileOps::moveToFreeName(path, [&base](int n) -> QString {
            return base + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".json");
        });
        syncDirectory(info.absolutePath());
        return target;
    } catch (const SystemError &) {
        return std::nullopt;
    }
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
    const QString folder = AppPaths::support();
    const QString main = folder + QLatin1Char('/') + libraryFileName();
    const QString backup = folder + QLatin1Char('/') + backupFileName();

    ReadOutcome fromMain = readLibrary(main, progress);
    if (fromMain.whole()) {
        // Moved: the library read is held once, so that changing it later
        // copies nothing.
        result.library = std::move(fromMain.library);
        result.asWritten = !fromMain.olderForm;
        m_goodMain = stampOf(main);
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

LibraryStoreFiles::SaveResult LibraryStoreFiles::save(const Library &library)
{
    SaveResult result;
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
        bool good = m_goodMain && *current == *m_goodMain;
        Damage damage = Damage::unreadable;
        if (!good) { // changed behind our back: look before using it
            const ReadOutcome read = readLibrary(main);
            good = read.whole();
            damage = read.library ? Damage::mended : Damage::unreadable;
        }
        if (good) {
            // A damaged backup that could not be put aside is never written
            // over; it is put aside as soon as the folder lets it.
            if (m_damagedBackup && QFile::exists(backup)) {
                if (const std::optional<QString> aside = setAside(backup, *m_damagedBackup)) {
                    m_damagedBackup.reset();
                    result.notices.append({LogEntry::Level::warn,
                                           QStringLiteral("Copie précédente de la bibliothèque « %1 » mise de côté "
                                                          "sous « %2 ».")
                                               .arg(backupFileName(), fileName(*aside)),
                                           QString()});
                }
            } else {
                m_damagedBackup.reset();
            }
            if (!m_damagedBackup)
                rotateBackup(main, backup);
        } else if (const std::optional<QString> aside = setAside(main, damage)) {
            result.notices.append({LogEntry::Level::warn,
                                   QStringLiteral("Fichier de bibliothèque « %1 » %2 : mis de côté sous « %3 ».")
                                       .arg(libraryFileName(),
                                            damage == Damage::unreadable ? QStringLiteral("illisible")
                                                                         : QStringLiteral("endommagé"),
                                            fileName(*aside)),
                                   QString()});
        } else {
            result.error = QStringLiteral("le fichier « %1 » en place est illisible et n’a pas pu être mis de côté")
                               .arg(libraryFileName());
            return result;
        }
    }

    QString error;
    if (!writeFileAtomically(main, bytes, &error)) {
        result.error = error; // the main file is as it was: the write is atomic
        return result;
    }
    m_goodMain = stampOf(main);
    result.written = true;
    result.when = clock().now();
    return result;
}

} // namespace ravesk
