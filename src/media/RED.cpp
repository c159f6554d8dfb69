#include "media/RED.h"

#include "model/MediaSupport.h"

namespace ravesk::RED {

const QSet<QString> &extensions()
{
    return MediaSupport::redExtensions();
}

bool isAvailable()
{
    static const bool available = MediaSupport::redAvailable();
    return available;
}

std::optional<ClipMetadata> metadata(const QString &)
{
    return std::nullopt;
}

std::optional<QString> thumbnail(const QString &, const QUuid &, const QString &)
{
    return std::nullopt;
}

} // namespace ravesk::RED
