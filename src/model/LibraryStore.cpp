#include "model/LibraryStore.h"

#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/Fmt.h"
#include "model/SmartFolderRule.h"
#include "platform/Clock.h"
#include "platform/DiskReading.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <mutex>

#include <algorithm>

namespace ravesk {

namespace {

// Thumbnail names come from the library file: only a plain name inside the
// thumbnails folder is ever removed, never a path.
bool isBareFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool sameName(const QString &a, const QString &b)
{
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

template<typename List, typename Id>
qsizetype indexOfId(const List &list, const Id &id)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).id == id)
            return i;
    return -1;
}

// What a change did to a card: its own values, its clips, or both.
struct CardChange
{
    bool values = false;
    bool clips = false;
};

CardChange compare(const CardOffload &before, const CardOffload &after)
{
    CardOffload values = after;
    values.clips = before.clips; // shared data: compared at once
    return {!(values == before), !(before.clips == after.clips)};
}

// Required copies within their bounds in every production, preset and task,
// whatever a caller gave: no card is ever called ready with fewer than one.
void boundRequiredCopies(Library &library)
{
    const auto bounded = [](int copies) {
        return std::clamp(copies, Project::minRequiredCopies, Project::maxRequiredCopies);
    };
    const auto outside = [&bounded](int copies) { return bounded(copies) != copies; };
    // Written only where a value is outside: nothing shared is copied else.
    for (qsizetype p = 0; p < library.projects.size(); ++p) {
        if (const int copies = library.projects.at(p).requiredCopies; outside(copies))
            library.projects[p].requiredCopies = bounded(copies);
        for (qsizetype t = 0; t < library.projects.at(p).tasks.size(); ++t)
            if (const int copies = library.projects.at(p).tasks.at(t).requiredCopies; outside(copies))
                library.projects[p].tasks[t].requiredCopies = bounded(copies);
    }
    for (qsizetype i = 0; i < library.presets.size(); ++i)
        if (const int copies = library.presets.at(i).requiredCopies; outside(copies))
            library.presets[i].requiredCopies = bounded(copies);
}

} // namespace

LibraryStore::LibraryStore(QObject *parent) : LibraryStore(nullptr, parent) {}

LibraryStore::LibraryStore(json::ReadProgress *progress, QObject *parent)
    : QObject(parent)
    , m_files(std::make_shared<LibraryStoreFiles>())
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(saveDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &LibraryStore::startBackgroundSave);
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(saveRetryDelayMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &LibraryStore::startBackgroundSave);

    m_saveCheckTimer.setSingleShot(true);
    m_saveCheckTimer.setInterval(saveCheckMs);
    connect(&m_saveCheckTimer, &QTimer::timeout, this, &LibraryStore::checkSaveAnswers);

    if (!AppPaths::prepareSupportWithin(supportAnswerMs)) {
        // The folder's disk does not answer (a home on a share whose server
        // is gone): the window comes up over an empty production that is
        // never written, and the library is read once the folder answers.
        m_waitingForFolder = true;
        LibraryStoreFiles::LoadResult none;
        bool changed = false;
        m_library = repaired(none, changed);
        m_waitingChange = ++m_change;
        m_saveFailure = notAnsweringText(AppPaths::support());
        m_untold.append({LogEntry::Level::error,
                         *m_saveFailure
                             + QStringLiteral(". La bibliothèque n’est pas encore lue : Ravesk la lit et l’affiche dès "
                                              "qu’il répond, et n’y écrit rien d’ici là."),
                         QStringLiteral("Dossier de la bibliothèque injoignable")});
        m_lateRead.run(
            this, [files = m_files] { return files->load(); },
            [this](const WorkResult<LibraryStoreFiles::LoadResult> &result) {
                takeLateLibrary(result.value ? *result.value : LibraryStoreFiles::LoadResult{});
            });
        return;
    }

    LibraryStoreFiles::LoadResult loaded = m_files->load(progress);
    bool changed = false;
    m_library = repaired(loaded, changed);
    if (changed) {
        ++m_change;
        scheduleSave();
    }
}

Library LibraryStore::repaired(LibraryStoreFiles::LoadResult &loaded, bool &changed)
{
    m_untold += loaded.notices;
    // Held once: the repairs below change the library in place, and a second
    // holder of its lists would have every one of them copied.
    Library library = loaded.library ? std::move(*loaded.library) : Library{};
    loaded.library.reset();
    changed = !loaded.asWritten;

    if (library.projects.isEmpty()) {
        const Project first;
        library.projects.append(first);
        library.currentProjectID = first.id;
        changed = true;
    }
    if (!library.currentProjectID || indexOfId(library.projects, *library.currentProjectID) < 0) {
        library.currentProjectID = library.projects.first().id;
        changed = true;
    }

    // Cards that were copying when the application stopped. Every card's
    // counts and verdict are read again from its proofs, with its
    // production's rule: a number stored by an earlier version is not one
    // the screens may show.
    for (Project &project : library.projects)
        for (ShootDay &day : project.days)
            for (CardOffload &card : day.cards) {
                const CardOffload before = card; // shares its lists: compared at once when untouched
                if (card.status == CardStatus::running) {
                    card.status = CardStatus::interrupted;
                    card.errors.append(interruptedText());
                    m_interruptedAtLoad.append(card.id);
                    m_untold.append({LogEntry::Level::warn,
                                     QStringLiteral("Carte « %1 » (%2) trouvée en cours de copie au démarrage : Ravesk "
                                                    "s’est arrêté pendant sa copie. Marquée interrompue, à refaire.")
                                         .arg(card.roll.isEmpty() ? card.volumeName : card.roll, dayTitle(day)),
                                     QString()});
                }
                card.settle(project.requiredCopies);
                changed = changed || !(card == before);
            }
    return library;
}

void LibraryStore::takeLateLibrary(LibraryStoreFiles::LoadResult loaded)
{
    const Library meanwhile = m_library;
    const bool changedMeanwhile = m_change != m_waitingChange;
    bool changed = false;
    Library library = repaired(loaded, changed);
    m_waitingForFolder = false;
    if (m_log)
        setLog(m_log); // tells what the reading found
    report({LogEntry::Level::ok,
            QStringLiteral("Le dossier de la bibliothèque répond de nouveau : bibliothèque lue (%1).")
                .arg(AppPaths::support()),
            QStringLiteral("Bibliothèque lue")});
    if (changedMeanwhile) {
        // What was done over the empty production while the folder did not
        // answer is not the library: kept beside it as a file of its own,
        // never written over the library read.
        const QString path = AppPaths::support() + QStringLiteral("/bibliotheque-pendant-l-attente-")
                             + clock().now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"))
                             + QStringLiteral(".json");
        QString error;
        if (LibraryStoreFiles::writeCopy(meanwhile, path, &error))
            report({LogEntry::Level::warn,
                    QStringLiteral("Ce qui a été fait pendant que le dossier de la bibliothèque ne répondait pas est "
                                   "gardé sous « %1 » ; la bibliothèque lue le remplace à l’écran.")
                        .arg(path),
                    QStringLiteral("Modifications gardées à part")});
        else
            report({LogEntry::Level::error,
                    QStringLiteral("Ce qui a été fait pendant que le dossier de la bibliothèque ne répondait pas n’a "
                                   "pas pu être gardé sous « %1 » : %2.")
                        .arg(path, error),
                    QStringLiteral("Modifications perdues")});
    }
    if (m_saveFailure) {
        m_saveFailure.reset();
        Q_EMIT saveFailureChanged();
    }
    // Whoever waited for a change of the empty production to be on disk
    // waits for good: the library file will never hold it (fail closed).
    m_onceSaved.clear();
    Q_EMIT changing();
    m_library = std::move(library);
    ++m_change;
    if (changed)
        scheduleSave();
    else
        m_files->setWrittenChange(m_change); // the file holds it word for word
    Q_EMIT libraryChanged();
    Q_EMIT libraryRead();
}

QString LibraryStore::interruptedText()
{
    return QStringLiteral("Déchargement interrompu (application fermée). À refaire.");
}

QString LibraryStore::notAnsweringText(const QString &folder)
{
    return QStringLiteral("Le dossier de la bibliothèque ne répond pas : %1").arg(folder);
}

LibraryStore::~LibraryStore()
{
    m_timer.stop();
    m_retryTimer.stop();
    m_saveCheckTimer.stop();
    // A write under way is finished, never cut, unless the folder's disk
    // holds it: it then ends on its own (it holds the files and its
    // snapshot, not the store).
    if (m_notAnswering)
        m_saves.detach();
    else
        m_saves.join();
    m_lateRead.detach();
}

void LibraryStore::setLibrary(const Library &library)
{
    apply(library);
    Q_EMIT libraryChanged();
}

void LibraryStore::apply(Library library)
{
    Q_EMIT changing();
    boundRequiredCopies(library);
    m_library = std::move(library);
    ++m_change;
    scheduleSave();
}

void LibraryStore::announceCards(const QList<ShootDay> &before, const QList<ShootDay> &after)
{
    QHash<QUuid, const CardOffload *> old;
    for (const ShootDay &d : before)
        for (const CardOffload &c : d.cards)
            if (!old.contains(c.id))
                old.insert(c.id, &c);
    for (const ShootDay &d : after)
        for (const CardOffload &c : d.cards) {
            const CardOffload *was = old.take(c.id);
            if (!was)
                continue; // a new card: the production announces it
            const CardChange change = compare(*was, c);
            if (change.values)
                Q_EMIT cardChanged(c.id);
            if (change.clips)
                Q_EMIT clipsChanged(c.id);
        }
}

void LibraryStore::scheduleSave()
{
    m_retryTimer.stop(); // the change's own save is the next attempt
    m_timer.start();     // restarts the delay
}

void LibraryStore::startBackgroundSave()
{
    // Nothing is written before the library is read: the empty production
    // held meanwhile would take its place.
    if (m_waitingForFolder)
        return;
    if (!m_saveCheckTimer.isActive())
        m_saveCheckTimer.start();
    // The copy shares the library's data; the worker encodes it while the
    // main thread goes on (a later change detaches, the snapshot stays whole).
    const quint64 sequence = ++m_saveSequence;
    ++m_writesInFlight;
    m_saves.run(
        this, [files = m_files, snapshot = m_library, change = m_change] { return files->save(snapshot, change); },
        [this, sequence](const WorkResult<LibraryStoreFiles::SaveResult> &result) {
            if (result.value) {
                finishSave(*result.value, sequence);
                return;
            }
            LibraryStoreFiles::SaveResult failed;
            failed.error = result.error;
            finishSave(failed, sequence);
        });
}

void LibraryStore::checkSaveAnswers()
{
    if (m_writesInFlight == 0)
        return;
    // A large library takes seconds to write: only a folder that does not
    // answer a look at it is said not to answer.
    DiskReading::runAt<bool>(
        this, AppPaths::support(), [] { return AppPaths::supportAnswersWithin(answerCheckMs); },
        [this](bool answers) {
            if (m_writesInFlight == 0)
                return;
            if (!answers)
                setNotAnswering();
            m_saveCheckTimer.start();
        },
        answerCheckMs * 2, [] { return false; });
}

void LibraryStore::setNotAnswering()
{
    if (m_notAnswering)
        return;
    m_notAnswering = true;
    const QString text = notAnsweringText(AppPaths::support());
    m_saveFailure = text;
    Q_EMIT saveFailureChanged();
    ++m_failedWrites;
    m_lastWriteError = text;
    systemLog().write(QStringLiteral("Ravesk : enregistrement impossible — ") + text);
    report({LogEntry::Level::error,
            text + QStringLiteral(". L’enregistrement attend qu’il réponde ; les modifications restent en mémoire "
                                  "jusque-là."),
            QStringLiteral("Dossier de la bibliothèque injoignable")});
}

bool LibraryStore::waitForSaves()
{
    if (m_notAnswering)
        return m_saves.joinFor(0);
    while (!m_saves.joinFor(saveCheckMs)) {
        if (!AppPaths::supportAnswersWithin(answerCheckMs)) {
            setNotAnswering();
            return false;
        }
    }
    return true;
}

void LibraryStore::saveThen(QObject *context, std::function<void(bool)> done)
{
    if (m_waitingForFolder) {
        // Never on disk while the library is not read.
        QTimer::singleShot(0, context, [done = std::move(done)] { done(false); });
        return;
    }
    m_timer.stop();
    m_retryTimer.stop();
    startBackgroundSave();
    m_waiting.append({m_saveSequence, context, std::move(done)});
}

void LibraryStore::onceSaved(QObject *context, std::function<void()> done)
{
    if (!done)
        return;
    if (m_files->writtenChange() >= m_change) {
        done();
        return;
    }
    m_onceSaved.append({m_change, context, std::move(done)});
}

bool LibraryStore::saveNow()
{
    m_timer.stop();
    m_retryTimer.stop();
    if (m_waitingForFolder)
        return false;
    // The save under way ends first. When it wrote every change there is,
    // the library is on disk: writing it again would only cost time (a
    // large library, at quit) and nothing else. A folder that does not
    // answer holds neither that save nor this one longer than it takes to
    // tell (the quit then asks, or the end signal writes elsewhere).
    if (!waitForSaves())
        return false;
    if (m_files->writtenChange() == m_change)
        return true;
    const quint64 sequence = ++m_saveSequence;
    ++m_writesInFlight;
    // Written on the saves' thread, waited for here: a result that comes
    // after the wait was given up is taken as any background save's.
    struct Outcome
    {
        std::mutex mutex;
        std::optional<LibraryStoreFiles::SaveResult> result;
        bool taken = false;
    };
    auto outcome = std::make_shared<Outcome>();
    m_saves.run(
        this,
        [files = m_files, snapshot = m_library, change = m_change, outcome] {
            LibraryStoreFiles::SaveResult result = files->save(snapshot, change);
            std::lock_guard lock(outcome->mutex);
            outcome->result = result;
            return result;
        },
        [this, sequence, outcome](const WorkResult<LibraryStoreFiles::SaveResult> &late) {
            {
                std::lock_guard lock(outcome->mutex);
                if (std::exchange(outcome->taken, true))
                    return;
            }
            LibraryStoreFiles::SaveResult failed;
            failed.error = late.error;
            finishSave(late.value ? *late.value : failed, sequence);
        });
    if (!waitForSaves())
        return false;
    LibraryStoreFiles::SaveResult result;
    {
        std::lock_guard lock(outcome->mutex);
        outcome->taken = true;
        if (outcome->result)
            result = *outcome->result;
        else
            result.error = QStringLiteral("enregistrement interrompu");
    }
    finishSave(result, sequence);
    return result.written;
}

bool LibraryStore::saveCopyTo(const QString &path, QString *error)
{
    waitForSaves();
    if (!LibraryStoreFiles::writeCopy(m_library, path, error))
        return false;
    report({LogEntry::Level::warn,
            QStringLiteral("La bibliothèque n’a pas pu être enregistrée dans son dossier (%1) : enregistrée sous « %2 ». "
                           "Pour la reprendre, quittez Ravesk et mettez ce fichier à la place de « %3 ».")
                .arg(m_saveFailure.value_or(QString()), path, mainFilePath()),
            QStringLiteral("Bibliothèque enregistrée ailleurs")});
    return true;
}

QStringList LibraryStore::copyFolders() const
{
    QStringList folders;
    for (const DestinationConfig &d : project().destinations)
        if (d.enabled && !d.path.isEmpty())
            folders.append(d.path);
    return folders;
}

void LibraryStore::rescueBesideCopies()
{
    const QStringList folders = copyFolders();
    if (folders.isEmpty() || m_rescuedChange >= m_change)
        return;
    m_rescuedChange = m_change;
    struct Written
    {
        QStringList paths;
        QString error;
    };
    m_saves.run(
        this,
        [snapshot = m_library, folders] {
            Written w;
            w.paths = LibraryStoreFiles::writeRescueBeside(snapshot, folders, &w.error);
            return w;
        },
        [this](const WorkResult<Written> &result) {
            const QString why = m_saveFailure.value_or(QString());
            const bool written = result.value && !result.value->paths.isEmpty();
            LibraryStoreFiles::Notice notice;
            QString systemLine;
            if (written) {
                for (const QString &path : result.value->paths)
                    if (!m_rescuedBeside.contains(path))
                        m_rescuedBeside.append(path);
                systemLine = QStringLiteral("écrite à côté des copies sous ") + result.value->paths.join(QStringLiteral(", "));
                notice = {LogEntry::Level::warn,
                          QStringLiteral("La bibliothèque n’a pas pu être enregistrée (%1) : avec la fiche de la carte, "
                                         "elle est écrite à côté des copies sous « %2 ». Ravesk la reprend au prochain "
                                         "démarrage si elle n’a pas pu être enregistrée d’ici là.")
                              .arg(why, result.value->paths.join(QStringLiteral(" », « "))),
                          QStringLiteral("Bibliothèque écrite à côté des copies")};
            } else {
                const QString error = result.value ? result.value->error : result.error;
                systemLine = QStringLiteral("ni à côté des copies (%1)").arg(error);
                notice = {LogEntry::Level::error,
                          QStringLiteral("La bibliothèque n’a pas pu être enregistrée (%1), ni à côté des copies (%2) : "
                                         "la fiche de la carte n’est qu’en mémoire. Libérez de la place dans le dossier "
                                         "de la bibliothèque.")
                              .arg(why, error),
                          QStringLiteral("Carte non enregistrée")};
            }
            systemLog().write(QStringLiteral("Ravesk : bibliothèque non enregistrée (%1), %2").arg(why, systemLine));
            report(notice);
        });
}

void LibraryStore::forgetRescueBesideCopies()
{
    if (m_rescuedBeside.isEmpty())
        return;
    // The library file holds it all now: the next start must not find an
    // older library beside the copies (it would be older than the file and
    // left alone, but stay there for good).
    m_saves.run(this, [paths = std::exchange(m_rescuedBeside, {})] {
        for (const QString &path : paths)
            FileOps::removeQuietly(path);
    }, [](const QString &) {});
}

std::optional<QString> LibraryStore::saveRescue()
{
    // Never the empty production held while the library was not read: the
    // next start would take it for the library.
    if (m_waitingForFolder) {
        if (!savePending())
            return std::nullopt;
        // What was done over it is kept where nothing takes it back by
        // itself, and said.
        const QStringList folders = LibraryStoreFiles::rescueFolders();
        QString error;
        const QString path = folders.value(0) + QStringLiteral("/bibliotheque-pendant-l-attente.json");
        QDir().mkpath(folders.value(0));
        const bool written = !folders.isEmpty() && LibraryStoreFiles::writeCopy(m_library, path, &error);
        systemLog().write(written ? QStringLiteral("Ravesk : bibliothèque jamais lue (%1) ; ce qui a été fait "
                                                   "entre-temps est écrit sous %2")
                                        .arg(*m_saveFailure, path)
                                  : QStringLiteral("Ravesk : bibliothèque jamais lue (%1) ; ce qui a été fait "
                                                   "entre-temps est perdu (%2)")
                                        .arg(*m_saveFailure, error));
        return written ? std::optional<QString>(path) : std::nullopt;
    }
    waitForSaves();
    QString error;
    const std::optional<QString> path = LibraryStoreFiles::writeRescue(m_library, copyFolders(), &error);
    const QString why = m_saveFailure.value_or(QString());
    if (path) {
        systemLog().write(QStringLiteral("Ravesk : bibliothèque non enregistrée (%1), écrite en secours sous %2")
                              .arg(why, *path));
        report({LogEntry::Level::warn,
                QStringLiteral("La bibliothèque n’a pas pu être enregistrée (%1) : écrite en secours sous « %2 ». "
                               "Ravesk la reprend au prochain démarrage.")
                    .arg(why, *path),
                QString()});
    } else {
        systemLog().write(QStringLiteral("Ravesk : bibliothèque non enregistrée (%1), ni en secours (%2)").arg(why, error));
    }
    return path;
}

QString LibraryStore::mainFilePath()
{
    return AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName();
}

void LibraryStore::finishSave(const LibraryStoreFiles::SaveResult &result, quint64 sequence)
{
    --m_writesInFlight;
    // The save came back: the folder answers again.
    m_notAnswering = false;
    if (m_writesInFlight == 0)
        m_saveCheckTimer.stop();
    for (const LibraryStoreFiles::Notice &notice : result.notices)
        report(notice);
    // A later save already written holds what this one held, and more; so
    // does this one for whoever waits for an earlier one.
    const bool onDisk = result.written || sequence < m_lastAppliedSequence;
    QList<Waiting> told;
    m_waiting.removeIf([&](const Waiting &w) {
        if (w.sequence > sequence)
            return false;
        told.append(w);
        return true;
    });
    for (const Waiting &w : std::as_const(told))
        if (w.context && w.done)
            w.done(onDisk);
    // A later save has already landed: this older outcome changes nothing.
    if (sequence < m_lastAppliedSequence)
        return;
    if (result.written) {
        QList<OnceSaved> due;
        m_onceSaved.removeIf([&](const OnceSaved &o) {
            if (o.change > result.change)
                return false;
            due.append(o);
            return true;
        });
        if (m_failedWrites > 0) {
            report({LogEntry::Level::ok,
                    QStringLiteral("Bibliothèque enregistrée après %1 échec(s) : %2. Le fichier tient de nouveau "
                                   "tout ce qui est affiché.")
                        .arg(m_failedWrites)
                        .arg(m_lastWriteError),
                    QStringLiteral("Bibliothèque enregistrée")});
            m_failedWrites = 0;
        }
        for (const OnceSaved &o : std::as_const(due))
            if (o.context)
                o.done();
        m_lastAppliedSequence = sequence;
        m_retryTimer.stop();
        if (m_onceSaved.isEmpty())
            forgetRescueBesideCopies();
        m_lastSaved = result.when;
        Q_EMIT lastSavedChanged();
        if (m_saveFailure) {
            m_saveFailure.reset();
            Q_EMIT saveFailureChanged();
        }
        return;
    }
    // Whatever the cause, the file on disk no longer holds what is shown.
    const QString failure = result.error.isEmpty() ? QStringLiteral("bibliothèque impossible à encoder") : result.error;
    const bool sameAsBefore = m_saveFailure == failure;
    if (!sameAsBefore) {
        m_saveFailure = failure;
        Q_EMIT saveFailureChanged();
    }
    // A library that cannot be encoded waits for the change that mends it;
    // a write that failed (a full or read-only disk, a folder gone) is tried
    // again until the disk takes it, unless a newer save is already coming.
    if (result.encodingFailed)
        return;
    // A card's verdict waits for this save: the record its copies proved
    // must not live only in memory until the disk takes it (a power cut, a
    // kill). It goes beside the copies, where the next start looks.
    if (!m_onceSaved.isEmpty())
        rescueBesideCopies();
    ++m_failedWrites;
    m_lastWriteError = result.error;
    if (!m_timer.isActive() && m_writesInFlight == 0)
        m_retryTimer.start();
    // The attempts that fail as the first one did are not told again.
    if (sameAsBefore)
        return;
    systemLog().write(QStringLiteral("Ravesk : enregistrement impossible — ") + result.error);
    report({LogEntry::Level::error,
            QStringLiteral("La bibliothèque n’a pas pu être enregistrée : %1. Les modifications restent en "
                           "mémoire ; l’enregistrement est réessayé toutes les quelques secondes, à chaque "
                           "modification et à la fermeture de Ravesk.")
                .arg(result.error),
            QStringLiteral("Enregistrement impossible")});
}

void LibraryStore::report(const LibraryStoreFiles::Notice &notice)
{
    if (!m_log) {
        m_untold.append(notice);
        return;
    }
    m_log->add(notice.level, notice.text,
               notice.toast.isEmpty() ? std::nullopt : std::optional<QString>(notice.toast));
}

void LibraryStore::setLog(AppLog *log)
{
    m_log = log;
    if (!m_log)
        return;
    const QList<LibraryStoreFiles::Notice> untold = std::exchange(m_untold, {});
    for (const LibraryStoreFiles::Notice &notice : untold)
        report(notice);
}

// ---- Productions, days, cards and clips -------------------------------------

Project LibraryStore::project() const
{
    const Project *p = currentProject();
    return p ? *p : Project{};
}

const Project *LibraryStore::currentProject() const
{
    const QList<Project> &projects = m_library.projects;
    if (m_library.currentProjectID) {
        const qsizetype i = indexOfId(projects, *m_library.currentProjectID);
        if (i >= 0)
            return &projects.at(i);
    }
    return projects.isEmpty() ? nullptr : &projects.first();
}

void LibraryStore::setProject(const Project &project)
{
    const qsizetype i = indexOfId(m_library.projects, project.id);
    if (i < 0)
        return;
    const Project before = m_library.projects.at(i);
    Library library = m_library;
    library.projects[i] = project;
    // A new workflow report setting is the user's newer choice of how the
    // day report looks: the shape of the last report made by hand gives way.
    if (project.workflow.report != before.workflow.report) {
        library.projects[i].dayReport.reset();
        library.projects[i].dayReportTitles.clear();
        library.projects[i].dayReportNotes.clear();
    }
    // The rule a card's verdict answers to changed: each of its cards says
    // again whether it is to be reviewed.
    if (project.requiredCopies != before.requiredCopies)
        for (ShootDay &day : library.projects[i].days)
            for (CardOffload &card : day.cards)
                card.settle(project.requiredCopies);
    const QList<ShootDay> after = library.projects.at(i).days;
    apply(std::move(library));
    Q_EMIT projectChanged(project.id);
    announceCards(before.days, after);
}

std::optional<ShootDay> LibraryStore::currentDay() const
{
    const Project p = project();
    if (p.currentDayID) {
        const qsizetype i = indexOfId(p.days, *p.currentDayID);
        if (i >= 0)
            return p.days.at(i);
    }
    if (p.days.isEmpty())
        return std::nullopt;
    return p.days.last();
}

std::optional<CardOffload> LibraryStore::card(const QUuid &cardID) const
{
    for (const Project &p : m_library.projects)
        for (const ShootDay &d : p.days)
            for (const CardOffload &c : d.cards)
                if (c.id == cardID)
                    return c;
    return std::nullopt;
}

QList<CardOffload> LibraryStore::allCards() const
{
    QList<CardOffload> cards;
    const Project p = project();
    for (const ShootDay &d : p.days)
        cards.append(d.cards);
    return cards;
}

QList<CardOffload> LibraryStore::previousOffloads(const QString &volumeName) const
{
    QList<CardOffload> found;
    for (const CardOffload &c : allCards())
        if (c.volumeName == volumeName && c.status == CardStatus::verified)
            found.append(c);
    return found;
}

QList<CardOffload> LibraryStore::unfinishedOffloads(const QString &volumeName) const
{
    QList<CardOffload> found;
    for (const CardOffload &card : allCards())
        if (card.volumeName == volumeName && card.status != CardStatus::running && card.status != CardStatus::verified)
            found.append(card);
    return found;
}

std::optional<CardOffload> LibraryStore::unfinishedOffload(const QString &volumeName) const
{
    const QList<CardOffload> all = unfinishedOffloads(volumeName);
    if (all.isEmpty())
        return std::nullopt;
    const std::optional<CardOffload> unfinished = all.constLast();
    // The newest of them decides the question: an unfinished copy newer
    // than any verified one is to be finished, not doubled.
    const QList<CardOffload> verified = previousOffloads(volumeName);
    const auto newer = [](const CardOffload &a, const CardOffload &b) {
        return a.started.value_or(QDateTime()) > b.started.value_or(QDateTime());
    };
    if (!verified.isEmpty() && newer(verified.constLast(), *unfinished))
        return std::nullopt;
    return unfinished;
}

qint64 LibraryStore::bytesToday() const
{
    qint64 total = 0;
    if (const std::optional<ShootDay> day = currentDay())
        for (const CardOffload &c : day->cards)
            total += c.totalBytes;
    return total;
}

QSet<QUuid> LibraryStore::cardIDs(const QUuid &projectID) const
{
    QSet<QUuid> ids;
    const qsizetype i = indexOfId(m_library.projects, projectID);
    if (i < 0)
        return ids;
    for (const ShootDay &d : m_library.projects.at(i).days)
        for (const CardOffload &c : d.cards)
            ids.insert(c.id);
    return ids;
}

void LibraryStore::newProject(const QString &name)
{
    const Project current = project();
    Project created;
    created.name = name;
    created.destinations = current.destinations;
    created.ditName = current.ditName;
    created.ditEmail = current.ditEmail;
    created.ditPhone = current.ditPhone;
    Library library = m_library;
    library.projects.append(created);
    library.currentProjectID = created.id;
    setLibrary(library);
}

QUuid LibraryStore::newDay(const QDateTime &date)
{
    Project p = project();
    ShootDay day;
    day.number = 1;
    if (!p.days.isEmpty()) {
        int highest = p.days.first().number;
        for (const ShootDay &d : std::as_const(p.days))
            highest = qMax(highest, d.number);
        day.number = std::min(highest, ShootDay::maxNumber - 1) + 1;
    }
    day.date = date;
    p.days.append(day);
    p.currentDayID = day.id;
    setProject(p);
    return day.id;
}

void LibraryStore::switchProject(const QUuid &projectID)
{
    Library library = m_library;
    library.currentProjectID = projectID;
    setLibrary(library);
}

void LibraryStore::addCard(const CardOffload &card, const QUuid &dayID)
{
    Project p = project();
    const qsizetype i = indexOfId(p.days, dayID);
    if (i < 0)
        return;
    p.days[i].cards.append(card);
    setProject(p);
}

void LibraryStore::removeCard(const QUuid &cardID)
{
    Project p = project();
    std::optional<std::pair<CardOffload, QUuid>> removed;
    for (ShootDay &d : p.days) {
        const qsizetype c = indexOfId(d.cards, cardID);
        if (c >= 0 && !removed)
            removed.emplace(d.cards.at(c), d.id);
        d.cards.removeIf([&](const CardOffload &card) { return card.id == cardID; });
    }
    setProject(p);
    if (removed)
        Q_EMIT cardRemoved(removed->first, removed->second);
}

void LibraryStore::updateCard(const QUuid &cardID, const std::function<void(CardOffload &)> &change)
{
    for (qsizetype p = 0; p < m_library.projects.size(); ++p) {
        const QList<ShootDay> &days = m_library.projects.at(p).days;
        for (qsizetype d = 0; d < days.size(); ++d) {
            const qsizetype c = indexOfId(days.at(d).cards, cardID);
            if (c < 0)
                continue;
            const CardOffload before = days.at(d).cards.at(c);
            CardOffload after = before;
            change(after);
            const CardChange made = compare(before, after);
            if (!made.values && !made.clips)
                return;
            Library library = m_library;
            library.projects[p].days[d].cards[c] = std::move(after);
            apply(std::move(library));
            if (made.values)
                Q_EMIT cardChanged(cardID);
            if (made.clips)
                Q_EMIT clipsChanged(cardID);
            return;
        }
    }
}

void LibraryStore::updateClip(const QUuid &cardID, const QUuid &clipID, const std::function<void(Clip &)> &change)
{
    updateCard(cardID, [&](CardOffload &card) {
        const qsizetype i = indexOfId(card.clips, clipID);
        if (i >= 0)
            change(card.clips[i]);
    });
}

void LibraryStore::deleteProject(const QUuid &projectID)
{
    const qsizetype index = indexOfId(m_library.projects, projectID);
    if (index < 0)
        return;

    // Its path only: making the folder is a disk's business, not this thread's.
    const QString thumbnails = AppPaths::thumbnailsFolder();
    QStringList gone;
    for (const ShootDay &d : m_library.projects.at(index).days)
        for (const CardOffload &c : d.cards)
            for (const Clip &clip : c.clips)
                if (clip.thumbnail && isBareFileName(*clip.thumbnail))
                    gone.append(thumbnails + QLatin1Char('/') + *clip.thumbnail);
    // Removed on the thumbnails folder's disk lane, never waited for: the
    // support folder may lie on a disk that does not answer (a home on a
    // share), and a thumbnail left behind is only space.
    if (!gone.isEmpty())
        DiskReading::runAt<bool>(
            this, thumbnails,
            [gone] {
                for (const QString &path : gone)
                    QFile::remove(path);
                return true;
            },
            [](bool) {});

    Library library = m_library;
    library.projects.removeIf([&](const Project &p) { return p.id == projectID; });
    if (library.projects.isEmpty()) {
        const Project fresh;
        library.projects.append(fresh);
        library.currentProjectID = fresh.id;
    } else if (library.currentProjectID == projectID) {
        library.currentProjectID = library.projects.first().id;
    }
    setLibrary(library);
}

// ---- Shared workflow presets ------------------------------------------------------

void LibraryStore::savePreset(const WorkflowPreset &preset)
{
    Library library = m_library;
    library.presets.removeIf([&](const WorkflowPreset &p) { return sameName(p.name, preset.name); });
    library.presets.append(preset);
    setLibrary(library);
}

void LibraryStore::updatePresetFromProject(const QUuid &presetID)
{
    const qsizetype i = indexOfId(m_library.presets, presetID);
    if (i < 0)
        return;
    const Project p = project();
    Library library = m_library;
    library.presets[i].takeRules(p);
    setLibrary(library);
}

QStringList LibraryStore::projectsUsing(const QUuid &presetID) const
{
    QStringList names;
    for (const Project &p : m_library.projects)
        if (p.presetID == presetID)
            names.append(p.name);
    return names;
}

void LibraryStore::deletePreset(const QUuid &presetID)
{
    Library library = m_library;
    library.presets.removeIf([&](const WorkflowPreset &p) { return p.id == presetID; });
    setLibrary(library);
}

QString LibraryStore::presetDeletionTitle(const QString &presetName)
{
    return QStringLiteral("Supprimer le préréglage « ") + presetName + QStringLiteral(" » ?");
}

QString LibraryStore::presetDeletionMessage(const QStringList &followers)
{
    const QString lead = QStringLiteral("Il disparaît pour toutes les productions.");
    if (followers.isEmpty())
        return lead + QStringLiteral(" Les réglages des productions ne changent pas.");
    const bool one = followers.size() == 1;
    return lead + QLatin1Char(' ') + followers.join(QStringLiteral(", ")) + QStringLiteral(" le suivai")
           + (one ? QStringLiteral("t") : QStringLiteral("ent")) + QStringLiteral(" ; ")
           + (one ? QStringLiteral("ses") : QStringLiteral("leurs")) + QStringLiteral(" réglages restent tels quels.");
}

// ---- Scopes and clip references -----------------------------------------------------

void LibraryStore::forEachClipOf(const LibraryScope &scope, const ClipVisitor &visit) const
{
    auto visitCard = [&visit](const CardOffload &c) {
        for (const Clip &clip : c.clips)
            visit(c, clip);
    };
    const Project *p = currentProject();

    switch (scope.kind()) {
    case LibraryScope::Kind::all:
        if (p)
            for (const ShootDay &d : p->days)
                for (const CardOffload &c : d.cards)
                    visitCard(c);
        break;
    case LibraryScope::Kind::day:
    case LibraryScope::Kind::camera: {
        const qsizetype i = p ? indexOfId(p->days, scope.dayID()) : -1;
        if (i < 0)
            break;
        for (const CardOffload &c : p->days.at(i).cards)
            if (scope.kind() == LibraryScope::Kind::day || c.camera == scope.cameraName())
                visitCard(c);
        break;
    }
    case LibraryScope::Kind::card:
        // The first card of that identifier, in whichever production holds it.
        for (const Project &project : m_library.projects)
            for (const ShootDay &d : project.days)
                for (const CardOffload &c : d.cards)
                    if (c.id == scope.cardID()) {
                        visitCard(c);
                        return;
                    }
        break;
    case LibraryScope::Kind::smart:
        if (p)
            forEachInSmartFolder(*p, scope.folder(), visit);
        break;
    }
}

QList<ClipRef> LibraryStore::clipRefs(const LibraryScope &scope) const
{
    QList<ClipRef> refs;
    // A production holds up to hundreds of thousands of clips: the list is
    // sized once rather than grown, which would move every clip again (a
    // smart folder's rule is not worth applying twice). Each reference is
    // built in its place: one copy of the clip, never a second one moved in.
    if (scope.kind() != LibraryScope::Kind::smart)
        refs.reserve(clipCount(scope));
    forEachClipOf(scope, [&refs](const CardOffload &card, const Clip &clip) { refs.emplaceBack(card.id, clip); });
    return refs;
}

qsizetype LibraryStore::clipCount(const LibraryScope &scope) const
{
    qsizetype count = 0;
    forEachClipOf(scope, [&count](const CardOffload &, const Clip &) { ++count; });
    return count;
}

void LibraryStore::forEachInSmartFolder(const Project &p, SmartFolder folder, const ClipVisitor &visit) const
{
    // One lookup from card to card, the first of an identifier kept, so each
    // clip finds its card without a search.
    QHash<QUuid, const CardOffload *> cards;
    for (const ShootDay &d : p.days)
        for (const CardOffload &c : d.cards)
            if (!cards.contains(c.id))
                cards.insert(c.id, &c);

    const QDateTime startOfToday = clock().now().toLocalTime().date().startOfDay();
    for (const ShootDay &d : p.days)
        for (const CardOffload &holder : d.cards)
            for (const Clip &clip : holder.clips)
                if (smartFolderKeeps(folder, p, cards.value(holder.id), clip, startOfToday))
                    visit(holder, clip);
}

QStringList LibraryStore::breadcrumb(const LibraryScope &scope) const
{
    const QString library = QStringLiteral("Bibliothèque");
    const Project p = project();
    auto dayPath = [&](const QUuid &dayID) {
        const qsizetype i = indexOfId(p.days, dayID);
        return QStringList{library, i >= 0 ? dayTitle(p.days.at(i)) : QStringLiteral("—")};
    };
    switch (scope.kind()) {
    case LibraryScope::Kind::all:
        return {library};
    case LibraryScope::Kind::day:
        return dayPath(scope.dayID());
    case LibraryScope::Kind::camera:
        return dayPath(scope.dayID()) << QStringLiteral("Caméra ") + scope.cameraName();
    case LibraryScope::Kind::card:
        for (const ShootDay &d : p.days)
            for (const CardOffload &c : d.cards)
                if (c.id == scope.cardID())
                    return {library, dayTitle(d), QStringLiteral("Caméra ") + c.camera, c.roll};
        return {library};
    case LibraryScope::Kind::smart:
        return {QStringLiteral("Dossiers intelligents"), title(scope.folder())};
    }
    return {library};
}

std::optional<ClipRef> LibraryStore::clipRef(const QUuid &clipID) const
{
    const Project p = project();
    for (const ShootDay &d : p.days)
        for (const CardOffload &c : d.cards)
            for (const Clip &clip : c.clips)
                if (clip.id == clipID)
                    return ClipRef{c.id, clip};
    return std::nullopt;
}

QString LibraryStore::dayTitle(const ShootDay &day)
{
    return Fmt::isoDay(day.date) + QStringLiteral("_J") + QStringLiteral("%1").arg(day.number, 2, 10, QLatin1Char('0'));
}

// ---- Looks ------------------------------------------------------------------------------

std::optional<Look> LibraryStore::look(const Clip &clip) const
{
    const Project p = project();
    std::optional<Look> base;
    if (clip.lookID) {
        const qsizetype i = indexOfId(p.looks, *clip.lookID);
        if (i >= 0)
            base = p.looks.at(i);
    }
    if (!clip.cdl && !clip.primaries)
        return base;

    Look look;
    look.id = QUuid::createUuid();
    look.name = base ? base->name : QStringLiteral("CDL du clip");
    look.cdl = clip.cdl ? *clip.cdl : (base ? base->cdl : CDL{});
    look.lutPath = base ? base->lutPath : std::nullopt;
    look.created = clock().now();
    look.primaries = clip.primaries ? *clip.primaries : (base ? base->primaries : Primaries::identity());
    return look;
}

} // namespace ravesk
