#pragma once

#include "media/braw/BlackmagicRawInterfaces.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ravesk {

// The Blackmagic RAW SDK, found and loaded once per process. It is never
// linked: "libBlackmagicRawAPI.so" is looked for first in the application's
// own library folders (the copy shipped with the application), then in the
// folders where Blackmagic's Linux installers put it. A library that loads
// but answers to no codec layout this application knows counts as absent.
class BRAWLibrary
{
public:
    static constexpr const char *fileName = "libBlackmagicRawAPI.so";

    // The loaded SDK, or null when it is absent. Runs the search once,
    // thread-safely; the answer never changes afterwards.
    static const BRAWLibrary *shared();

    // The folder the SDK was loaded from: "intégrée à l'application" for the
    // application's own folders, the folder's path otherwise; nothing when
    // absent.
    static std::optional<QString> location();

    // Why the SDK is absent when a library was found but could not be used
    // (French); nothing otherwise.
    static std::optional<QString> problem();

    // The application's own folders: "<executable>/../lib/ravesk", then the
    // executable's folder.
    static QStringList bundledFolders();
    // The folders of Blackmagic's Linux installers, in search order.
    static QStringList installedFolders();

    // Tests point the search elsewhere; only before the first use.
    static void setSearchFolders(const QStringList &bundled, const QStringList &installed);

    braw::IBlackmagicRawFactory *factory = nullptr;
    // True for the 6.x codec and callback layouts, false for the 5.x ones.
    bool layout6 = true;
    braw::VariantInitFn variantInit = nullptr;
    braw::VariantClearFn variantClear = nullptr;
    braw::SafeArrayGetVartypeFn safeArrayGetVartype = nullptr;
    braw::SafeArrayGetBoundFn safeArrayGetLBound = nullptr;
    braw::SafeArrayGetBoundFn safeArrayGetUBound = nullptr;
    braw::SafeArrayAccessDataFn safeArrayAccessData = nullptr;
    braw::SafeArrayUnaccessDataFn safeArrayUnaccessData = nullptr;
};

} // namespace ravesk
