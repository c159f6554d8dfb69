#pragma once

namespace ravesk {

// Registers every screen of the application with the shell's places and
// sheets. Called once, before the main window is built: by the program's
// entry point, and by tests that want the whole application.
void installScreens();

} // namespace ravesk
