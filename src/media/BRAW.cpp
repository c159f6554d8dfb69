#include "media/BRAW.h"

#include "model/MediaSupport.h"

namespace ravesk::BRAW {

namespace {

bool probeSDK()
{
    // No bridge to the SDK in this build yet: it is missing.
    return false;
}

} // namespace

bool isAvailable()
{
    static const bool available = [] {
        const bool loaded = probeSDK();
        MediaSupport::setBrawAvailable(loaded);
        return loaded;
    }();
    return available;
}

std::optional<ClipMetadata> metadata(const QString &)
{
    if (!isAvailable())
        return std::nullopt;
    return std::nullopt;
}

std::optional<QString> thumbnail(const QString &, const QUuid &, const QString &)
{
    if (!isAvailable())
        return std::nullopt;
    return std::nullopt;
}

} // namespace ravesk::BRAW
