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

// The source tree, and the data files the tests read in it
// (tests/support/fixtures).
QString sourceDir();
QString fixturesDir();

// The cache folder of the user who started the tests (XDG_CACHE_HOME, else
// ~/.cache), as it was before prepareEnvironment() replaced it with the
// private home's; where scripts/install-deps keeps tools the tests call.
QString userCacheDir();

// True when the process runs as root (loop mounts and similar tests).
bool isRoot();

} // namespace ravesk::test
