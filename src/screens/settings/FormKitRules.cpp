/*
 * Turns plain values into strings, an optional number, sizes and points, touching no widget and
 * keeping no state between calls. measureFlow and placeFlow walk the item sizes with the same wrap
 * test, so a change to the wrapping in one belongs in the other too, or the measured height stops
 * matching the placed rows.
 */
#include "screens/settings/FormKitRules.h"

#include <algorithm>

namespace ravesk::FormKit {

QString insertToken(const QString &text, const QString &token)
{
    const bool bare = text.isEmpty() || text.endsWith(QLatin1Char('/')) || text.endsWith(QLatin1Char('_'));
    return bare ? QString(text + token) : QString(text + QLatin1Char('_') + token);
}

QString tokenLabel(const QString &token)
{
    qsizetype from = 0;
    qsizetype to = token.size();
    const auto brace = [](QChar c) { return c == QLatin1Char('{') || c == QLatin1Char('}'); };
    // The from < to bound keeps a token made only of braces from running past its end: "{}" gives
    // an empty label.
    while (from < to && brace(token.at(from)))
        ++from;
    while (to > from && brace(token.at(to - 1)))
        --to;
    return token.mid(from, to - from);
}

QString tokenHelp(const QString &token)
{
    return QStringLiteral("Ajouter ") + token;
}

QString stepperText(qint64 value, const QString &unit)
{
    const QString number = QString::number(value);
    return unit.isEmpty() ? number : QString(number + QLatin1Char(' ') + unit);
}

std::optional<int> stepped(int value, int delta, int low, int high)
{
    if (delta > 0 && value >= high)
        return std::nullopt;
    if (delta < 0 && value <= low)
        return std::nullopt;
    // The guards above leave the clamp to pull in a value from the far side. Within 1 to 6, a
    // stored 9 stepped down becomes 8, then 6, while a step up from 9 is refused.
    return std::clamp(value + delta, low, high);
}

QSize measureFlow(const QList<QSize> &sizes, std::optional<int> proposedWidth, int spacing)
{
    const int available = proposedWidth.value_or(400);
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    int widest = 0;
    for (const QSize &s : sizes) {
        if (x > 0 && x + s.width() > available) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        // x includes the gap after the item. Three 50 x 20 items with spacing 6 and width 120
        // reach 112, wrap the third, and measure 112 x 46.
        x += s.width() + spacing;
        rowHeight = std::max(rowHeight, s.height());
        widest = std::max(widest, x);
    }
    return QSize(std::min(widest, available), y + rowHeight);
}

QList<QPoint> placeFlow(const QList<QSize> &sizes, const QRect &bounds, int spacing)
{
    QList<QPoint> points;
    points.reserve(sizes.size());
    const int left = bounds.x();
    const int right = bounds.x() + bounds.width();
    int x = left;
    int y = bounds.y();
    int rowHeight = 0;
    for (const QSize &s : sizes) {
        // Comparing x with left, not zero, lets bounds start anywhere and keeps an item wider than
        // the bounds from leaving an empty row before it.
        if (x > left && x + s.width() > right) {
            x = left;
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        points.append(QPoint(x, y));
        rowHeight = std::max(rowHeight, s.height());
        x += s.width() + spacing;
    }
    return points;
}

} // namespace ravesk::FormKit
