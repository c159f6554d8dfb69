/*
 * Backs the sheet where a card is prepared for offload: it turns the state of the station, the
 * workflow center and the library store into texts, flags and rows, and turns user input into
 * calls on them. Reads go through settings(), which gives the settings in force, and most edits go
 * through editSettings(), which stores a changed copy as a one-off for this offload; auto-start
 * and its delay are written straight to the production instead. The model itself keeps little more
 * than the selected activity, the preset name and deletion dialogs, the identity of the armed card
 * and the card whose start was asked for. Signals from the three sources are relayed as the
 * model's own, so views read again after a change rather than hold copies.
 */
#include "screens/offload/OffloadSheetModel.h"

#include "engine/Renamer.h"
#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/TemplateResolver.h"
#include "platform/Clock.h"
#include "screens/jobs/JobsTables.h"
#include "workflow/PathRules.h"
#include "workflow/PresetRules.h"
#include "workflow/StationModel.h"
#include "workflow/VolumeMonitor.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace ravesk {

namespace {

// One line of the activity table. The toggle is a pointer to a member of WorkflowOptions, so the
// same code can read or flip the option of whichever activity it is given.
struct ActivityRow
{
    OffloadSheetModel::Activity activity;
    const char *raw;
    const char *title;
    const char *symbol;
    bool WorkflowOptions::*toggle; // none for backup
};

// Entries must stay in the order of the Activity enum, because row() uses the enum value as an
// index. A new activity needs its line at the matching position, or its neighbours would show each
// other's titles and flip each other's options.
const ActivityRow kActivities[] = {
    {OffloadSheetModel::Activity::backup, "backup", "Sauvegarde", "arrow.down.doc", nullptr},
    {OffloadSheetModel::Activity::sourceVerify, "sourceVerify", "Vérification source", "checkmark.shield",
     &WorkflowOptions::verifySource},
    {OffloadSheetModel::Activity::metadata, "metadata", "Métadonnées et vignettes", "tag",
     &WorkflowOptions::extractMetadata},
    {OffloadSheetModel::Activity::transcode, "transcode", "Transcodage", "film", &WorkflowOptions::transcode},
    {OffloadSheetModel::Activity::report, "report", "Rapport", "doc.richtext", &WorkflowOptions::reportAfter},
    {OffloadSheetModel::Activity::eject, "eject", "Éjection", "eject", &WorkflowOptions::ejectAfter},
};

// Does no bounds check: the enum must start at 0, have no gaps and have as many values as the
// table has lines.
const ActivityRow &row(OffloadSheetModel::Activity activity)
{
    return kActivities[int(activity)];
}

const QString kSep = QStringLiteral(" · ");

} // namespace

// ---- Static rules ------------------------------------------------------------------

QList<OffloadSheetModel::Activity> OffloadSheetModel::activities()
{
    // The order of the table is also the order handed to callers.
    QList<Activity> out;
    for (const ActivityRow &r : kActivities)
        out.append(r.activity);
    return out;
}

QString OffloadSheetModel::rawValue(Activity activity)
{
    return QString::fromLatin1(row(activity).raw);
}

std::optional<OffloadSheetModel::Activity> OffloadSheetModel::activityFromRaw(QStringView raw)
{
    // The comparison is exact and case-sensitive: "sourceVerify" is found, "sourceverify" gives
    // nullopt, and the caller has to handle that.
    for (const ActivityRow &r : kActivities)
        if (raw == QLatin1String(r.raw))
            return r.activity;
    return std::nullopt;
}

QString OffloadSheetModel::title(Activity activity)
{
    // Titles carry accents and are stored as UTF-8, so they need fromUtf8; raw values and symbols
    // are plain ASCII, for which Latin-1 is enough.
    return QString::fromUtf8(row(activity).title);
}

QString OffloadSheetModel::symbol(Activity activity)
{
    return QString::fromLatin1(row(activity).symbol);
}

// Builds the text from the project it is passed, not from the model's state, so it can describe
// any set of settings; the member overload passes the ones in force.
QString OffloadSheetModel::summary(Activity activity, const Project &s)
{
    const WorkflowOptions &w = s.workflow;
    switch (activity) {
    case Activity::backup: {
        // Counts enabled destinations only. Three configured with one switched off reads "2
        // destinations"; 0 and 1 both take the singular, as French does.
        const auto n = std::count_if(s.destinations.cbegin(), s.destinations.cend(),
                                     [](const DestinationConfig &d) { return d.enabled; });
        QString out = QString::number(n) + QStringLiteral(" destination") + (n > 1 ? QStringLiteral("s") : QString())
                      + kSep + displayName(s.algorithm) + kSep + displayName(s.verifyMode);
        if (w.writeMHL)
            out += QStringLiteral(" · ASC MHL");
        return out;
    }
    case Activity::sourceVerify:
        return QStringLiteral("relit la carte après copie : détecte une lecture source instable");
    case Activity::metadata:
        return QStringLiteral("codec, TC, durée, vignettes ; pour les fichiers lisibles par FFmpeg");
    case Activity::transcode: {
        QString out;
        // The list holds only the outputs beyond the main one, hence the + 1: two extra transcodes
        // read "3 sorties · ". With no extras the count is left out, and the text describes the
        // main preset alone.
        if (!w.extraTranscodes.isEmpty())
            out = QString::number(w.extraTranscodes.size() + 1) + QStringLiteral(" sorties · ");
        out += displayName(w.transcodePreset);
        // A look is named only if its identifier is still found among the project's looks;
        // otherwise the summary goes on without one.
        if (w.transcodeLookID)
            for (const Look &look : s.looks)
                if (look.id == *w.transcodeLookID) {
                    out += kSep + look.name;
                    break;
                }
        if (w.transcodeBurnIn)
            out += QStringLiteral(" · incrustations");
        return out;
    }
    case Activity::report: {
        QString out;
        // Counted like the transcodes: one extra report gives "2 rapports · ", followed by the
        // format and scope of the main report.
        if (!w.extraReports.isEmpty())
            out = QString::number(w.extraReports.size() + 1) + QStringLiteral(" rapports · ");
        return out + displayName(w.report.format) + kSep + displayName(w.report.scope);
    }
    case Activity::eject:
        return QStringLiteral("éjecte la carte quand elle est sûre");
    }
    return {};
}

QString OffloadSheetModel::note(Activity activity)
{
    switch (activity) {
    case Activity::sourceVerify:
        return QStringLiteral("Après la copie, la carte est relue et chaque empreinte comparée à celle calculée "
                              "pendant la copie. Ajoute le temps d'une lecture de carte ; recommandé sur les "
                              "lecteurs douteux.");
    case Activity::metadata:
        return QStringLiteral("Lit codec, résolution, cadence, timecode et durée, puis génère les vignettes. Les "
                              "formats RAW (R3D, ARRIRAW, BRAW) sans SDK restent listés sans aperçu.");
    case Activity::eject:
        return QStringLiteral("La carte n'est éjectée que si toutes les copies requises sont vérifiées. Sinon elle "
                              "reste montée et la tâche le signale.");
    // These three have no note; they are listed rather than caught by a default, so the compiler
    // can warn when a new activity is not handled.
    case Activity::backup:
    case Activity::transcode:
    case Activity::report:
        break;
    }
    return {};
}

// The tests run from most to least decisive: being a destination wins over any detected kind, and
// a pending detection shows an ellipsis rather than an early guess.
QString OffloadSheetModel::kindLabel(const SourceItem &source)
{
    if (source.isDestination)
        return QStringLiteral("Destination");
    if (source.kindPending)
        return QStringLiteral("…");
    // The generic kind "Dossier" is not returned here, so that the root of a volume still reads
    // "Carte" below; any more precise kind is shown as it is.
    if (source.kind && *source.kind != QStringLiteral("Dossier"))
        return *source.kind;
    return source.isVolumeRoot ? QStringLiteral("Carte") : QStringLiteral("Dossier");
}

// Free room is total minus used, floored at 0 so that inconsistent figures never show a negative
// size: used 120 of 100 gives 0, not -20. A destination without a total falls back to its used
// size, and a dash stands for a size not known.
QString OffloadSheetModel::sizeText(const SourceItem &source)
{
    // The size of a card or folder; a disk that holds a destination is read
    // for its room, as the checks read it: what is free, said so.
    if (source.isDestination && source.usedBytes && source.totalBytes)
        return Fmt::byteCount(std::max<qint64>(0, *source.totalBytes - *source.usedBytes)) + QStringLiteral(" libres");
    return source.usedBytes ? Fmt::byteCount(*source.usedBytes) : QStringLiteral("—");
}

QList<PreflightItem> OffloadSheetModel::shownChecks(const QList<PreflightItem> &checks)
{
    QList<PreflightItem> out = checks;
    // Higher levels come first, and the stable sort keeps checks of the same level in the order
    // they were produced, so the list does not shuffle between rechecks.
    std::stable_sort(out.begin(), out.end(),
                     [](const PreflightItem &a, const PreflightItem &b) { return int(a.level) > int(b.level); });
    // The cut comes after the sort, so what is dropped has the lowest levels: of seven checks, the
    // two at the end of the sorted list go. This list is for display; decisions such as blocked()
    // look at the full one.
    if (out.size() > 5)
        out.resize(5);
    return out;
}

bool OffloadSheetModel::hasError(const QList<PreflightItem> &checks)
{
    return std::any_of(checks.cbegin(), checks.cend(),
                       [](const PreflightItem &i) { return i.level == PreflightItem::Level::error; });
}

QString OffloadSheetModel::cameraInput(const QString &typed)
{
    // Upper-casing comes before the cut because it can lengthen a text: "ß" becomes "SS". Cutting
    // last guarantees at most two characters; "abc" gives "AB".
    return typed.toUpper().left(2);
}

QString OffloadSheetModel::rollInput(const QString &typed)
{
    return typed.toUpper();
}

// ---- Wiring ------------------------------------------------------------------------

OffloadSheetModel::OffloadSheetModel(LibraryStore *store, Navigation *nav, StationModel *station,
                                     WorkflowCenter *workflows, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_nav(nav)
    , m_station(station)
    , m_workflows(workflows)
{
    // The card already armed when the model is built is noted, so the next armedChanged for it
    // counts as an update and not as a new card.
    if (const auto &a = m_station->armed())
        m_armedID = a->id;
    // Being single-shot, the timer fires once after the last start(); each new start() during the
    // wait begins the delay again, which merges a burst of typing into one recheck.
    m_recheckTimer.setSingleShot(true);
    m_recheckTimer.setInterval(kRecheckDelayMs);
    connect(&m_recheckTimer, &QTimer::timeout, this, [this] { m_station->recheck(); });
    connect(m_workflows, &WorkflowCenter::oneOffChanged, this, &OffloadSheetModel::settingsChanged);
    // The store reports changes to any project; only those of the current one affect what is shown
    // here.
    connect(m_store, &LibraryStore::projectChanged, this, [this](const QUuid &id) {
        if (id == m_store->project().id)
            Q_EMIT settingsChanged();
    });
    // Presets live in the library, so a library change refreshes both the settings texts and the
    // preset list.
    connect(m_store, &LibraryStore::libraryChanged, this, [this] {
        Q_EMIT settingsChanged();
        Q_EMIT presetsChanged();
    });
    connect(m_station, &StationModel::armedChanged, this, &OffloadSheetModel::armedFromStation);
    // Offloads can start without the sheet having asked, for instance by auto-start. Only the card
    // recorded by startArmed() takes the user to the jobs screen.
    connect(m_station, &StationModel::offloadStarted, this, [this](const QUuid &armedId) {
        if (armedId != m_startAskedFor)
            return;
        // Cleared before navigating, so one request leads to one change of screen at most.
        m_startAskedFor = QUuid();
        m_nav->setMainView(MainView::jobs);
        close();
    });
    connect(m_station, &StationModel::waitingChanged, this, &OffloadSheetModel::sourcesChanged);
    connect(m_station, &StationModel::foldersChanged, this, &OffloadSheetModel::sourcesChanged);
    connect(m_workflows, &WorkflowCenter::queueChanged, this, &OffloadSheetModel::queueChanged);
    // The loop works because the three signals share one type, including their parameters; a
    // signal with another signature needs its own connect, as runsChanged has below.
    for (auto signal : {&WorkflowCenter::runAdded, &WorkflowCenter::runRemoved, &WorkflowCenter::runStateChanged})
        connect(m_workflows, signal, this, [this] {
            Q_EMIT runsChanged();
            Q_EMIT sourcesChanged(); // a busy source leaves or rejoins the list
        });
    connect(m_workflows, &WorkflowCenter::runsChanged, this, [this] {
        Q_EMIT runsChanged();
        Q_EMIT sourcesChanged();
    });
}

// Splits one station signal in two: a different card, or none, gives armedCardChanged, while a
// change to the same card gives armedUpdated. Views can then rebuild input fields for a new card
// without disturbing them on each recheck. No card counts as a null identifier, so arming and
// removing both take the first branch.
void OffloadSheetModel::armedFromStation()
{
    const auto &armed = m_station->armed();
    const QUuid id = armed ? armed->id : QUuid();
    if (id != m_armedID) {
        // Stored before the signals go out, so a handler that leads back here sees the new card
        // and is not told twice.
        m_armedID = id;
        // The edits waited on belonged to the card that left.
        m_recheckTimer.stop();
        Q_EMIT armedCardChanged();
        Q_EMIT sourcesChanged();
    } else {
        Q_EMIT armedUpdated();
    }
}

// ---- Presentation ------------------------------------------------------------------

void OffloadSheetModel::reset()
{
    // Clears the half-typed preset name and any open deletion question, so none of it shows when
    // the sheet is presented again. The signal goes out even if nothing was set; the selection
    // signals only on a real change.
    m_presetName.clear();
    m_savingPreset = false;
    m_presetToDelete.reset();
    Q_EMIT presetStateChanged();
    setSelected(Activity::backup);
}

void OffloadSheetModel::setSelected(Activity activity)
{
    if (m_selected == activity)
        return;
    m_selected = activity;
    Q_EMIT selectedChanged();
}

void OffloadSheetModel::close()
{
    m_nav->setOffloadShown(false);
}

// The two sheets are shown one after the other: this one is closed first, and the other is asked
// for after kSheetSwitchMs.
void OffloadSheetModel::openProduction()
{
    close();
    // The timer's context is the navigation object and the lambda does not capture this model, so
    // the next sheet still opens if the model is destroyed during the wait.
    QTimer::singleShot(kSheetSwitchMs, m_nav, [nav = QPointer<Navigation>(m_nav)] {
        if (nav)
            nav->setProjectShown(true);
    });
}

void OffloadSheetModel::openReportWizard()
{
    close();
    QTimer::singleShot(kSheetSwitchMs, m_nav, [nav = QPointer<Navigation>(m_nav)] {
        if (nav)
            nav->setReportShown(true);
    });
}

// ---- Settings in force -------------------------------------------------------------

Project OffloadSheetModel::settings() const
{
    return m_workflows->settings();
}

bool OffloadSheetModel::overridden() const
{
    return m_workflows->isOverridden();
}

// The single path by which settings are changed: copy what is in force, alter the copy, hand it
// back as the one-off. Edits therefore add up, each starting from the previous one. Pass recheck
// as false when the edit has no bearing on the checks, as the extra transcodes and reports do.
void OffloadSheetModel::editSettings(const std::function<void(Project &)> &change, bool recheck)
{
    Project copy = m_workflows->settings();
    change(copy);
    m_workflows->setOneOff(copy);
    if (recheck)
        m_station->recheck();
}

// ---- Header and scope bar ----------------------------------------------------------

QString OffloadSheetModel::settingsName() const
{
    return settings().name;
}

QList<WorkflowPreset> OffloadSheetModel::presets() const
{
    return m_store->library().presets;
}

void OffloadSheetModel::applyPreset(const QUuid &presetID)
{
    for (const WorkflowPreset &preset : m_store->library().presets)
        if (preset.id == presetID) {
            // The preset is captured by reference, which holds because editSettings() runs the
            // change before it publishes the new settings and returns. An identifier not in the
            // library changes nothing.
            editSettings([&preset](Project &p) { PresetRules::apply(preset, p); });
            return;
        }
}

void OffloadSheetModel::setPresetName(const QString &name)
{
    if (m_presetName == name)
        return;
    m_presetName = name;
    Q_EMIT presetStateChanged();
}

void OffloadSheetModel::setSavingPreset(bool open)
{
    if (m_savingPreset == open)
        return;
    m_savingPreset = open;
    Q_EMIT presetStateChanged();
}

// Saves the settings in force, one-off edits included, under the trimmed name. A name made only of
// blanks returns false and leaves the name and the open state as they were, so the user can go on
// typing.
bool OffloadSheetModel::savePreset()
{
    const QString name = Fmt::trimBlanks(m_presetName);
    if (name.isEmpty())
        return false;
    const Project s = settings();
    WorkflowPreset preset;
    preset.name = name;
    preset.algorithm = s.algorithm;
    preset.verifyMode = s.verifyMode;
    preset.requiredCopies = s.requiredCopies;
    preset.namingTemplate = s.namingTemplate;
    preset.autoStart = s.autoStart;
    preset.options = s.workflow;
    preset.customFields = s.customFieldNames;
    // Records the name of the project the settings came from, as it reads now; a later renaming
    // does not follow into the preset.
    preset.origin = s.name;
    preset.created = clock().now();
    m_store->savePreset(preset);
    // The fields are reset directly rather than through the setters, so that one signal covers
    // both.
    m_presetName.clear();
    m_savingPreset = false;
    Q_EMIT presetStateChanged();
    return true;
}

void OffloadSheetModel::askPresetDeletion(const QUuid &presetID)
{
    for (const WorkflowPreset &preset : m_store->library().presets)
        if (preset.id == presetID) {
            // A copy is kept, not a reference, so the question can still name the preset if the
            // library changes while it is open.
            m_presetToDelete = preset;
            Q_EMIT presetStateChanged();
            return;
        }
}

QString OffloadSheetModel::presetDeletionTitle() const
{
    return m_presetToDelete ? LibraryStore::presetDeletionTitle(m_presetToDelete->name) : QString();
}

QString OffloadSheetModel::presetDeletionMessage() const
{
    return m_presetToDelete ? LibraryStore::presetDeletionMessage(m_store->projectsUsing(m_presetToDelete->id))
                            : QString();
}

void OffloadSheetModel::answerPresetDeletion(bool remove)
{
    // The pending preset is taken out before the signal, so views see the question closed, and the
    // local copy still holds the identifier to delete. A second answer finds nothing and does
    // nothing.
    const std::optional<WorkflowPreset> preset = std::exchange(m_presetToDelete, std::nullopt);
    Q_EMIT presetStateChanged();
    if (remove && preset)
        m_store->deletePreset(preset->id);
}

QString OffloadSheetModel::scopeText() const
{
    return overridden() ? QStringLiteral("Réglages modifiés pour ce déchargement seulement.")
                        : QStringLiteral("Réglages de la production. Une modification ici ne vaut que pour ce "
                                         "déchargement.");
}

QString OffloadSheetModel::scopeSymbol() const
{
    return overridden() ? QStringLiteral("pencil.circle.fill") : QStringLiteral("film.stack");
}

// Dropping the one-off puts the production's settings back in force, so the armed card has to be
// checked against them again.
void OffloadSheetModel::revertToProduction()
{
    m_workflows->setOneOff(std::nullopt);
    m_station->recheck();
}

void OffloadSheetModel::saveToProduction()
{
    m_workflows->saveOverrideToProduction();
    m_station->recheck();
}

// ---- Footer ------------------------------------------------------------------------

bool OffloadSheetModel::autoStart() const
{
    // Read from the production rather than from settings(): auto-start is not part of the one-off
    // edits, and a change holds for later cards too.
    return m_store->project().autoStart;
}

void OffloadSheetModel::setAutoStart(bool on)
{
    Project p = m_store->project();
    p.autoStart = on;
    m_store->setProject(p);
}

int OffloadSheetModel::autoStartDelay() const
{
    return m_store->project().autoStartDelay;
}

QString OffloadSheetModel::autoStartDelayText() const
{
    return QStringLiteral("après %1 s").arg(autoStartDelay());
}

// The new delay must fall within 2 to 60 seconds; a step that would pass a limit is refused, not
// shortened. From 58, +5 would give 63 and is refused, while +2 lands on 60 and is accepted.
bool OffloadSheetModel::canStepDelay(int delta) const
{
    const int next = autoStartDelay() + delta;
    return delta != 0 && next >= 2 && next <= 60;
}

void OffloadSheetModel::stepDelay(int delta)
{
    // The range is tested again here, so a call that did not ask canStepDelay() first cannot store
    // a delay out of range.
    if (!canStepDelay(delta))
        return;
    Project p = m_store->project();
    p.autoStartDelay += delta;
    m_store->setProject(p);
}

bool OffloadSheetModel::hasArmed() const
{
    return m_station->armed().has_value();
}

bool OffloadSheetModel::blocked() const
{
    // hasArmed() must come first: without a card the optional is empty and must not be
    // dereferenced. No card therefore means not blocked, which is why canStart() tests both.
    return hasArmed() && hasError(m_station->armed()->checks);
}

bool OffloadSheetModel::canStart() const
{
    return hasArmed() && !blocked();
}

int OffloadSheetModel::queueCount() const
{
    return int(m_workflows->queue().size());
}

QString OffloadSheetModel::launchQueueText() const
{
    return QStringLiteral("Lancer la file (%1)").arg(queueCount());
}

// A matching preset wins over the one-off wording: settings edited by hand that happen to equal a
// preset carry its name. If several match, the first in the library gives the label.
QString OffloadSheetModel::queueLabel() const
{
    const Project s = settings();
    for (const WorkflowPreset &preset : m_store->library().presets)
        if (PresetRules::matches(preset, s))
            return preset.name;
    return overridden() ? QStringLiteral("réglages ponctuels") : QStringLiteral("réglages de la production");
}

void OffloadSheetModel::enqueueArmed()
{
    const auto &armed = m_station->armed();
    if (!armed || !canStart())
        return;
    // The reference points into the station's own state, which enqueueing or removing may change,
    // so the card is copied first. Queueing comes before removal, and the label is taken while the
    // settings are those the user saw.
    const StationModel::Armed card = *armed;
    m_workflows->enqueue(card.source, card.camera, card.roll, queueLabel());
    m_station->removeArmed();
}

void OffloadSheetModel::startArmed()
{
    // Also protects the dereference below, since canStart() is true only with a card armed.
    if (!canStart())
        return;
    // The start waits for the checks: the sheet goes to the jobs screen once
    // this card's offload has started.
    m_startAskedFor = m_station->armed()->id;
    // Comes after the request is recorded: if offloadStarted were emitted within this call, its
    // handler would otherwise not recognise the card and the sheet would stay open.
    m_station->start();
}

// Unlike startArmed(), goes to the jobs screen at once, without waiting for a start to be
// confirmed.
void OffloadSheetModel::launchQueue()
{
    m_workflows->launchQueue();
    m_nav->setMainView(MainView::jobs);
    close();
}

void OffloadSheetModel::removeArmed()
{
    m_station->removeArmed();
}

// ---- Sources column ----------------------------------------------------------------

QList<SourceItem> OffloadSheetModel::availableSources() const
{
    return m_station->availableSources();
}

QList<SourceItem> OffloadSheetModel::waiting() const
{
    return m_station->waiting();
}

QList<QueuedOffload> OffloadSheetModel::queue() const
{
    return m_workflows->queue();
}

QString OffloadSheetModel::queueTitle() const
{
    return QStringLiteral("Prêtes à lancer · ") + QString::number(queueCount());
}

QString OffloadSheetModel::queuedLine(const QueuedOffload &q)
{
    // A problem takes the place of the settings label rather than being added to it, so the line
    // shows one or the other.
    return q.problem ? *q.problem : q.settingsLabel;
}

QList<WorkflowRun *> OffloadSheetModel::activeRuns() const
{
    QList<WorkflowRun *> out;
    for (WorkflowRun *run : m_workflows->runs())
        if (run->isActive())
            out.append(run);
    return out;
}

// Connects only, and keeps no pointer to the monitor. Call it once per monitor: a second call
// would add a second connection and signal each volume change twice.
void OffloadSheetModel::followVolumes(VolumeMonitor *volumes)
{
    connect(volumes, &VolumeMonitor::volumesChanged, this, &OffloadSheetModel::sourcesChanged);
}

void OffloadSheetModel::arm(const SourceItem &source)
{
    m_station->arm(source, false);
}

void OffloadSheetModel::addFolder()
{
    m_station->addFolder();
}

void OffloadSheetModel::removeQueued(const QUuid &id)
{
    m_workflows->removeQueued(id);
}

// ---- Banner ------------------------------------------------------------------------

const std::optional<StationModel::Armed> &OffloadSheetModel::armed() const
{
    return m_station->armed();
}

int OffloadSheetModel::ringTotal() const
{
    // A delay of 0 or less becomes 1, so the total can be used as a divisor.
    return std::max(1, m_store->project().autoStartDelay);
}

std::pair<const WorkflowRun *, std::optional<CardOffload>> OffloadSheetModel::lastOffload() const
{
    // Runs of an earlier session come from the history, and scheduled tasks
    // copy nothing.
    const QUuid projectID = m_store->project().id;
    // Takes the first run that fits, so it is the latest offload as long as runs() lists the
    // newest first. The card comes from the store and may be empty even when a run is found;
    // callers have to test both.
    for (const WorkflowRun *run : m_workflows->runs())
        if (!run->archived && run->projectID == projectID && run->backup())
            return {run, m_store->card(run->cardID)};
    return {nullptr, std::nullopt};
}

OffloadSheetModel::EmptyBanner OffloadSheetModel::emptyBanner() const
{
    const auto [run, card] = lastOffload();
    return emptyBanner(run, card);
}

QString OffloadSheetModel::lastOffloadName(const WorkflowRun &run, const CardOffload &card)
{
    // The name recorded with the run is preferred; the volume name stands in only when that one is
    // empty.
    return run.sourceName.isEmpty() ? card.volumeName : run.sourceName;
}

// Works from its arguments alone, so any pairing of run and card can be worded without a live
// station. If either is missing, the general invitation to choose a source is shown.
OffloadSheetModel::EmptyBanner OffloadSheetModel::emptyBanner(const WorkflowRun *run,
                                                              const std::optional<CardOffload> &card)
{
    if (!run || !card)
        return {QStringLiteral("Aucune source préparée"),
                QStringLiteral("Choisissez une carte à gauche. Les réglages ci-dessous s'appliquent à chaque carte.")};
    const QString name = lastOffloadName(*run, *card);
    const QString status = JobsTables::cardStatusText(card->status);
    const QString next = QStringLiteral("Insérez la carte suivante ou choisissez une source à gauche.");
    // The run is of this session: its copy can be taken up again where it
    // stopped, on the same card, rather than offloaded a second time.
    const QString review = QStringLiteral("Ne la formatez pas : la vue Tâches dit ce qui manque, et « Relancer » y "
                                          "reprend la copie après le dernier fichier sécurisé.");
    switch (card->status) {
    case CardStatus::running:
        return {name + QStringLiteral(" en cours de déchargement"),
                QStringLiteral("La copie se suit dans la vue Tâches. La carte suivante se prépare dès qu'elle est "
                               "insérée.")};
    case CardStatus::verified:
        // Verified alone does not mean ready to format: the run decides, and a card it does not
        // clear gets the warning against formatting instead.
        if (run->safeToFormat())
            return {name + QStringLiteral(" déchargée · ") + status + QStringLiteral(" · prête à formater"),
                    QStringLiteral("Éjectez-la et insérez la carte suivante, ou choisissez une source à gauche.")};
        return {name + QStringLiteral(" déchargée · ") + status + QStringLiteral(" · pas prête à formater"),
                QStringLiteral("Ne la formatez pas : la vue Tâches dit ce qui manque. ") + next};
    case CardStatus::incomplete:
        // Some files are copied, not all: nothing here is done.
        return {name + QStringLiteral(" : copie incomplète · ") + status, review};
    case CardStatus::failed:
        return {name + QStringLiteral(" non déchargée · ") + status, review};
    // Both states lead to the same advice, to offload the card anew, whereas incomplete and failed
    // ones are sent to the jobs screen to resume.
    case CardStatus::cancelled:
    case CardStatus::interrupted:
        return {name + QStringLiteral(" non déchargée · ") + status,
                QStringLiteral("Choisissez-la à gauche pour la décharger à nouveau, ou insérez une autre carte.")};
    }
    return {};
}

QString OffloadSheetModel::statusText() const
{
    const auto &armed = m_station->armed();
    if (!armed)
        return {};
    // A card that is not held is announced as starting by itself; the outcome of the checks is
    // worded only for a held card.
    if (!armed->held)
        return QStringLiteral("Démarre automatiquement avec ces réglages.");
    return hasError(armed->checks) ? QStringLiteral("Bloqué : corrigez les erreurs du contrôle.")
                                   : QStringLiteral("En attente : vérifiez puis démarrez.");
}

bool OffloadSheetModel::statusIsError() const
{
    return blocked();
}

// The station gets the cleaned text at once, while the recheck waits for a pause in typing. The
// timer is shared with editRoll(), so filling both fields quickly leads to a single recheck.
void OffloadSheetModel::editCamera(const QString &typed)
{
    m_station->setCamera(cameraInput(typed));
    m_recheckTimer.start();
}

void OffloadSheetModel::editRoll(const QString &typed)
{
    m_station->setRoll(rollInput(typed));
    m_recheckTimer.start();
}

void OffloadSheetModel::hold()
{
    m_station->hold();
}

void OffloadSheetModel::resume()
{
    m_station->resume();
}

bool OffloadSheetModel::canResume() const
{
    return hasArmed() && !blocked();
}

bool OffloadSheetModel::canHold() const
{
    return hasArmed() && !armed()->held;
}

// ---- Activities --------------------------------------------------------------------

std::optional<bool> OffloadSheetModel::enabled(Activity activity) const
{
    // Backup has no toggle and gives nullopt, meaning it cannot be switched; isOn() reads that as
    // on.
    if (auto field = row(activity).toggle)
        return settings().workflow.*field;
    return std::nullopt;
}

void OffloadSheetModel::setEnabled(Activity activity, bool on)
{
    // For backup the call does nothing, because there is no option to write.
    if (auto field = row(activity).toggle)
        setOption(field, on);
}

bool OffloadSheetModel::isOn(Activity activity) const
{
    return enabled(activity).value_or(true);
}

QString OffloadSheetModel::summary(Activity activity) const
{
    return summary(activity, settings());
}

// ---- Checks ------------------------------------------------------------------------

QList<PreflightItem> OffloadSheetModel::checks() const
{
    const auto &armed = m_station->armed();
    // No card gives an empty list, which hasError() reads as no error.
    return armed ? armed->checks : QList<PreflightItem>();
}

void OffloadSheetModel::recheck()
{
    m_station->recheck();
}

// ---- Backup options ----------------------------------------------------------------

OffloadSheetModel::SampleCard OffloadSheetModel::sampleCard(const std::optional<StationModel::Armed> &armed,
                                                            const WorkflowRun *lastRun,
                                                            const std::optional<CardOffload> &lastCard,
                                                            const std::optional<CardOffload> &takenUp)
{
    // "Reprendre" goes on with the library's card, named as it was.
    if (armed && takenUp)
        return {takenUp->camera, takenUp->roll, takenUp->volumeName};
    if (armed)
        return {armed->camera, armed->roll, armed->source.name};
    // The banner tells of this card: while the settings are those it was
    // offloaded with, these are the folders it was copied to.
    if (lastRun && lastCard)
        return {lastCard->camera, lastCard->roll, lastOffloadName(*lastRun, *lastCard)};
    // With neither an armed card nor an earlier offload, made-up values let the folder rows and
    // the rename example still show something concrete.
    return {QStringLiteral("A"), QStringLiteral("A001"), QStringLiteral("CARTE")};
}

OffloadSheetModel::SampleCard OffloadSheetModel::sampleCard() const
{
    const auto [run, card] = lastOffload();
    return sampleCard(m_station->armed(), run, card, m_station->takenUp());
}

// Gives one row per configured destination, disabled ones included, in the project's order, so a
// row's position can be passed straight to setDestinationEnabled(). An enabled row shows the
// folder the card goes to, a disabled one just its configured path.
QList<OffloadSheetModel::DestinationRow> OffloadSheetModel::destinationRows() const
{
    const Project s = settings();
    const SampleCard sample = sampleCard();
    const QList<QUrl> folders = m_workflows->targetFolders(sample.camera, sample.roll, sample.sourceName);
    // "Reprendre" writes into the folders the card was begun in, whatever
    // the naming template says now.
    const std::optional<CardOffload> takenUp = m_station->takenUp();
    // Finds the folder of the resumed card that lies under a given root. It dereferences takenUp
    // without a test, so it may be called only when a card is being resumed; an empty root matches
    // nothing.
    const auto folderOfCard = [&takenUp](const QString &root) -> std::optional<QString> {
        for (const QString &folder : takenUp->destinationPaths)
            if (!root.isEmpty() && PathRules::isSameOrInside(folder, root))
                return folder;
        return std::nullopt;
    };
    QList<DestinationRow> out;
    // The target folders are matched by this count, not by the loop position. With A on, B off and
    // C on, A takes folder 0, B takes none and C takes folder 1; using the position would look for
    // C at 2.
    int k = 0; // enabled destinations before this one
    for (const DestinationConfig &d : s.destinations) {
        DestinationRow r;
        r.id = d.id;
        // Without a label, the last component of the path serves as the name.
        r.name = d.label.isEmpty() ? QFileInfo(d.path).fileName() : d.label;
        r.enabled = d.enabled;
        r.colorIndex = d.colorIndex;
        r.folder = d.path;
        if (d.enabled) {
            // A resumed card shows the folder it was begun in, or the bare root if it had none
            // under this destination. Otherwise the computed folder is used, and the bounds test
            // leaves the root in place if the list is shorter than expected.
            if (takenUp)
                r.folder = folderOfCard(d.path).value_or(d.path);
            else if (k < folders.size())
                r.folder = folders.at(k).toLocalFile();
            ++k;
        }
        out.append(r);
    }
    return out;
}

void OffloadSheetModel::setDestinationEnabled(int position, bool on)
{
    editSettings([position, on](Project &p) {
        // The position is tested against the copy being edited, since the list may have changed
        // since the row was drawn; an index out of range must not reach operator[].
        if (position >= 0 && position < p.destinations.size())
            p.destinations[position].enabled = on;
    });
}

QString OffloadSheetModel::folderTokensText()
{
    return TemplateResolver::tokens().join(QLatin1Char(' '));
}

QString OffloadSheetModel::renameTokensText()
{
    return Renamer::tokens().join(QLatin1Char(' '));
}

// Runs a sample file name through the real renamer, so the example follows the same rules as the
// copy. It uses the roll and camera from sampleCard(), and therefore changes with the armed card.
// An empty template means no renaming and no example.
std::optional<QString> OffloadSheetModel::renameExample() const
{
    const QString templateText = settings().workflow.renameTemplate;
    if (templateText.isEmpty())
        return std::nullopt;
    const QString sample = QStringLiteral("A001C003.mov");
    const SampleCard card = sampleCard();
    return QStringLiteral("ex. ") + sample + QStringLiteral(" → ")
           + Renamer::destination(sample, templateText, card.roll, card.camera, 3, clock().now());
}

// Allows 1 to 6 required copies and refuses a step of 0. At 6, +1 gives 7 and is refused; at 1, -1
// gives 0 and is refused.
bool OffloadSheetModel::canStepCopies(int delta) const
{
    const int next = settings().requiredCopies + delta;
    return delta != 0 && next >= 1 && next <= 6;
}

void OffloadSheetModel::stepCopies(int delta)
{
    if (!canStepCopies(delta))
        return;
    editSettings([delta](Project &p) { p.requiredCopies += delta; });
}

QString OffloadSheetModel::copiesText() const
{
    return QStringLiteral("Copies requises : ") + QString::number(settings().requiredCopies);
}

// ---- Proxy and report options ------------------------------------------------------

int OffloadSheetModel::lookIndex(const std::optional<QUuid> &lookID, const QList<Look> &looks)
{
    // Index 0 stands for no look, so the looks themselves are shifted by one: the second in the
    // list gives 2.
    if (!lookID)
        return 0;
    for (qsizetype i = 0; i < looks.size(); ++i)
        if (looks.at(i).id == *lookID)
            return int(i) + 1;
    // A look is set but no longer in the list. The value -1 keeps this apart from 0, so it is not
    // shown as if no look had been chosen.
    return -1;
}

void OffloadSheetModel::addTranscode()
{
    // The entry is appended with default values; later edits find it by its identifier, not by its
    // position.
    editSettings([](Project &p) { p.workflow.extraTranscodes.append(TranscodeSpec()); }, false);
}

void OffloadSheetModel::addReport()
{
    editSettings([](Project &p) { p.workflow.extraReports.append(ReportSpec()); }, false);
}

namespace {

// Looks up the current version of an entry by the identifier of the fallback. If the entry has
// been removed meanwhile, the caller gets its own copy back and so always has something to show.
template<typename Spec>
Spec findSpec(const QList<Spec> &list, const Spec &fallback)
{
    for (const Spec &s : list)
        if (s.id == fallback.id)
            return s;
    return fallback;
}

// Overwrites in place, which keeps the order of the list. An identifier not found adds nothing, so
// a late edit cannot bring back an entry that was removed.
template<typename Spec>
void replaceSpec(QList<Spec> &list, const Spec &value)
{
    for (Spec &s : list)
        if (s.id == value.id) {
            s = value;
            return;
        }
}

template<typename Spec>
void removeSpec(QList<Spec> &list, const QUuid &id)
{
    // Removing an identifier that is not in the list leaves the list as it is.
    list.removeIf([&id](const Spec &s) { return s.id == id; });
}

} // namespace

TranscodeSpec OffloadSheetModel::transcode(const TranscodeSpec &fallback) const
{
    // Reads the settings afresh on each call, so an editor holding an older copy gets the values
    // as last edited.
    return findSpec(settings().workflow.extraTranscodes, fallback);
}

ReportSpec OffloadSheetModel::report(const ReportSpec &fallback) const
{
    return findSpec(settings().workflow.extraReports, fallback);
}

void OffloadSheetModel::setTranscode(const TranscodeSpec &spec)
{
    // Capturing by reference is enough because the change runs before editSettings() returns; it
    // must not be kept for later.
    editSettings([&spec](Project &p) { replaceSpec(p.workflow.extraTranscodes, spec); }, false);
}

void OffloadSheetModel::setReport(const ReportSpec &spec)
{
    editSettings([&spec](Project &p) { replaceSpec(p.workflow.extraReports, spec); }, false);
}

void OffloadSheetModel::removeTranscode(const QUuid &id)
{
    editSettings([&id](Project &p) { removeSpec(p.workflow.extraTranscodes, id); }, false);
}

void OffloadSheetModel::removeReport(const QUuid &id)
{
    editSettings([&id](Project &p) { removeSpec(p.workflow.extraReports, id); }, false);
}

} // namespace ravesk
