#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <optional>

namespace ravesk {

class PlayerModel;
class Preferences;
class ScopeModel;
class SegmentTabs;

// The video scopes beside the picture: a choice between waveform and parade
// (kept in the preference "scopeTop"), the chosen scope on a graticule, a
// vectorscope with the 75 % colour-bar targets, and an RGB histogram. It
// owns one ScopeModel and, while it shows, feeds it the player's frame every
// 0.2 s: while the player plays every tick analyses again, while it is paused
// only a change of position does. A hidden panel does nothing.
//
// The vectorscope's targets are labels centred at 66 pixels per unit of the
// doubled colour difference from the centre of the 150-pixel square. The
// analysis spreads the differences wider (±0.5 over the whole square), so the
// trace of a 75 % bar lands a few pixels beyond its label, and that of a
// 100 % bar further out on the same line: no label hides a trace.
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
    // Where a target's label is centred in the vectorscope square (origin
    // top-left): "R" at (63.66, 25.5).
    static QPointF labelPoint(const Target &target);
    static constexpr double labelRadius = 66;

    ScopeModel &model() const { return *m_model; }
    // "wave" or "parade" (any other stored value shows the parade).
    QString top() const { return m_top; }
    SegmentTabs *tabs() const { return m_tabs; }
    // One refresh tick, as the timer runs it: the player's frame analysed,
    // or the scopes cleared while the player cannot show its clip.
    void tick();

    // The heights of the waveform, the vectorscope's side and the histogram
    // in a panel `height` pixels high: as drawn (140, 150, 56) where they fit,
    // else all three scaled down alike so that they stand one under the
    // other, never over each other.
    struct Heights
    {
        int graticule, vectorscope, histogram;
    };
    static Heights heights(int height, int header);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PlayerModel &m_player;
    Preferences &m_preferences;
    ScopeModel *m_model;
    std::optional<QUuid> m_clip; // the clip the traces belong to
    SegmentTabs *m_tabs;
    QString m_top;
    QTimer m_timer;
    QWidget *m_graticule;
    QWidget *m_vectorscope;
    QWidget *m_histogram;
    QWidget *m_header;
};

} // namespace ravesk
