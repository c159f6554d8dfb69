#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace ravesk {

// The rules of the settings form kit, apart from its widgets.
namespace FormKit {

// A clicked token always goes to the end of the template: straight after an
// empty text, a "/" or a "_", otherwise after a "_".
QString insertToken(const QString &text, const QString &token);

// "{bobine}" shows as "bobine": the braces at both ends are left out.
QString tokenLabel(const QString &token);
// "Ajouter {bobine}".
QString tokenHelp(const QString &token);

// "5 s", or the bare number when the unit is empty.
QString stepperText(qint64 value, const QString &unit);

// The value after one step up (+1) or down (-1) within [low, high]; none when
// that step is not offered. A stored value outside the range is shown as it
// is: only a step brings it back inside, and only towards the range.
std::optional<int> stepped(int value, int delta, int low, int high);

// The flow layout of token and tag rows. Measuring wraps against the proposed
// width (400 when none), placing against the width actually given; the first
// item of a row never wraps, and an item ending exactly on the edge stays.
QSize measureFlow(const QList<QSize> &sizes, std::optional<int> proposedWidth, int spacing);
QList<QPoint> placeFlow(const QList<QSize> &sizes, const QRect &bounds, int spacing);

} // namespace FormKit

} // namespace ravesk
