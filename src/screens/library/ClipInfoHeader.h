#pragma once

#include "screens/library/ClipInfo.h"

#include <QWidget>

namespace ravesk {

class LibraryStore;
class Navigation;
class PlayerModel;

// The block at the top of the library sidebar that sums up the first
// selected clip: name, chips for scene, shot, take and camera, rate and
// timecode range, codec and resolution, size and verified copies. Painted;
// it changes nothing. Hidden while the selection holds no clip of the
// current production.
class ClipInfoHeader : public QWidget
{
    Q_OBJECT

public:
    // With a player, on the pages that show the viewer, the header describes
    // the selected clip the viewer plays.
    ClipInfoHeader(LibraryStore &store, Navigation &nav, PlayerModel *player = nullptr, QWidget *parent = nullptr);

    const ClipInfo &info() const { return m_info; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
    // Whether the timecode range fits beside the rate in `width` pixels of
    // content; when it does not, it takes a line of its own under the rate.
    bool rangeBesideRate(int width) const;

Q_SIGNALS:
    void shownChanged(bool shown);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    LibraryStore &m_store;
    Navigation &m_nav;
    PlayerModel *m_player;
    ClipInfo m_info;
};

} // namespace ravesk
