#pragma once

#include "app/SubBarModel.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace ravesk {

class Preferences;

// The library browser's view preferences in the user defaults store, shared
// by the list, the grid and the sub-bar's menus, and the one format of their
// identifier lists.
namespace BrowserPrefs {

inline const QString groupByKey = QStringLiteral("listGroupBy");
inline const QString collapsedKey = QStringLiteral("collapsedGroups");
inline const QString collapseAllKey = QStringLiteral("collapseAllRequest");
inline const QString hiddenColumnsKey = QStringLiteral("hiddenColumns");
inline const QString thumbSizeKey = QStringLiteral("thumbSize");

// The sub-bar's slider sets the same size over the same range.
inline constexpr double defaultThumbSize = SubBarModel::thumbDefault;
inline constexpr double minThumbSize = SubBarModel::thumbLow;
inline constexpr double maxThumbSize = SubBarModel::thumbHigh;

// The text split at every ",", empty pieces dropped.
QSet<QString> splitIds(const QString &text);
// Distinct ids sorted in plain code-point order, joined with ",".
QString joinIds(const QSet<QString> &ids);

QString groupBy(const Preferences &preferences);   // "card" when unset
QSet<QString> collapsed(const Preferences &preferences);
QSet<QString> hiddenColumns(const Preferences &preferences);
bool collapseAllRequested(const Preferences &preferences);
double thumbSize(const Preferences &preferences);  // 176 when unset or not a number

// Collapses (true) or expands (false) one group: the stored list with the id
// added or removed.
void setCollapsed(Preferences &preferences, const QString &groupID, bool collapsed);

} // namespace BrowserPrefs

} // namespace ravesk
