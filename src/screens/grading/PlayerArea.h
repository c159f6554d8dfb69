#pragma once

#include "model/ClipRef.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace ravesk {

class LibraryStore;
class Navigation;
class PlayerClipStrip;
class PlayerModel;
class PlayerPicture;
class PlayerScrubber;
class Preferences;
class ScopesPanel;
class ViewClips;
struct ShellContext;

// The player pane of the main window: the picture with its overlays and
// transport bar, the scopes beside it while they are on, the scrubber, and on
// the manage and quality-control pages its own clip strip. It holds the
// keyboard while it has the focus (J/K/L shuttle, space, arrows, Escape for
// an armed pipette); a click on the picture gives it the focus, and so does
// showing it. Shown with nothing in the player, it loads one of the selected
// clips, else the first clip of the view.
class PlayerArea : public QWidget
{
    Q_OBJECT

public:
    PlayerArea(LibraryStore &store, Navigation &nav, PlayerModel &player, ViewClips &clips,
               Preferences &preferences, bool showStrip, std::function<void()> openViewer,
               QWidget *parent = nullptr);

    // The shell's places: with its strip (manage, qc) and without (color).
    static QWidget *makeWithStrip(const ShellContext &context, QWidget *parent);
    static QWidget *makeWithoutStrip(const ShellContext &context, QWidget *parent);

    // The clip record of the clip in the player, wherever it lies in the
    // library; none when the library no longer holds it.
    std::optional<ClipRef> current() const;
    // Opens the clip `offset` places from the one in the player, in the view.
    void neighbour(int offset);

    PlayerPicture *picture() const { return m_picture; }
    PlayerScrubber *scrubber() const { return m_scrubber; }
    PlayerClipStrip *clipStrip() const { return m_strip; }
    ScopesPanel *scopes() const { return m_scopes; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void followScopes();
    void appear();

    LibraryStore &m_store;
    Navigation &m_nav;
    PlayerModel &m_player;
    ViewClips &m_clips;
    Preferences &m_preferences;
    PlayerPicture *m_picture;
    QHBoxLayout *m_row;
    QWidget *m_rule = nullptr;
    ScopesPanel *m_scopes = nullptr;
    PlayerScrubber *m_scrubber;
    PlayerClipStrip *m_strip = nullptr;
    // The view changed while the pane was hidden: the strip is filled when
    // it shows, so a view of a whole feature is not laid out for nothing.
    bool m_stripStale = false;
};

} // namespace ravesk
