#pragma once

#include "model/CardOffload.h"
#include "workflow/Confirmation.h"
#include "workflow/Preflight.h"
#include "workflow/PreflightItem.h"
#include "workflow/SourceItem.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace ravesk {

class AppLog;
class Confirmation;
class LibraryStore;
class VolumeMonitor;
class WorkflowCenter;
class WorkflowRun;
struct VolumeInfo;

// Turns a newly mounted card into an offload. Each card the volume monitor
// announces is proposed a camera letter and a roll, checked and armed; unless
// the production's automatic start is off, the card was armed by hand or a
// check asks for attention, a countdown of the production's delay runs and
// then starts the offload through the workflow center. One card is armed at a
// time; cards mounted meanwhile wait in line, oldest first. Main thread only;
// nothing here is written to the library.
class StationModel : public QObject
{
    Q_OBJECT

public:
    // The armed source with its proposals, its checks and its countdown.
    struct Armed
    {
        QUuid id = QUuid::createUuid(); // new for each arming; a countdown only fires for its own
        SourceItem source;
        QString camera;
        QString roll;
        QDateTime deadline; // when the countdown ends
        bool held = false;  // no countdown runs: the card waits for the user
        QList<PreflightItem> checks;
        // Checks are being read on the disks. Until the first come the card
        // is held; then it counts down if it was armed to (or resumed
        // meanwhile) and no check asks for attention.
        bool checking = false;
        bool firstChecks = false;
        bool countdownWanted = false;
        // The roll is being looked for on the destinations (`roll` is empty
        // meanwhile); the checks wait for it.
        bool rollPending = false;
        // What the card is to the cards of its name offloaded before, from
        // its files, as the latest checks found.
        Preflight::Earlier earlier;
        // "Décharger encore" was chosen for a card the library holds
        // unfinished: it goes as a second card, not onto the first.
        bool secondCard = false;
    };

    // The four objects are not owned and outlive the station. It installs
    // itself as the monitor's mount handler.
    StationModel(LibraryStore *store, WorkflowCenter *offload, VolumeMonitor *volumes, AppLog *log,
                 QObject *parent = nullptr);
    ~StationModel() override;

    const std::optional<Armed> &armed() const { return m_armed; }
    const QList<SourceItem> &waiting() const { return m_waiting; }
    const QList<QUrl> &folders() const { return m_folders; }

    // Called each time a source is armed (the shell opens the offload sheet).
    void setOnArmed(std::function<void()> handler) { m_onArmed = std::move(handler); }
    // Asks before a card already offloaded is offloaded again; without one,
    // such a card is never started.
    void setConfirmation(Confirmation *confirmation) { m_confirmation = confirmation; }

    // Arms a source in place of any armed one. By hand (automatic false) the
    // card is always held.
    void arm(const SourceItem &source, bool automatic);
    // The first roll name of this camera that no card of the production, no
    // target folder on disk and no queued offload uses yet, handed to
    // `done` on the main thread. The folders are looked for off the main
    // thread, each destination on its disk's lane; a destination that does
    // not answer within the disk wait has no say.
    void nextFreeRoll(const QString &camera, const QString &sourceName, std::function<void(const QString &)> done);
    // How long a destination may take to say which rolls it holds.
    void setDiskWaitMs(int ms) { m_diskWaitMs = ms; }

    void hold();
    // Counts down a full delay again, unless a check is an error.
    void resume();
    // Runs the checks of the armed card again (settings changed); the
    // countdown is left as it is.
    void recheck();
    // Checks once more and starts the offload once the checks have come; an
    // error holds the card instead. A card already offloaded (a verified card
    // of that name holding the same files) is held and started only once the
    // user confirms, by name, date and reel; a card that only shares the name
    // is offered as a new roll.
    void start();
    // The question asked before offloading again a card offloaded as `earlier`.
    static Confirmation::Question againQuestion(const QString &sourceName, const CardOffload &earlier);
    // The question asked before offloading a card that only shares its name
    // with `earlier` (its files are others, or could not be read: `files`):
    // it is offered as a new roll, `roll`.
    static Confirmation::Question namesakeQuestion(const QString &sourceName, const CardOffload &earlier,
                                                   Preflight::Earlier::Files files, const QString &roll);
    // What can become of a card whose earlier offload ended short of ready:
    // this session's run stopped before the end (`relaunch`); this session's
    // run ended without a stop (every file copied, the card to review for
    // its disks, a seal or an error) (`ended`); no run of this session holds
    // it, Ravesk restarted since (`restarted`).
    enum class Unfinished { relaunch, ended, restarted };
    // The question asked before offloading such a card (`earlier`). When its
    // copy can be taken up (`canTakeUp`), "Reprendre" (on the same card of
    // the library and into the same folders) comes first and "Décharger
    // encore" beside it; otherwise only a second card is offered, with why
    // the first cannot be finished here and how to retire it.
    static Confirmation::Question unfinishedQuestion(const QString &sourceName, const CardOffload &earlier,
                                                     Unfinished what, bool canTakeUp);
    // The library's card whose copy the armed card's default action takes
    // up ("Reprendre", into that card's folders), while no second card was
    // chosen instead; none for a card that goes as a card of its own.
    std::optional<CardOffload> takenUp() const;
    void setCamera(const QString &value);
    void setRoll(const QString &value);
    // Asks for a folder and arms it, held.
    void addFolder();
    void removeArmed();
    // Arms the next waiting card still mounted; cards gone meanwhile are dropped.
    void armNext();
    // What the offload sheet offers: the mounted sources, then the folders,
    // without the busy ones and the armed one.
    QList<SourceItem> availableSources() const;

    // A countdown is running.
    bool countingDown() const { return m_timer.isActive(); }
    // The length of one second of countdown in milliseconds; tests shorten it.
    void setSecondMs(int ms) { m_secondMs = ms > 0 ? ms : 1000; }

    static SourceItem sourceItem(const VolumeInfo &volume);
    static SourceItem folderItem(const QUrl &folder);

    // True when the volume whose root is given holds an active destination
    // of the current production (or of the settings of the next offload):
    // such a disk is never armed as a card when it is mounted.
    bool holdsDestination(const QUrl &volumeRoot) const;

Q_SIGNALS:
    void armedChanged();
    // The arming `armedId` became an offload (its checks passed, a second
    // offload was confirmed).
    void offloadStarted(const QUuid &armedId);
    void waitingChanged();
    void foldersChanged();

private:
    void mounted(const VolumeInfo &volume);
    // An armed card whose volume is no longer mounted is disarmed at once,
    // with a notice: nothing may start from a source that is gone.
    void volumesChanged();
    // The camera and, when the card's name gives it, the roll; else an
    // empty roll, to be looked for (proposeRoll()).
    std::pair<QString, QString> suggestion(const SourceItem &source) const;
    // Looks for the armed card's roll; the checks follow.
    void proposeRoll();
    // Runs the checks of the armed card off the main thread; only the latest
    // of the card still armed are kept (checked()), and a start asked
    // meanwhile goes on from them.
    void check();
    void checked(const QList<PreflightItem> &checks, const Preflight::Earlier &earlier);
    QDateTime deadlineFromNow() const;
    void schedule();
    void fire(const QUuid &id);
    void cancelCountdown();
    void startArmed(bool confirmed);
    void startChecked(bool confirmed);
    // Holds the armed card and asks `question`; `accepted` runs when the
    // user says yes while that same card is still armed.
    void holdAndAsk(const Confirmation::Question &question, std::function<void()> accepted);
    // The run of this session whose copy of `card` stopped short, if any.
    WorkflowRun *relaunchable(const CardOffload &card) const;
    // The card of the library the armed source is, when its newest offload
    // ended short of ready (and no verified one came after).
    std::optional<CardOffload> unfinishedCard() const;
    // Holds the armed card and asks what to do with that unfinished card:
    // take its copy up, offload it as a second card, or nothing.
    void askUnfinished(const CardOffload &card);
    Unfinished howToFinish(const CardOffload &card) const;

    LibraryStore *m_store;
    WorkflowCenter *m_offload;
    VolumeMonitor *m_volumes;
    AppLog *m_log;

    std::optional<Armed> m_armed;
    QList<SourceItem> m_waiting;
    QList<QUrl> m_folders;
    std::function<void()> m_onArmed;
    Confirmation *m_confirmation = nullptr;
    bool m_asking = false; // the question of a second offload is open
    quint64 m_checkRound = 0; // the latest checks asked
    std::optional<bool> m_startWanted; // a start waits for the checks (confirmed or not)

    QTimer m_timer;   // the countdown, single shot
    QUuid m_timerFor; // the arming it counts down for
    int m_secondMs = 1000;
    quint64 m_rollRound = 0; // the latest roll looked for
    int m_diskWaitMs = 3000;
};

} // namespace ravesk
