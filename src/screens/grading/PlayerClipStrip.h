#pragma once

#include "app/ViewClips.h"

#include <QWidget>

namespace ravesk {

class ClipStripView;
class LibraryStore;
class Navigation;
class PlayerModel;

// The row of clip names under the player's scrubber: the clips of the view,
// each name monospaced 10 px on a rounded chip, bold white on the selection
// colour for the clip in the player, dimmed for a clip that cannot be
// played; a click opens a clip. When the player's clip changes, the strip
// scrolls to centre it. The chips are painted over the view's rows.
class PlayerClipStrip : public QWidget
{
    Q_OBJECT

public:
    PlayerClipStrip(LibraryStore &store, Navigation &nav, PlayerModel &player, QWidget *parent = nullptr);

    // The clips of the view.
    void setRows(const ClipRows &rows);
    ClipStripView *view() const { return m_view; }

    // The width of the chip of a clip named `name`: the name's advance in
    // the chip's font (bold for the clip in the player), 8 on each side.
    static int chipWidth(const QString &name, bool current);

private:
    void follow();

    LibraryStore &m_store;
    Navigation &m_nav;
    PlayerModel &m_player;
    ClipStripView *m_view;
};

} // namespace ravesk
