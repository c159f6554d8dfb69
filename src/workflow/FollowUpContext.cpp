/*
 * Reads the block size preference anew at each call and converts it from text to bytes.
 */
#include "workflow/FollowUpContext.h"

#include "platform/Preferences.h"

namespace ravesk {

qint64 stationBufferBytes()
{
    bool ok = false;
    const int mb = Preferences::shared().value(QStringLiteral("bufferMB")).toString().trimmed().toInt(&ok);
    // Widened to 64 bits before multiplying, since 2048 MiB already exceeds a 32-bit int.
    return qint64(ok && mb >= 1 ? mb : 8) * 1'048'576;
}

} // namespace ravesk
