#pragma once

#include <QTimer>
#include <QWidget>

namespace ravesk {

class Navigation;
class PlayerModel;

// The content of the viewer window ("Visionneuse", for a second screen): the
// graded picture of the one player, fitted and centred on black, and, while
// the burn-in is on, the running timecode at the bottom. No controls, no
// wipe, no frame lines, no pipette: everything is driven from the main
// window; the keyboard, on the picture, drives the player as it does on the
// player's own picture, and Escape closes the window. At least 640 × 360.
class ViewerWindow : public QWidget
{
    Q_OBJECT

public:
    ViewerWindow(PlayerModel &player, Navigation &nav, QWidget *parent = nullptr);

    // The timecode label's text while the burn-in is on; empty otherwise.
    QString burnInText() const;
    // Where the label lies (empty while the burn-in is off).
    QRectF burnInRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    PlayerModel &m_player;
    Navigation &m_nav;
    QTimer m_waiting;
};

} // namespace ravesk
