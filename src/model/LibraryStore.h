#pragma once

#include "model/ClipRef.h"
#include "model/Library.h"
#include "model/LibraryScope.h"
#include "model/LibraryStoreFiles.h"
#include "model/Look.h"
#include "platform/BackgroundWork.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace ravesk {

class AppLog;

// The one owner of the library. Built once, first of the long-lived objects;
// lives on the main thread. Every change, whoever makes it, goes through
// setLibrary() (directly or through a mutator) and schedules a save 0.6 s
// after the last change of a burst. The save encodes a copy of the library on
// a worker thread and writes from there, so the main thread only takes the
// copy; saveNow() (at quit) writes synchronously. While the newest save has
// failed, it is tried again every few seconds (and with the next change)
// until one succeeds.
//
// Views follow the most precise signal that covers what they show: a card's
// own values (cardChanged), the clips of a card (clipsChanged), a production's
// values, days, card list or task history (projectChanged). libraryChanged is
// kept for wholesale changes only (setLibrary, a production created, removed
// or switched, the shared presets): a view that hears it rebuilds.
class LibraryStore : public QObject
{
    Q_OBJECT

public:
    static constexpr int saveDelayMs = 600;
    // The pause between two attempts while saves fail.
    static constexpr int saveRetryDelayMs = 5000;
    // How long the support folder may take to answer at start before the
    // window comes up without the library (read once the folder answers).
    static constexpr int supportAnswerMs = 2000;
    // How long a save may run before the support folder is asked whether
    // it answers, and how long that question may take.
    static constexpr int saveCheckMs = 2000;
    static constexpr int answerCheckMs = 1000;

    // Reads the library (falling back to the backup, then to an empty one) and
    // repairs it: at least one production, a valid current one, cards left
    // running marked interrupted, every card's counts read again from its
    // proofs. Then schedules a save, unless the library is the main file's
    // word for word and none of this changed it (nothing to write: see
    // savePending()). `progress`, when given, hears how far the reading has
    // gone, from other threads too. Never fails.
    explicit LibraryStore(QObject *parent = nullptr);
    explicit LibraryStore(json::ReadProgress *progress, QObject *parent = nullptr);
    ~LibraryStore() override;

    const Library &library() const { return m_library; }
    // Replaces everything: announced as a wholesale change.
    void setLibrary(const Library &library);

    // The moment of the last successful write; none before the first one.
    const std::optional<QDateTime> &lastSaved() const { return m_lastSaved; }
    // Why the newest save failed, while no later one succeeded: the library
    // on disk is older than what the screens show. None once a save succeeds.
    const std::optional<QString> &saveFailure() const { return m_saveFailure; }

    // The sentence a card that stopped with the application carries.
    static QString interruptedText();
    // What the journal and the quit say while the support folder does not
    // answer: "Le dossier de la bibliothèque ne répond pas : <folder>".
    static QString notAnsweringText(const QString &folder);
    // The library has not been read yet: the support folder did not answer
    // at start. The store holds an empty production meanwhile and writes
    // nothing; the library is read, shown and saved once the folder answers.
    bool waitingForFolder() const { return m_waitingForFolder; }
    // The cards found still copying when the library was read (the
    // application ended during their copy), now marked interrupted.
    const QList<QUuid> &interruptedAtLoad() const { return m_interruptedAtLoad; }

    // Encodes and writes the library now, on the calling (main) thread, after
    // any save already under way, unless that save wrote every change (at
    // quit: the file is written once more only when something changed since
    // the last save began). True when the file holds the library.
    bool saveNow();
    // At a quit while saves fail, the user's choice: the library written to
    // `path` instead (as the library file is written), said in the journal.
    // False with a French `error` when it could not be.
    bool saveCopyTo(const QString &path, QString *error);
    // At the end of a session while saves fail (nobody to ask): the library
    // written to the first rescue place that takes it (the user's cache or
    // runtime folder, then beside the copies of the current production),
    // said in the journal; the next start takes it back. The path, or none.
    std::optional<QString> saveRescue();

    // Starts a save of the library as it is now, in the background and
    // without the usual delay, and calls `done` on the main thread once that
    // save has ended, with whether the file on disk then holds what the
    // library held when this was called. Nothing is called once `context`
    // is gone. For what must be on disk before something else happens (a
    // card recorded before its copy writes a byte).
    void saveThen(QObject *context, std::function<void(bool written)> done);

    // The journal that hears of unreadable files and failed saves; what happened
    // before it is set (loading comes first) is told when it is.
    void setLog(AppLog *log);

    // The library holds a change the file does not yet: a save is
    // scheduled or being written, or a failed one waits to be tried again.
    // While the library is not read, only a change made meanwhile is one.
    bool savePending() const
    {
        return m_waitingForFolder ? m_change != m_waitingChange : m_change != m_files->writtenChange();
    }
    // Calls `done` on the main thread once the library as it is now is on
    // disk: at once when it already is, else after the save that writes it,
    // however many attempts fail before. Nothing is called once `context` is
    // gone.
    void onceSaved(QObject *context, std::function<void()> done);
    void setSaveDelayMs(int ms) { m_timer.setInterval(ms); }
    void setSaveRetryDelayMs(int ms) { m_retryTimer.setInterval(ms); }

    // ---- Productions, days, cards and clips ---------------------------------
    // The current production, else the first.
    Project project() const;
    // Replaces the production with the same id; no such production: nothing.
    // Announces the production, and each of its cards whose values or clips
    // the replacement changed.
    void setProject(const Project &project);
    std::optional<ShootDay> currentDay() const;
    // Searched in every production.
    std::optional<CardOffload> card(const QUuid &cardID) const;
    QList<CardOffload> allCards() const;
    QList<CardOffload> previousOffloads(const QString &volumeName) const;
    qint64 bytesToday() const;
    QSet<QUuid> cardIDs(const QUuid &projectID) const;
    void newProject(const QString &name);
    QUuid newDay(const QDateTime &date);
    void switchProject(const QUuid &projectID);
    void addCard(const CardOffload &card, const QUuid &dayID);
    void removeCard(const QUuid &cardID);
    // The card of the current production last offloaded from a volume named
    // `volumeName` whose copy did not end verified (nor runs now), unless a
    // verified card of that name started after it: the copy a re-inserted
    // card is to finish rather than double. None otherwise.
    std::optional<CardOffload> unfinishedOffload(const QString &volumeName) const;
    // Every card of the current production offloaded from a volume named
    // `volumeName` whose copy did not end verified (nor runs now), in
    // library order.
    QList<CardOffload> unfinishedOffloads(const QString &volumeName) const;
    // The change edits the first card with that id, in any production; it
    // announces the card, its clips, or both, as the change touched them, and
    // nothing when it changed nothing.
    void updateCard(const QUuid &cardID, const std::function<void(CardOffload &)> &change);
    void updateClip(const QUuid &cardID, const QUuid &clipID, const std::function<void(Clip &)> &change);
    // Also removes the thumbnails its clips name (bare file names only), off
    // the main thread, shortly after.
    void deleteProject(const QUuid &projectID);

    // ---- Shared workflow presets ------------------------------------------------
    void savePreset(const WorkflowPreset &preset);
    void updatePresetFromProject(const QUuid &presetID);
    QStringList projectsUsing(const QUuid &presetID) const;
    void deletePreset(const QUuid &presetID);
    // The texts of the confirmation shown before a preset is deleted.
    static QString presetDeletionTitle(const QString &presetName);
    static QString presetDeletionMessage(const QStringList &followers);

    // ---- Scopes and clip references ---------------------------------------------
    using ClipVisitor = std::function<void(const CardOffload &, const Clip &)>;
    // Visits the clips of `scope` in library order, with the card that holds
    // each one, read in place in library(): the references stay valid while a
    // copy of the library taken before the visit is kept, whatever the store
    // does next (it copies its shared lists before it changes them).
    void forEachClipOf(const LibraryScope &scope, const ClipVisitor &visit) const;
    QList<ClipRef> clipRefs(const LibraryScope &scope) const;
    // How many clips clipRefs() would give, without copying them.
    qsizetype clipCount(const LibraryScope &scope) const;
    QStringList breadcrumb(const LibraryScope &scope) const;
    std::optional<ClipRef> clipRef(const QUuid &clipID) const;
    // "2025-05-12_J03".
    static QString dayTitle(const ShootDay &day);

    // ---- Looks --------------------------------------------------------------------
    // The look a clip shows: its production look, or a look built from its own
    // CDL and primaries over that look.
    std::optional<Look> look(const Clip &clip) const;

Q_SIGNALS:
    // A change is about to be taken, before the library holds it: from now
    // on there is something a save must write.
    void changing();
    // Wholesale: anything may have changed.
    void libraryChanged();
    // A production's own values, its days, the list of its cards or its task
    // history changed.
    void projectChanged(const QUuid &projectID);
    // A card left the library (removeCard); `dayID` is the day that held it,
    // `card` the record as it was.
    void cardRemoved(const ravesk::CardOffload &card, const QUuid &dayID);
    // A card's own values changed (status, files, errors, ...), not its clips.
    void cardChanged(const QUuid &cardID);
    // One or more clips of a card changed (rating, flag, look, metadata, ...).
    void clipsChanged(const QUuid &cardID);
    void lastSavedChanged();
    void saveFailureChanged();
    // The library was read once the support folder answered (after a
    // start without it).
    void libraryRead();

private:
    // Visits the clips of `project` that the folder's rule keeps, in library
    // order, with the card that holds each one.
    void forEachInSmartFolder(const Project &project, SmartFolder folder, const ClipVisitor &visit) const;
    // The current production in place in the library; none when it holds none.
    const Project *currentProject() const;
    // Takes the library and schedules its save; the caller announces.
    void apply(Library library);
    // Announces the cards of `after` that differ from their namesakes in
    // `before`: their values, their clips, or both.
    void announceCards(const QList<ShootDay> &before, const QList<ShootDay> &after);
    void scheduleSave();
    void startBackgroundSave();
    void finishSave(const LibraryStoreFiles::SaveResult &result, quint64 sequence);
    // The folders of the current production's copies.
    QStringList copyFolders() const;
    // While saves fail and a card's verdict waits for one: the library
    // written beside the production's copies, once for each change.
    void rescueBesideCopies();
    void forgetRescueBesideCopies();
    void report(const LibraryStoreFiles::Notice &notice);
    // The library as read (or none), repaired: at least one production, a
    // valid current one, cards left running marked interrupted, counts read
    // again. True in `changed` when writing it changes what is on disk.
    Library repaired(LibraryStoreFiles::LoadResult &loaded, bool &changed);
    // The library read once the support folder answered, in place of the
    // empty one held meanwhile.
    void takeLateLibrary(LibraryStoreFiles::LoadResult loaded);
    // A save has run a while: is the support folder still answering?
    void checkSaveAnswers();
    void setNotAnswering();
    // Waits for the saves under way, as long as the support folder answers
    // the question asked between two waits; false once it does not.
    bool waitForSaves();
    static QString mainFilePath();

    Library m_library;
    std::optional<QDateTime> m_lastSaved;
    std::optional<QString> m_saveFailure;
    QList<QUuid> m_interruptedAtLoad;
    QTimer m_timer;
    QTimer m_retryTimer;
    QTimer m_saveCheckTimer;
    bool m_waitingForFolder = false;
    // A save under way is held by a support folder that does not answer.
    bool m_notAnswering = false;
    // The change the empty library held while waiting for the folder had
    // reached before anyone changed it.
    quint64 m_waitingChange = 0;
    std::shared_ptr<LibraryStoreFiles> m_files;
    int m_writesInFlight = 0;
    // Counts the changes taken: the file holds the library once the files
    // have written this one (LibraryStoreFiles::writtenChange).
    quint64 m_change = 0;
    // Writes failed since the last one that succeeded, and why the newest did.
    int m_failedWrites = 0;
    QString m_lastWriteError;
    struct OnceSaved
    {
        quint64 change = 0;
        QPointer<QObject> context;
        std::function<void()> done;
    };
    QList<OnceSaved> m_onceSaved;
    // The change last written beside the copies, and where.
    quint64 m_rescuedChange = 0;
    QStringList m_rescuedBeside;
    quint64 m_saveSequence = 0;
    quint64 m_lastAppliedSequence = 0;
    struct Waiting
    {
        quint64 sequence = 0;
        QPointer<QObject> context;
        std::function<void(bool)> done;
    };
    QList<Waiting> m_waiting; // saveThen() callers, by the save they wait for
    QPointer<AppLog> m_log;
    QList<LibraryStoreFiles::Notice> m_untold;
    // Saves are written in order, on one thread that yields to the
    // interface. Last: destroyed first, it waits for a write under way.
    BackgroundWork m_saves{BackgroundWork::Order::inOrder, BackgroundWork::Priority::background};
    // The reading of a library whose folder did not answer at start.
    BackgroundWork m_lateRead{BackgroundWork::Order::parallel, BackgroundWork::Priority::background};
};

} // namespace ravesk
