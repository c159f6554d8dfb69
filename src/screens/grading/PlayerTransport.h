#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QKeyEvent;
class QLabel;
class QMenu;

namespace ravesk {

class Navigation;
class PlayerModel;

// One button of the transport bar, drawn with a symbol: `round` (a circle
// outline behind an 11 px symbol in 26 × 26), `toggle` (a 12 px symbol, lime
// when on), `play` (the play or pause symbol on a 32 px disc) and `menu`
// (a borderless symbol that opens its menu). Its French name is its tooltip.
class TransportButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Kind { round, toggle, play, menu };
    TransportButton(Kind kind, const QString &symbol, const QString &tip, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    bool on() const { return m_on; }
    void setOn(bool on);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    Kind m_kind;
    QString m_symbol;
    bool m_on = false;
};

// The floating transport bar of the picture: frame back, play / pause,
// frame forward, the running timecode, the frame-line menu, the burn-in,
// wipe and scopes toggles and the viewer button. It keeps no state: every
// redraw reads the player and the navigation; it is hidden while the player
// has no clip.
class PlayerTransport : public QWidget
{
    Q_OBJECT

public:
    PlayerTransport(PlayerModel &player, Navigation &nav, std::function<void()> openViewer,
                    QWidget *parent = nullptr);

    TransportButton *playButton() const { return m_play; }
    QLabel *timecodeLabel() const { return m_timecode; }
    QMenu *frameLineMenu() const { return m_menu; }
    // The timecode shown: the start timecode plus the whole frames played.
    static QString timecode(const PlayerModel &player);
    // The player's keys, wherever its picture has the keyboard: J, K and L
    // shuttle, the space bar plays or pauses, Left and Right step a frame.
    // Whether `event` was one of them (then done).
    static bool takeKey(PlayerModel &player, const QKeyEvent *event);

    // Narrows the bar to at most `width` pixels where it can: first closer
    // together without its dividers, then without the viewer button and the
    // frame-lines menu (the Fenêtre menu and the command palette offer
    // both). Returns the level used: 0 whole, 1 closer, 2 without those two.
    int fitWidth(int width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void refreshMenu();

    PlayerModel &m_player;
    Navigation &m_nav;
    TransportButton *m_play;
    TransportButton *m_burnIn;
    TransportButton *m_wipe;
    TransportButton *m_scopes;
    TransportButton *m_lines = nullptr;
    QLabel *m_timecode;
    QMenu *m_menu;
    QList<QWidget *> m_dividers;
    QList<QWidget *> m_spares; // left out first where the bar is too wide
    int m_level = -1;
};

} // namespace ravesk
