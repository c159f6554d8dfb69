/*
 * Reads and writes the browser's settings in Preferences, with a fallback where a value is
 * missing. Sets of ids are stored as one comma-separated text, so an id must not contain a comma.
 */
#include "screens/library/BrowserPrefs.h"

#include "platform/Preferences.h"

#include <algorithm>
#include <cmath>

namespace ravesk::BrowserPrefs {

// Empty pieces are skipped: "a,,b" gives a and b, and an empty text an empty set.
QSet<QString> splitIds(const QString &text)
{
    QSet<QString> ids;
    for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids.insert(piece);
    return ids;
}

// Sorted because a QSet's order can vary; equal sets give the same text.
QString joinIds(const QSet<QString> &ids)
{
    QStringList list(ids.cbegin(), ids.cend());
    // QString's operator< is plain UTF-16 order, which is code-point order
    // outside the surrogate range; compare code points to be exact.
    std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
        return a.toUcs4() < b.toUcs4();
    });
    return list.join(QLatin1Char(','));
}

QString groupBy(const Preferences &preferences)
{
    const QVariant v = preferences.value(groupByKey);
    return v.isValid() ? v.toString() : QStringLiteral("card");
}

QSet<QString> collapsed(const Preferences &preferences)
{
    return splitIds(preferences.value(collapsedKey).toString());
}

QSet<QString> hiddenColumns(const Preferences &preferences)
{
    return splitIds(preferences.value(hiddenColumnsKey).toString());
}

bool collapseAllRequested(const Preferences &preferences)
{
    return preferences.boolValue(collapseAllKey).value_or(false);
}

double thumbSize(const Preferences &preferences)
{
    bool ok = false;
    const double v = preferences.value(thumbSizeKey).toDouble(&ok);
    // A missing, non-numeric or infinite value falls back to the default.
    return ok && std::isfinite(v) ? v : defaultThumbSize;
}

void setCollapsed(Preferences &preferences, const QString &groupID, bool collapse)
{
    // Starts from the stored set, so the other groups keep their state.
    QSet<QString> ids = collapsed(preferences);
    if (collapse)
        ids.insert(groupID);
    else
        ids.remove(groupID);
    preferences.setValue(collapsedKey, joinIds(ids));
}

} // namespace ravesk::BrowserPrefs
