#pragma once

namespace ravesk::DirectIo {

// Makes DirectReader and DirectWriter behave as on a file system that
// refuses O_DIRECT, so that tests can prove the buffered fallback on any
// disk. Process-wide; never set outside tests.
void refuseForTesting(bool refuse);
bool refusedForTesting();

} // namespace ravesk::DirectIo
