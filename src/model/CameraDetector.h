#pragma once

#include <QString>

#include <optional>

namespace ravesk {

// Names the camera family of a card from what each family leaves at the top
// level of the card. Stateless, any thread.
namespace CameraDetector {

// "RED", "Sony", "Canon / Pana", "Blackmagic", "ARRI", "Photo / DCIM", or
// none when no rule holds or the folder cannot be listed.
std::optional<QString> detect(const QString &rootPath);

} // namespace CameraDetector

} // namespace ravesk
