/*
 * Looks up interface colours in the header's constant tables by index or text, with a fallback for
 * unmatched text.
 */
#include "ui/VN.h"

namespace ravesk::VN {

QColor destinationColor(qint64 index)
{
    const qint64 n = static_cast<qint64>(palette.size());
    // C++ remainders keep the sign: -7 % 6 is -1, plus 6 gives 5.
    const qint64 i = ((index % n) + n) % n;
    return palette[static_cast<size_t>(i)];
}

QColor labelColor(QStringView label)
{
    for (const LabelColor &pair : labelColors)
        if (pair.name == label)
            return pair.color;
    return clear;
}

QColor cameraColor(QStringView camera)
{
    if (camera.isEmpty() || camera == u"A")
        return amber;
    if (camera == u"B")
        return sky;
    return grey;
}

QColor withAlpha(const QColor &color, qreal opacity)
{
    QColor c = color;
    // Multiplies the existing alpha, so clear stays fully transparent.
    c.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return c;
}

} // namespace ravesk::VN
