#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

namespace ravesk {

class ActivityPillModel;
class LibraryStore;
class MainToolbarModel;
class Navigation;
class Preferences;
class SheetPresenter;
class StationModel;
class StatusBarModel;
class SubBarModel;
class ViewClips;
class WorkflowCenter;

// The main window's passing state and rules, shared by its views: the clips
// of the view, the sheets, the status line, the toolbar, the activity pill
// and the sub-bar, and the three sizes the window keeps in the view
// preferences. Main thread only.
class MainWindowModel : public QObject
{
    Q_OBJECT

public:
    MainWindowModel(LibraryStore *store, Navigation *nav, WorkflowCenter *workflows, StationModel *station,
                    Preferences &preferences, QObject *parent = nullptr);

    LibraryStore &store() const { return *m_store; }
    Navigation &nav() const { return *m_nav; }
    WorkflowCenter &workflows() const { return *m_workflows; }
    StationModel &station() const { return *m_station; }
    Preferences &preferences() const { return m_preferences; }

    ViewClips &clips() const { return *m_clips; }
    SheetPresenter &sheets() const { return *m_sheets; }
    StatusBarModel &statusBar() const { return *m_statusBar; }
    MainToolbarModel &toolbar() const { return *m_toolbar; }
    ActivityPillModel &pill() const { return *m_pill; }
    SubBarModel &subBar() const { return *m_subBar; }

    // Each time the window is shown: a production without a shoot day gets
    // day 1, dated `now`; one without a destination opens its settings.
    void appear(const QDateTime &now = QDateTime::currentDateTime());
    // The rule on any store and navigation.
    static void appear(LibraryStore &store, Navigation &nav, const QDateTime &now);

    // The side columns and the grading deck, in pixels, as stored: a stored
    // value outside the handle's range is used as it is until the next drag.
    double leftWidth() const;
    double rightWidth() const;
    double deckHeight() const;
    void setLeftWidth(double width);
    void setRightWidth(double width);
    void setDeckHeight(double height);

    // A view preference read as a number: the default when absent or not a
    // number.
    static double number(const Preferences &preferences, const QString &key, double fallback);

Q_SIGNALS:
    void sizesChanged();
    // A screen asks for the viewer window (the player's second-screen button).
    void viewerRequested();

private:
    LibraryStore *m_store;
    Navigation *m_nav;
    WorkflowCenter *m_workflows;
    StationModel *m_station;
    Preferences &m_preferences;
    ViewClips *m_clips;
    SheetPresenter *m_sheets;
    StatusBarModel *m_statusBar;
    MainToolbarModel *m_toolbar;
    ActivityPillModel *m_pill;
    SubBarModel *m_subBar;
};

} // namespace ravesk
