/*
 * Decides what the status pill says and what a click on it does. Signals from the runs, the
 * station and the store, as well as timer ticks, lead to refresh, which gathers the present
 * inputs, has choose turn them into one state, and emits changed only when that state differs from
 * the last. A click comes back through activate, which steers the navigation. The sentence about
 * an armed card is built in one place and serves both the pill's tooltip and the offload help.
 */
#include "app/ActivityPillModel.h"

#include "app/RunActivity.h"
#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <algorithm>
#include <cmath>

namespace ravesk {

namespace {

// The cards in their readers the offload sheet lists as sources (a disk of
// the destinations is none); the pill's timer follows them.
int cardsIn(const StationModel &station)
{
    const QList<SourceItem> sources = station.availableSources();
    return int(std::count_if(sources.cbegin(), sources.cend(),
                             [](const SourceItem &s) { return s.isVolumeRoot && !s.isDestination; }));
}

} // namespace

// The store may be null, and then no save failure is ever reported. The workflows and the station
// are used at once and must exist.
ActivityPillModel::ActivityPillModel(WorkflowCenter *workflows, StationModel *station, Navigation *nav,
                                     LibraryStore *store, QObject *parent)
    : QObject(parent), m_workflows(workflows), m_station(station), m_nav(nav), m_store(store)
{
    followRunActivity(workflows, this, [this] { refresh(); });
    connect(station, &StationModel::armedChanged, this, &ActivityPillModel::refresh);
    // Connected after refresh on purpose of order: Qt calls slots in the order of connection, so
    // whoever hears the forwarded signal finds the state already chosen anew.
    connect(station, &StationModel::armedChanged, this, &ActivityPillModel::armedChanged);
    if (store)
        connect(store, &LibraryStore::saveFailureChanged, this, &ActivityPillModel::refresh);
    // The shown run's progress moves without a change of state.
    m_timer.setInterval(500);
    // Stands aside while a screen timer is active, since that one refreshes on its own ticks. Once
    // it is stopped, or if none was given, this timer does the work again.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_screenTimer || !m_screenTimer->isActive())
            refresh();
    });
    m_timer.start();
    // Set directly, without emitting changed: nobody can be connected yet, so a view reads the
    // first state by itself.
    m_state = choose(workflows->runs(), workflows->runningCount(), station->armed(),
                     store ? store->saveFailure() : std::nullopt, cardsIn(*station));
}

void ActivityPillModel::refresh()
{
    ActivityPillState next = choose(m_workflows->runs(), m_workflows->runningCount(), m_station->armed(),
                                    m_store ? m_store->saveFailure() : std::nullopt, cardsIn(*m_station));
    // With a check at each tick, this comparison is what keeps an unchanged pill from being laid
    // out and painted again and again.
    if (next == m_state)
        return;
    m_state = std::move(next);
    Q_EMIT changed();
}

void ActivityPillModel::followTicks(QTimer &screenTimer)
{
    // The earlier timer is let go first, otherwise both would refresh. Giving the same timer twice
    // also leaves a single connection.
    if (m_screenTimer)
        disconnect(m_screenTimer, nullptr, this, nullptr);
    m_screenTimer = &screenTimer;
    connect(&screenTimer, &QTimer::timeout, this, &ActivityPillModel::refresh);
}

void ActivityPillModel::activate()
{
    m_nav->setMainView(MainView::jobs);
    // An unsaved library leads to the journal and stops there, so the offload sheet does not open
    // over it even with a card armed.
    if (m_state.form == ActivityPillState::Form::unsaved) {
        m_nav->setJournalShown(true);
        return;
    }
    // Asks the station and the run count as they are now, not the form last shown.
    if (m_station->armed() && m_workflows->runningCount() == 0)
        m_nav->setOffloadShown(true);
}

namespace {

// One check at error level is enough to block. Lower levels do not count, and a card without
// checks is not blocked.
bool blocking(const StationModel::Armed &armed)
{
    return std::any_of(armed.checks.cbegin(), armed.checks.cend(),
                       [](const PreflightItem &c) { return c.level == PreflightItem::Level::error; });
}

} // namespace

QString ActivityPillModel::armedSentence(const StationModel::Armed &armed)
{
    // Blocked is tested before held, so a card that is both gives the reasons for the block. Only
    // the texts of the errors are joined; other checks stay out of the sentence.
    if (blocking(armed)) {
        QStringList why;
        for (const PreflightItem &c : armed.checks)
            if (c.level == PreflightItem::Level::error)
                why.append(c.text);
        return armed.source.name + QStringLiteral(" bloquée : ") + why.join(QLatin1Char(' '));
    }
    if (armed.held)
        return armed.source.name + QStringLiteral(" en attente : vérifiez puis démarrez");
    return armed.source.name + QStringLiteral(" prête : démarre à la fin du décompte");
}

QString ActivityPillModel::offloadHelp(const std::optional<StationModel::Armed> &armed, const QString &shortcut)
{
    if (!armed)
        return QStringLiteral("Nouveau déchargement (%1)").arg(shortcut);
    return armedSentence(*armed) + QStringLiteral(" · ouvrir le déchargement (%1)").arg(shortcut);
}

const std::optional<StationModel::Armed> &ActivityPillModel::armed() const
{
    return m_station->armed();
}

QString ActivityPillModel::percentText(double progress)
{
    return Fmt::percentText(progress);
}

// Works from its arguments and reads no member of the model. The first case that applies wins:
// save failure, then a running run, then another active run, then an armed card, then idle.
ActivityPillState ActivityPillModel::choose(const QList<WorkflowRun *> &runs, int runningCount,
                                            const std::optional<StationModel::Armed> &armed,
                                            const std::optional<QString> &saveFailure, int waitingCards)
{
    ActivityPillState s;
    // The tooltip says what the pill shows and what a click does with it.
    s.tooltip = runningCount >= 1 ? QStringLiteral("Tâches en cours")
                                  : QStringLiteral("Prêt · insérez une carte pour décharger");

    // Nothing the station does is kept while the library cannot be written:
    // this outranks every run.
    if (saveFailure) {
        s.form = ActivityPillState::Form::unsaved;
        s.dot = s.bar = ActivityPillState::Tone::coral;
        s.title = QStringLiteral("Bibliothèque non enregistrée");
        // No run is shown in this form, so the count covers them all: three running give "+3"
        // here, but "+2" beside a shown run.
        if (runningCount >= 1)
            s.others = QStringLiteral("+") + QString::number(runningCount);
        s.tooltip = QStringLiteral("La bibliothèque n’a pas pu être enregistrée : ") + *saveFailure
                    + QStringLiteral(". Les verdicts des cartes ne sont pas sur le disque.");
        return s;
    }

    // The first running run in list order is shown. Only when none is running does the second loop
    // take the first one still active, such as a suspended one, so a paused run never hides one at
    // work.
    WorkflowRun *shown = nullptr;
    for (WorkflowRun *run : runs)
        if (run->state() == JobState::running) {
            shown = run;
            break;
        }
    if (!shown)
        for (WorkflowRun *run : runs)
            if (run->isActive()) {
                shown = run;
                break;
            }

    if (shown) {
        // A run may have no backup job, hence the null test. Amber means that this job is running
        // now.
        const JobRecord *backup = shown->backup();
        const bool copying = backup && backup->state() == JobState::running;
        s.form = ActivityPillState::Form::run;
        s.run = shown;
        // Copying outranks suspended. Only the dot turns grey for a suspended run; the bar keeps
        // lime.
        s.dot = copying ? ActivityPillState::Tone::amber
                        : (shown->state() == JobState::suspended ? ActivityPillState::Tone::text3
                                                                 : ActivityPillState::Tone::lime);
        s.bar = copying ? ActivityPillState::Tone::amber : ActivityPillState::Tone::lime;
        s.title = shown->title;
        const double p = shown->progress();
        // A progress that is not a finite number (NaN or infinite) becomes 0, so the bar gets a
        // fraction it can draw.
        s.progress = std::isfinite(p) ? p : 0.0;
        s.percent = percentText(p);
        // The shown run is taken off the count: two running give "+1", one gives nothing.
        if (runningCount >= 2)
            s.others = QStringLiteral("+") + QString::number(runningCount - 1);
        return s;
    }
    if (armed) {
        // The card's real state: counting down, held for the user, or
        // blocked by a check (a full disk is no card ready to go).
        s.form = ActivityPillState::Form::armed;
        const bool blocked = blocking(*armed);
        s.dot = blocked ? ActivityPillState::Tone::coral : ActivityPillState::Tone::amber;
        // Follows the same order as armedSentence, blocked before held, so that title and tooltip
        // agree.
        s.title = armed->source.name
                  + (blocked ? QStringLiteral(" bloquée") : armed->held ? QStringLiteral(" en attente") : QStringLiteral(" prête"));
        s.tooltip = armedSentence(*armed) + QStringLiteral(" · cliquez pour ouvrir le déchargement");
        return s;
    }
    s.form = ActivityPillState::Form::idle;
    s.title = QStringLiteral("Prêt");
    // A card in the reader since before the start is listed, not armed: the
    // pill says so rather than asking for one.
    if (runningCount == 0 && waitingCards > 0) {
        // Two cards in their readers give "Prêt · 2 carte(s) présente(s)". Without any, or with a
        // run counted as running, the plain title and the tooltip set at the top remain.
        s.title += QStringLiteral(" · ") + QString::number(waitingCards) + QStringLiteral(" carte(s) présente(s)");
        s.tooltip = QString::number(waitingCards)
                    + QStringLiteral(" carte(s) présente(s) dans les sources · cliquez pour ouvrir le déchargement");
    }
    return s;
}

} // namespace ravesk
