#pragma once

#include "model/Navigation.h"
#include "model/ShootDay.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace ravesk {

class LibraryStore;
class WorkflowCenter;

// The main toolbar's texts and the rules of its buttons: the production
// button, the page tabs, the jobs tab with its badge and the clock. The
// toolbar keeps no state of its own; every button reads and writes the
// navigation state. Main thread only.
class MainToolbarModel : public QObject
{
    Q_OBJECT

public:
    MainToolbarModel(LibraryStore *store, Navigation *nav, WorkflowCenter *workflows, QObject *parent = nullptr);

    Navigation &nav() const { return *m_nav; }

    QString productionName() const;
    // The production button's second line.
    QString dayTitle() const;
    // Runs marked unread: the jobs tab's badge (none below 1).
    int unreadCount() const { return m_unread; }

    bool pageHighlighted(Layout page) const { return isPageHighlighted(*m_nav, page); }
    bool jobsHighlighted() const { return m_nav->mainView() == MainView::jobs; }
    // The column toggles show only in the library view.
    bool columnTogglesShown() const { return m_nav->mainView() == MainView::library; }

    // A page tab: back to the library view, on that page (again when current).
    void choosePage(Layout page) { choosePage(*m_nav, page); }
    // The jobs tab: the jobs view, or back to the library view on the page
    // that was current before.
    void toggleJobs() { toggleJobs(*m_nav); }

    // The rules, on any navigation state.
    static bool isPageHighlighted(const Navigation &nav, Layout page);
    static void choosePage(Navigation &nav, Layout page);
    static void toggleJobs(Navigation &nav);
    // "Aucun jour" without a day, else "2024-03-05_J07" (at least two digits).
    static QString dayTitle(const std::optional<ShootDay> &day);
    // A page tab's tooltip: its title and its shortcut, "Fichiers (Ctrl+1)".
    static QString pageHelp(Layout page);
    // The clock: hours, minutes and seconds of the local time.
    static QString clockText(const QDateTime &now);

    // The widths of the two groups that give way on a band too narrow for
    // everything: the production button and the activity pill's place.
    struct Giving
    {
        int production = 0;
        int pill = 0;
        friend bool operator==(const Giving &, const Giving &) = default;
    };
    // `excess` pixels too many on the band: the pill's place gives way first,
    // down to its narrowest (a place kept for its longest words, which it
    // seldom says), then the production's name, down to its own: the name
    // and the day the DIT works on stay whole wherever the room allows.
    // What is still too many after both stays (the window's minimum width is
    // chosen so that none does).
    static Giving giveWay(int excess, Giving wanted, Giving narrowest);

Q_SIGNALS:
    // The production, its day or the unread count changed.
    void changed();

private:
    void refreshUnread();

    LibraryStore *m_store;
    Navigation *m_nav;
    WorkflowCenter *m_workflows;
    int m_unread = 0;
};

} // namespace ravesk
