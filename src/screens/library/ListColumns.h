#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace ravesk {

// The list's ten columns and the rule that hides the ones the width cannot
// hold, the first in priority order keeping their place.
namespace ListColumns {

enum Column { clip, duration, tc, codec, image, fps, size, copies, rating, checksum, count };

struct Info
{
    Column column;
    QString id;
    QString title;
    int minWidth;
    int idealWidth;
};

// In display order.
const QList<Info> &all();
const Info &info(Column column);
// The column of an id; count when none.
Column byId(const QString &id);

struct Priority
{
    Column column;
    int countedWidth;
};
// Copies, size, duration, rating, tc, codec, image, fps, checksum after clip.
const QList<Priority> &priority();

// The columns hidden for lack of width: the used width starts at 40; in
// priority order, a user-hidden column is skipped (its width not counted),
// "clip" always counts its width plus 10, another column counts its width
// plus 10 when the used width plus its width is at most `width`, else it is
// auto-hidden and the next (narrower) one may still fit.
QSet<QString> autoHidden(double width, const QSet<QString> &userHidden);

// Whether a column shows: "clip" always; the others unless user- or
// auto-hidden.
bool shows(Column column, const QSet<QString> &userHidden, const QSet<QString> &autoHidden);

// The user-hidden set after the header's visibilities changed: a hidden
// column joins it unless the width rule hid it, a shown one leaves it; ids
// that are no column, and "clip", stay as they are.
QSet<QString> userHiddenAfterHeader(const QSet<QString> &userHidden, const QSet<QString> &autoHidden,
                                    const QSet<QString> &hiddenInHeader);

} // namespace ListColumns

} // namespace ravesk
