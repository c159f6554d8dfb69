/*
 * Paints a frame, or a turning ring in its place, with a painter the caller has opened. The choice
 * also drives the caller's timer, which runs only while a RAW frame is missing.
 */
#include "screens/grading/PlayerSurface.h"

#include "ui/VN.h"
#include "screens/grading/PlayerRules.h"

#include <QDateTime>
#include <QPainter>
#include <QTimer>
#include <QPen>

namespace ravesk::PlayerSurface {

void paintFrame(QPainter &painter, const QImage &frame, const QRectF &box)
{
    if (frame.isNull())
        return;
    const QRectF target = PlayerRules::fitted(QSizeF(frame.size()), box);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, frame);
    painter.restore();
}

void paintWaiting(QPainter &painter, const QRectF &box, double phase)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF ring(box.center().x() - 8, box.center().y() - 8, 16, 16);
    painter.setPen(QPen(VN::withAlpha(VN::white, 0.2), 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(VN::white, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so the
    // minus sign turns the arc clockwise: phase 0.25 gives -1440, six o'clock.
    painter.drawArc(ring, int(-phase * 360 * 16), 90 * 16);
    painter.restore();
}

void paint(QPainter &painter, const QImage &frame, bool raw, const QRectF &box, QTimer &turner)
{
    if (frame.isNull() && raw) {
        if (!turner.isActive())
            turner.start();
        // The wall clock gives the phase, so no counter is kept between repaints.
        paintWaiting(painter, box, double(QDateTime::currentMSecsSinceEpoch() % 1000) / 1000.0);
        return;
    }
    turner.stop();
    paintFrame(painter, frame, box);
}

} // namespace ravesk::PlayerSurface
