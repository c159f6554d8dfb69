#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace ravesk {

// The library sidebar's saved searches. The raw value of a folder is its name
// and serves as its identifier.
enum class SmartFolder { verifiedToday, underCopies, circled, rejected, topRated, noPreview };

QString rawValue(SmartFolder folder);
// "Vérifiés aujourd'hui", "Copies insuffisantes", ...
QString title(SmartFolder folder);
std::optional<SmartFolder> smartFolderFromRawValue(QStringView raw);
// Every folder, in sidebar order.
QList<SmartFolder> allSmartFolders();

} // namespace ravesk
