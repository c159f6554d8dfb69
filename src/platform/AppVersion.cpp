/*
 * Builds both strings from the one RAVESK_VERSION macro, so they cannot disagree.
 */
#include "platform/AppVersion.h"

#include "RaveskVersion.h"

namespace ravesk {

QString appVersion()
{
    return QStringLiteral(RAVESK_VERSION);
}

QString appNameAndVersion()
{
    return QStringLiteral("Ravesk ") + appVersion();
}

} // namespace ravesk
