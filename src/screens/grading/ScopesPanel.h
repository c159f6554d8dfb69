#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace ravesk {

class PlayerModel;
class Preferences;
class ScopeModel;
class SegmentTabs;

// The video scopes beside the picture: a choice between waveform and parade
// (kept in the preference "scopeTop"), the chosen scope on a graticule, a
// vectorscope with the 75 % colour-bar targets, and an RGB histogram. It
// owns one ScopeModel and feeds it the player's frame every 0.2 s: while the
// player plays every tick analyses again, while it is paused only a change of
// position does.
//
// The vectorscope's scale is the analysis's: the model spreads colour
// differences of ±0.5 over its 128 cells, and the picture is stretched to the
// square, so a colour lands (0.5 + d) × 127 / 128 of the side from the left
// (d the blue difference over 1.8556) and as much from the top for the red
// difference (over 1.5748, upwards). The targets are drawn with that same
// mapping, so a trace of colour bars sits on its targets.
class ScopesPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int panelWidth = 270;
    static constexpr int vectorscopeSide = 150;
    static constexpr int refreshMs = 200;

    ScopesPanel(PlayerModel &player, Preferences &preferences, QWidget *parent = nullptr);
    ~ScopesPanel() override;

    struct Target
    {
        QString label;
        double red, green, blue;
    };
    // "R", "V", "B", "Cy", "Mg", "J": the 75 % colour bars.
    static const QList<Target> &targets();
    // Where a colour lands in a vectorscope square of `side` pixels (origin
    // top-left), by the analysis's mapping.
    static QPointF vectorscopePoint(double red, double green, double blue, double side);

    ScopeModel &model() const { return *m_model; }
    // "wave" or "parade" (any other stored value shows the parade).
    QString top() const { return m_top; }
    SegmentTabs *tabs() const { return m_tabs; }
    // One refresh tick, as the timer runs it.
    void tick();

private:
    PlayerModel &m_player;
    Preferences &m_preferences;
    ScopeModel *m_model;
    SegmentTabs *m_tabs;
    QString m_top;
    QTimer m_timer;
    QWidget *m_graticule;
    QWidget *m_vectorscope;
    QWidget *m_histogram;
};

} // namespace ravesk
