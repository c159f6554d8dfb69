#include "media/BurnIn.h"

#include "model/Timecode.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>

namespace ravesk {

double BurnIn::textSize(int frameHeight)
{
    return std::max(frameHeight / 28.0, 18.0);
}

QString BurnIn::timecodeAt(double seconds) const
{
    return Timecode::at(startTC, seconds, fps);
}

void BurnIn::draw(QImage &frame, double seconds) const
{
    // Fonts need the GUI application; a worker thread may use them once it
    // exists.
    if (frame.isNull() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const double s = textSize(frame.height());
    QFont font(QStringLiteral("JetBrains Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({QStringLiteral("JetBrains Mono"), QStringLiteral("DejaVu Sans Mono")});
    font.setWeight(QFont::Bold);
    font.setPixelSize(std::max(1, int(s + 0.5)));
    const QFontMetricsF metrics(font);

    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);

    const auto label = [&](const QString &text, bool right) {
        if (text.isEmpty())
            return;
        // The text's box: its advance and the font's full height, its bottom
        // edge s above the picture's bottom edge, s from the left or right edge.
        const double width = metrics.horizontalAdvance(text);
        const double height = metrics.ascent() + metrics.descent();
        const double left = right ? frame.width() - width - s : s;
        const QRectF box(left, frame.height() - s - height, width, height);
        painter.fillRect(box.adjusted(-0.4 * s, -0.2 * s, 0.4 * s, 0.2 * s), QColor(0, 0, 0, 166));
        painter.setPen(Qt::white);
        painter.drawText(QPointF(box.left(), box.top() + metrics.ascent()), text);
    };
    label(name, false);
    label(timecodeAt(seconds), true);
}

} // namespace ravesk
