#pragma once

namespace ravesk {

// The desktop session's message bus, connected to once at start, before
// anything large is in memory.
//
// Where no session bus address is set (a display with no session around it,
// an X server started bare), the D-Bus library starts a bus itself and forks
// the process to do so; the interface toolkit asks for that bus once the
// window is up. After a fork every page the process holds is
// copy-on-write, and the first write to each page afterwards faults: the end
// of the application, freeing a library of a million clips, took seconds
// longer for it. Forked while the process is small, it costs nothing later.
namespace SessionBus {

// Connects now (nothing when the bus is already connected or cannot be).
void connectEarly();

} // namespace SessionBus
} // namespace ravesk
