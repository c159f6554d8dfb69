#include "platform/SessionBus.h"

#include <QDBusConnection>

namespace ravesk::SessionBus {

void connectEarly()
{
    // The shared connection the toolkit uses later too: made once, here.
    QDBusConnection::sessionBus().isConnected();
}

} // namespace ravesk::SessionBus
