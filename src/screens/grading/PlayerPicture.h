#pragma once

#include "model/Clip.h"
#include "screens/grading/PlayerRules.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace ravesk {

class LibraryStore;
class Navigation;
class PlayerModel;
class PlayerTransport;

// The picture of the player pane: the frame the player holds, fitted in the
// area, and over it the frame lines with their matte and safe zone, the
// burn-in (clip name, look name, running timecode), the before/after wipe
// with its handle and labels, and the pipette overlay that turns the next
// click into a colour pick. When the clip cannot be shown, an icon and a
// French message instead. It places the floating transport bar.
//
// A raster widget: each paint draws the player's own pictures (no copy),
// once per frame shown. It keeps no state; it writes only the wipe's split
// and the armed pipette.
class PlayerPicture : public QWidget
{
    Q_OBJECT

public:
    PlayerPicture(LibraryStore &store, Navigation &nav, PlayerModel &player, std::function<void()> openViewer,
                  QWidget *parent = nullptr);

    PlayerTransport *transport() const { return m_transport; }
    // The clip record of the clip in the player; none when the player has no
    // clip or the library no longer holds it.
    std::optional<Clip> current() const;
    // Where the picture lies in the widget now.
    QRectF pictureRect() const;
    // Where a notice saying `text` (its symbol over its lines) lies.
    QRectF noticeBox(const QString &text) const;

Q_SIGNALS:
    // A press anywhere on the picture (the pane takes the focus).
    void pressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool picking() const;
    PlayerRules::PictureContent content(const std::optional<Clip> &clip) const;
    void paintOverlays(QPainter &p, const QRectF &P, const std::optional<Clip> &clip);
    void paintFrameLines(QPainter &p, const QRectF &P);
    void paintBurnIn(QPainter &p, const QRectF &P, const std::optional<Clip> &clip);
    void paintWipe(QPainter &p, const QRectF &P);
    // A symbol over a centred text: the empty message, or the reason the
    // clip cannot be shown.
    void paintNotice(QPainter &p, const QString &symbol, const QColor &symbolColour, const QString &text,
                     const QColor &textColour);
    void paintHint(QPainter &p);
    void placeTransport();
    void followPicker();

    LibraryStore &m_store;
    Navigation &m_nav;
    PlayerModel &m_player;
    PlayerTransport *m_transport;
    QTimer m_waiting; // turns the RAW decode indicator
    // The wipe handle's drag: where it was pressed and whether it moved
    // far enough to count.
    std::optional<QPointF> m_dragFrom;
    bool m_dragging = false;
};

} // namespace ravesk
