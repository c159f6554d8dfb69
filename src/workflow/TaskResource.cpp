#include "workflow/TaskResource.h"

#include "workflow/PathRules.h"
#include "workflow/VolumeProbe.h"

#include <QFileInfo>

namespace ravesk {

TaskResource TaskResource::on(const QUrl &url, const VolumeProbe &probe)
{
    const std::optional<QString> volume = probe.volumeRoot(url.toLocalFile());
    return disk(PathRules::standardized(volume ? *volume : url.toLocalFile()));
}

QString TaskResource::label() const
{
    if (m_kind == Kind::compute)
        return QStringLiteral("transcodage");
    if (m_path == QLatin1String("/"))
        return QStringLiteral("disque système");
    return QFileInfo(m_path).fileName();
}

} // namespace ravesk
