#pragma once

#include "workflow/StationModel.h"
#include "workflow/WorkflowRun.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

namespace ravesk {

class LibraryStore;
class Navigation;
class WorkflowCenter;

// What the toolbar's activity pill shows: the run at work, else the card just
// armed, else that the station is ready.
struct ActivityPillState
{
    // unsaved: the library cannot be saved; it stays shown, before any run,
    // until a save succeeds.
    enum class Form { idle, armed, run, unsaved };
    // Palette roles of the dot and the bar (the view maps them to colours).
    enum class Tone { lime, amber, text3, coral };

    Form form = Form::idle;
    QPointer<WorkflowRun> run; // the run shown, in the run form
    Tone dot = Tone::lime;
    Tone bar = Tone::lime;
    QString title;   // the run's title; the armed card's name + " prête" (" en attente", " bloquée")
    double progress = 0; // 0 to 1, finite
    QString percent; // "42 %"
    QString others;  // "+1" when other runs are active; else empty
    QString tooltip;

    friend bool operator==(const ActivityPillState &a, const ActivityPillState &b)
    {
        return a.form == b.form && a.run == b.run && a.dot == b.dot && a.bar == b.bar && a.title == b.title
               && a.progress == b.progress && a.percent == b.percent && a.others == b.others
               && a.tooltip == b.tooltip;
    }
};

// Follows the workflow center and the station and keeps the pill's state.
// The choice is made again whenever a run is added, removed or changes state;
// the shown run's progress is read again every half second, or on the ticks
// of the screen that lists the runs while it shows. Main thread only.
class ActivityPillModel : public QObject
{
    Q_OBJECT

public:
    // With a store, a library that cannot be saved is shown first.
    ActivityPillModel(WorkflowCenter *workflows, StationModel *station, Navigation *nav, LibraryStore *store = nullptr,
                      QObject *parent = nullptr);

    const ActivityPillState &state() const { return m_state; }

    // The pill was clicked: the jobs view shows; a card armed while nothing
    // runs also opens the offload sheet; a library not saved opens the
    // journal, which says why.
    void activate();

    // The rule: a library that cannot be saved (`saveFailure` says why),
    // else the first running run (the list is newest first), else the first
    // active one, else the armed card, else idle: ready, with the cards
    // already in (`waitingCards`, listed in the offload sheet's sources)
    // when there are some.
    static ActivityPillState choose(const QList<WorkflowRun *> &runs, int runningCount,
                                    const std::optional<StationModel::Armed> &armed,
                                    const std::optional<QString> &saveFailure = std::nullopt, int waitingCards = 0);
    // The progress as the jobs screen says it (Fmt::percentText): the pill
    // and the run's row never read two figures for one run.
    static QString percentText(double progress);
    // What the armed card is waiting for, in one sentence that the pill and
    // the "Décharger" button both say: "FX6_B prête : démarre à la fin du
    // décompte", "FX6_B en attente : vérifiez puis démarrez", "FX6_B bloquée :
    // <the blocking checks>".
    static QString armedSentence(const StationModel::Armed &armed);
    // The "Décharger" button's tooltip: that sentence when a card is armed.
    static QString offloadHelp(const std::optional<StationModel::Armed> &armed, const QString &shortcut);
    const std::optional<StationModel::Armed> &armed() const;

    QTimer &refreshTimer() { return m_timer; }
    // A screen that shows the runs' progress on a timer of its own: while
    // that timer runs, the pill reads the shown run on its ticks, right
    // after the screen does, instead of on its own. One reading, one figure,
    // never half a second behind the jobs list.
    void followTicks(QTimer &screenTimer);

Q_SIGNALS:
    void changed();
    // The station's armed card changed (also while a run is shown).
    void armedChanged();

private:
    void refresh();

    WorkflowCenter *m_workflows;
    StationModel *m_station;
    Navigation *m_nav;
    LibraryStore *m_store;
    ActivityPillState m_state;
    QTimer m_timer;
    QPointer<QTimer> m_screenTimer;
};

} // namespace ravesk
