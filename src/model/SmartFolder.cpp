/*
 * Ties each smart folder to its identifier and French title through one constant table. Lookups by
 * folder index the table directly, the lookup by identifier scans it, and the list of folders
 * follows its row order.
 */
#include "model/SmartFolder.h"

#include <array>

namespace ravesk {

namespace {

struct FolderCase
{
    SmartFolder folder;
    const char16_t *raw;
    const char16_t *title;
};

// Rows must stand in the enum's order, because the enum value is the index: circled is 2 and reads
// the third row. A folder added in the middle of the enum needs its row at the same place.
constexpr std::array<FolderCase, 6> folderCases{{
    {SmartFolder::verifiedToday, u"verifiedToday", u"Vérifiés aujourd'hui"},
    {SmartFolder::underCopies, u"underCopies", u"Copies insuffisantes"},
    {SmartFolder::circled, u"circled", u"Prises cerclées"},
    {SmartFolder::rejected, u"rejected", u"Rejetées"},
    {SmartFolder::topRated, u"topRated", u"Notées 4 ★ et plus"},
    {SmartFolder::noPreview, u"noPreview", u"Sans aperçu (RAW)"},
}};

} // namespace

QString rawValue(SmartFolder folder)
{
    return QString::fromUtf16(folderCases[size_t(folder)].raw);
}

QString title(SmartFolder folder)
{
    return QString::fromUtf16(folderCases[size_t(folder)].title);
}

std::optional<SmartFolder> smartFolderFromRawValue(QStringView raw)
{
    for (const FolderCase &c : folderCases)
        if (raw == QStringView(c.raw))
            return c.folder;
    return std::nullopt;
}

QList<SmartFolder> allSmartFolders()
{
    QList<SmartFolder> all;
    for (const FolderCase &c : folderCases)
        all.append(c.folder);
    return all;
}

} // namespace ravesk
