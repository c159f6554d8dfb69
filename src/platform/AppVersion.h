#pragma once

#include <QString>

namespace ravesk {

// The application's version ("1.15.2"), the project version the build was
// configured with: the splash, the about text, the reports and the ASC MHL
// creator info all read it here.
QString appVersion();

// "Ravesk 1.15.2": how the application names itself in the files it writes.
QString appNameAndVersion();

} // namespace ravesk
