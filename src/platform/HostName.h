#pragma once

#include <QString>

namespace ravesk {

// The station's network host name as the operating system reports it. Tests
// fix it with setHostName so that written documents are reproducible.
QString hostName();

// Replaces the reported name for the whole process; an empty name restores
// the system's. Safe to call from any thread.
void setHostName(const QString &name);

} // namespace ravesk
