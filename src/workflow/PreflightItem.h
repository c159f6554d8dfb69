#pragma once

#include <QString>
#include <QUuid>

namespace ravesk {

// One line of the checks made before an offload.
struct PreflightItem
{
    // ok: a check passed; info: worth knowing; warning: the offload may go on
    // but an automatic start is held; error: the offload must not start.
    enum class Level { ok, info, warning, error };

    QUuid id = QUuid::createUuid();
    Level level = Level::ok;
    QString text;
};

} // namespace ravesk
