#pragma once

#include <QByteArray>
#include <QIcon>

namespace ravesk::AppIcon {

// The application's icon, kept in the program as base64 text of a PNG image
// (line breaks allowed), so a build run from its folder shows it too.
QByteArray base64Text();

// The icon decoded from that text; a null icon when the text does not give
// an image.
QIcon icon();
QIcon fromBase64(const QByteArray &text);

} // namespace ravesk::AppIcon
