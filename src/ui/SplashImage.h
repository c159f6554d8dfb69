#pragma once

#include <QByteArray>

namespace ravesk::SplashImage {

// The splash window's photograph, kept in the program as base64 text of a
// JPEG image (with line feeds).
QByteArray encoded();

} // namespace ravesk::SplashImage
