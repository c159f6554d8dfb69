/*
 * Holds the list's two column tables and works out from them which columns show. The hiding rules
 * walk priority(), take each column's id through info() and look it up in sets of ids. What the
 * user hid and what the width hid come as separate sets, so a narrow window does not turn into a
 * stored choice. The two constant tables are the only state.
 */
#include "screens/library/ListColumns.h"

namespace ravesk::ListColumns {

const QList<Info> &all()
{
    // Rows must follow the order of the Column enum, because info() uses the enum's value as the
    // index.
    static const QList<Info> columns{
        {clip, QStringLiteral("clip"), QStringLiteral("Clip"), 200, 280},
        {duration, QStringLiteral("duration"), QStringLiteral("Durée"), 74, 90},
        {tc, QStringLiteral("tc"), QStringLiteral("TC début"), 80, 92},
        {codec, QStringLiteral("codec"), QStringLiteral("Codec"), 60, 110},
        {image, QStringLiteral("image"), QStringLiteral("Image"), 70, 88},
        {fps, QStringLiteral("fps"), QStringLiteral("i/s"), 40, 50},
        {size, QStringLiteral("size"), QStringLiteral("Taille"), 62, 74},
        {copies, QStringLiteral("copies"), QStringLiteral("Copies"), 60, 70},
        {rating, QStringLiteral("rating"), QStringLiteral("Note"), 72, 80},
        {checksum, QStringLiteral("checksum"), QStringLiteral("Checksum"), 100, 130},
    };
    return columns;
}

const Info &info(Column column)
{
    // `count`, which byId() returns for an unknown id, is past the end and must not be passed
    // here.
    return all().at(int(column));
}

Column byId(const QString &id)
{
    for (const Info &i : all())
        if (i.id == id)
            return i.column;
    return count;
}

const QList<Priority> &priority()
{
    // A column left out of this table would never be auto-hidden, nor be updated by
    // userHiddenAfterHeader().
    static const QList<Priority> table{
        {clip, 280}, {copies, 74}, {size, 78}, {duration, 92}, {rating, 84},
        {tc, 96},    {codec, 110}, {image, 92}, {fps, 54},     {checksum, 136},
    };
    return table;
}

QSet<QString> autoHidden(double width, const QSet<QString> &userHidden)
{
    double used = 40;
    QSet<QString> hidden;
    // With width 400 and nothing user-hidden, clip takes `used` from 40 to 330. Copies would reach
    // 404 and is hidden, as are the next ones through image; fps reaches 384 and fits.
    for (const Priority &p : priority()) {
        const QString &id = info(p.column).id;
        if (userHidden.contains(id))
            continue;
        if (p.column == clip || used + p.countedWidth <= width)
            used += p.countedWidth + 10;
        else
            hidden.insert(id);
    }
    return hidden;
}

bool shows(Column column, const QSet<QString> &userHidden, const QSet<QString> &autoHidden)
{
    const QString &id = info(column).id;
    return column == clip || (!userHidden.contains(id) && !autoHidden.contains(id));
}

QSet<QString> userHiddenAfterHeader(const QSet<QString> &userHidden, const QSet<QString> &autoHidden,
                                    const QSet<QString> &hiddenInHeader)
{
    QSet<QString> out = userHidden;
    for (const Priority &p : priority()) {
        if (p.column == clip)
            continue;
        const QString &id = info(p.column).id;
        if (hiddenInHeader.contains(id)) {
            // `out` starts as the user's set, so a column that was already user-hidden stays in it
            // even while the width hides it too.
            if (!autoHidden.contains(id))
                out.insert(id);
        } else {
            out.remove(id);
        }
    }
    return out;
}

} // namespace ravesk::ListColumns
