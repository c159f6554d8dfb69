#pragma once

#include <QString>

namespace ravesk::test {

// Gives every test process a private, empty home: HOME and the XDG folders
// point into a temporary folder that is removed when the process ends, so no
// test ever reads or writes the user's files or settings. Also forces the
// French locale and a fixed time zone. Must run before the application object
// is created (the TestMain macros do it).
void prepareEnvironment();

// The temporary home of this test process.
QString homeDir();

// Folders of the source tree and of the shared material beside it.
QString sourceDir();
QString sharedDir();

// True when the process runs as root (loop mounts and similar tests).
bool isRoot();

} // namespace ravesk::test
