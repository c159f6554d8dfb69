/*
 * Measures the joined text first and, when it is too wide, elides the name within what the other
 * words leave.
 */
#include "ui/ShortenedName.h"

#include <algorithm>

namespace ravesk {

QString shortenedName(const QString &head, const QString &name, const QString &tail, const QFontMetrics &metrics,
                      int width)
{
    const QString whole = head + name + tail;
    if (metrics.horizontalAdvance(whole) <= width)
        return whole;
    // With `width` 100, a head of 60 and a tail of 10, the name gets 30 px. Below zero it counts
    // as 0, and the words may then overrun `width`.
    const int room = width - metrics.horizontalAdvance(head) - metrics.horizontalAdvance(tail);
    QString shortened = metrics.elidedText(name, Qt::ElideMiddle, std::max(room, 0));
    if (shortened.isEmpty())
        shortened = QStringLiteral("…");
    return head + shortened + tail;
}

} // namespace ravesk
