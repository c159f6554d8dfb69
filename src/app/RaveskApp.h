#pragma once

namespace ravesk {

// The program: one running instance per user, the object graph before any
// window, the main window, the launch sequence, then the event loop until
// the quit rule lets it end.
class RaveskApp
{
public:
    static int run(int argc, char *argv[]);
};

} // namespace ravesk
