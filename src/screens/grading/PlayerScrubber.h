#pragma once

#include <QWidget>

namespace ravesk {

class PlayerModel;

// The thin position bar under the picture: the played part of the clip and
// the playhead; a click or a drag seeks on every move of the pointer while
// the button is held, with no throttling.
class PlayerScrubber : public QWidget
{
    Q_OBJECT

public:
    explicit PlayerScrubber(PlayerModel &player, QWidget *parent = nullptr);

    // The fraction asked for a pointer at `x` in a bar `width` wide (a bar
    // narrower than 1 pixel counts as 1).
    static double fractionAt(double x, double width);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    PlayerModel &m_player;
};

} // namespace ravesk
