#pragma once

#include <QSet>
#include <QString>

// What the records need to know of the media pipeline to tell whether a clip
// can be played, without depending on it. The media layer installs the
// Blackmagic RAW availability once it has probed the SDK.

namespace ravesk::MediaSupport {

// Lower-case extensions the system media reader plays.
const QSet<QString> &avReadable();

// Lower-case extensions of RED camera files.
const QSet<QString> &redExtensions();

// Whether the Blackmagic RAW SDK could be loaded; false until the media layer
// says otherwise.
bool brawAvailable();
void setBrawAvailable(bool available);

// This build has no RED SDK: always false.
bool redAvailable();

} // namespace ravesk::MediaSupport
