#pragma once

#include "model/Project.h"
#include "model/WorkflowPreset.h"
#include "workflow/PreflightItem.h"
#include "workflow/QueuedOffload.h"
#include "workflow/SourceItem.h"
#include "workflow/StationModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace ravesk {

class LibraryStore;
class Navigation;
class VolumeMonitor;
class WorkflowCenter;
class WorkflowRun;

// The offload sheet's state and texts: the card the station has armed with
// its countdown, the sources, the activities of the next offload and their
// options, the checks and the start actions. It keeps only one presentation's
// passing state (the selected activity, the preset name being typed, the
// preset awaiting deletion); every setting it shows is read from the workflow
// center or the store when asked and every edit goes through them:
// - the auto-start checkbox and delay write the current production;
// - every other option, preset or destination switch writes the center's
//   one-off settings, a complete copy of the settings in force with the
//   change applied, and (except the extra outputs) re-runs the armed card's
//   checks once.
// Main thread only; the views show it and pass the user's intents to it.
class OffloadSheetModel : public QObject
{
    Q_OBJECT

public:
    // The activities of an offload, in the order a run executes them.
    enum class Activity { backup, sourceVerify, metadata, transcode, report, eject };

    static QList<Activity> activities();
    static QString rawValue(Activity activity);
    // Exact raw value only (letter case matters).
    static std::optional<Activity> activityFromRaw(QStringView raw);
    static QString title(Activity activity);
    static QString symbol(Activity activity);
    // The one-line summary of what the activity does with these settings.
    static QString summary(Activity activity, const Project &settings);
    // The detail pane's note for the activities without options; empty for
    // the others.
    static QString note(Activity activity);

    // Shared with the armed-card banner: "Carte", "Dossier", the camera family,
    // or "Destination" for a disk that holds a destination of the production.
    static QString kindLabel(const SourceItem &source);
    // The source's size in decimal units, or "—".
    static QString sizeText(const SourceItem &source);
    // The checks as the list shows them: most severe first, stable, at most five.
    static QList<PreflightItem> shownChecks(const QList<PreflightItem> &checks);
    static bool hasError(const QList<PreflightItem> &checks);
    // What the camera field keeps of a typed text: two characters, upper-cased.
    static QString cameraInput(const QString &typed);
    static QString rollInput(const QString &typed);

    // The four objects are the application's single instances and outlive the model.
    OffloadSheetModel(LibraryStore *store, Navigation *nav, StationModel *station, WorkflowCenter *workflows,
                      QObject *parent = nullptr);

    // ---- One presentation ------------------------------------------------------
    // A new presentation: backup selected, empty preset name, popover closed,
    // no deletion pending.
    void reset();
    Activity selected() const { return m_selected; }
    void setSelected(Activity activity);
    // Closes the sheet (Escape, "Fermer").
    void close();
    // Closes the sheet and opens the production settings 0.35 s later.
    void openProduction();
    // Closes the sheet and opens the report wizard 0.35 s later.
    void openReportWizard();

    // ---- Settings in force -----------------------------------------------------
    Project settings() const;
    bool overridden() const;
    // The copy-and-store step of every option edit: copy the settings in
    // force, apply `change`, store the copy as the one-off settings, then
    // re-run the checks when asked. No comparison with the old value is made.
    void editSettings(const std::function<void(Project &)> &change, bool recheck = true);
    template<typename T>
    void setOption(T WorkflowOptions::*field, const T &value)
    {
        editSettings([&](Project &p) { p.workflow.*field = value; });
    }
    template<typename T>
    void setReportOption(T ReportOptions::*field, const T &value)
    {
        editSettings([&](Project &p) { p.workflow.report.*field = value; });
    }
    template<typename T>
    void setSetting(T Project::*field, const T &value)
    {
        editSettings([&](Project &p) { p.*field = value; });
    }

    // ---- Header and scope bar --------------------------------------------------
    QString settingsName() const;
    QList<WorkflowPreset> presets() const;
    void applyPreset(const QUuid &presetID);
    const QString &presetName() const { return m_presetName; }
    void setPresetName(const QString &name);
    bool savingPreset() const { return m_savingPreset; }
    void setSavingPreset(bool open);
    // Saves the settings in force as a shared preset named by the trimmed
    // preset name; false (nothing saved, popover kept) when the name is blank.
    bool savePreset();
    const std::optional<WorkflowPreset> &presetToDelete() const { return m_presetToDelete; }
    void askPresetDeletion(const QUuid &presetID);
    QString presetDeletionTitle() const;
    QString presetDeletionMessage() const;
    // The confirmation's answer; the pending preset is cleared either way.
    void answerPresetDeletion(bool remove);
    QString scopeText() const;
    QString scopeSymbol() const;
    void revertToProduction();
    void saveToProduction();

    // ---- Footer ----------------------------------------------------------------
    bool autoStart() const;
    void setAutoStart(bool on);
    // The production's delay as stored (a delay the stepper cannot reach is
    // shown as it is and kept until the user steps).
    int autoStartDelay() const;
    QString autoStartDelayText() const;
    bool canStepDelay(int delta) const;
    void stepDelay(int delta);
    bool hasArmed() const;
    bool blocked() const;
    // "Mettre en file" and "Démarrer".
    bool canStart() const;
    int queueCount() const;
    QString launchQueueText() const;
    // The name the armed card is queued under.
    QString queueLabel() const;
    void enqueueArmed();
    void startArmed();
    void launchQueue();
    void removeArmed();

    // ---- Sources column ---------------------------------------------------------
    QList<SourceItem> availableSources() const;
    QList<SourceItem> waiting() const;
    QList<QueuedOffload> queue() const;
    QString queueTitle() const;
    // A queued card's second line and whether it is a problem.
    static QString queuedLine(const QueuedOffload &q);
    QList<WorkflowRun *> activeRuns() const;
    // The sources also change when a volume that is not armed comes or goes.
    void followVolumes(VolumeMonitor *volumes);
    void arm(const SourceItem &source);
    void addFolder();
    void removeQueued(const QUuid &id);

    // ---- Armed-card banner -------------------------------------------------------
    // What the banner says while no card is armed: what became of the card
    // this station offloaded last (its saved status and verdict) and what to
    // do next; the plain invitation before any offload of this session.
    struct EmptyBanner
    {
        QString title;
        QString hint;
        bool operator==(const EmptyBanner &) const = default;
    };
    EmptyBanner emptyBanner() const;
    // The rule, for the last offload's run and its card as the library keeps
    // it (none before any offload).
    static EmptyBanner emptyBanner(const WorkflowRun *run, const std::optional<CardOffload> &card);
    // The station's armed card as it stands now.
    const std::optional<StationModel::Armed> &armed() const;
    // The countdown's full time in seconds: the production's delay, at least 1.
    int ringTotal() const;
    QString statusText() const;
    bool statusIsError() const;
    // A camera or roll typed holds the card; its checks run again once the
    // typing has settled (recheckDelayMs after the last keystroke).
    void editCamera(const QString &typed);
    void editRoll(const QString &typed);
    static constexpr int kRecheckDelayMs = 400;
    void setRecheckDelayMs(int ms) { m_recheckTimer.setInterval(ms); }
    bool recheckPending() const { return m_recheckTimer.isActive(); }
    void hold();
    void resume();
    // "Suspendre" acts on a counting card only. Both buttons stay shown, so
    // the one under the pointer never turns into the other.
    bool canHold() const;
    bool canResume() const;

    // ---- Activities --------------------------------------------------------------
    // The activity's switch, none for backup (always on).
    std::optional<bool> enabled(Activity activity) const;
    void setEnabled(Activity activity, bool on);
    bool isOn(Activity activity) const;
    QString summary(Activity activity) const;

    // ---- Checks ------------------------------------------------------------------
    QList<PreflightItem> checks() const;
    void recheck();

    // ---- Backup options -----------------------------------------------------------
    struct DestinationRow
    {
        QUuid id;
        QString name;
        QString folder;
        bool enabled = true;
        int colorIndex = 0;
    };
    // The card the destination folders and the rename example are shown
    // for: the one the sheet speaks of.
    struct SampleCard
    {
        QString camera;
        QString roll;
        QString sourceName;
        bool operator==(const SampleCard &) const = default;
    };
    // The rule: the armed card as typed, or as the library holds it when
    // its default action takes up that card's copy (`takenUp`); with none
    // armed, the card of the last offload the banner tells of, as the
    // library holds it; else a made-up card (camera A, roll A001).
    static SampleCard sampleCard(const std::optional<StationModel::Armed> &armed, const WorkflowRun *lastRun,
                                 const std::optional<CardOffload> &lastCard,
                                 const std::optional<CardOffload> &takenUp = std::nullopt);
    SampleCard sampleCard() const;
    QList<DestinationRow> destinationRows() const;
    void setDestinationEnabled(int position, bool on);
    static QString folderTokensText();
    static QString renameTokensText();
    // "ex. A001C003.mov → …", none when the template is empty.
    std::optional<QString> renameExample() const;
    bool canStepCopies(int delta) const;
    void stepCopies(int delta);
    QString copiesText() const;

    // ---- Proxy and report options --------------------------------------------------
    // The look picker's position of an identifier among the settings' looks
    // (0: "Aucun"), -1 when it names no look.
    static int lookIndex(const std::optional<QUuid> &lookID, const QList<Look> &looks);
    void addTranscode();
    void addReport();
    // An extra output by identifier, or `fallback` when the settings no longer hold it.
    TranscodeSpec transcode(const TranscodeSpec &fallback) const;
    ReportSpec report(const ReportSpec &fallback) const;
    void setTranscode(const TranscodeSpec &spec);
    void setReport(const ReportSpec &spec);
    void removeTranscode(const QUuid &id);
    void removeReport(const QUuid &id);

    // Delay before a second sheet opens after this one closed, in milliseconds.
    static constexpr int kSheetSwitchMs = 350;

Q_SIGNALS:
    // The settings in force changed (one-off settings or current production).
    void settingsChanged();
    // Another card is armed, or none: rows of the banner are rebuilt.
    void armedCardChanged();
    // The same card's camera, roll, countdown or checks changed: update in place.
    void armedUpdated();
    void sourcesChanged();
    void queueChanged();
    void runsChanged();
    void presetsChanged();
    void selectedChanged();
    void presetStateChanged();

private:
    void armedFromStation();
    // The newest offload of this session in the current production and its
    // card as the library holds it; none of either before any.
    std::pair<const WorkflowRun *, std::optional<CardOffload>> lastOffload() const;
    // The name the banner gives that offload's card.
    static QString lastOffloadName(const WorkflowRun &run, const CardOffload &card);

    LibraryStore *m_store;
    Navigation *m_nav;
    StationModel *m_station;
    QUuid m_startAskedFor; // the arming "Démarrer" was pressed for
    WorkflowCenter *m_workflows;

    Activity m_selected = Activity::backup;
    QString m_presetName;
    bool m_savingPreset = false;
    std::optional<WorkflowPreset> m_presetToDelete;
    QUuid m_armedID; // the arming the banner was built for
    QTimer m_recheckTimer;
};

} // namespace ravesk
