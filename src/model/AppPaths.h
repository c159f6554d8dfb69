#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace ravesk {

// The station's support folder, where the library, its backup, the journal
// and the thumbnails live. Resolved anew on every access, from any thread.
//
// A folder is made ready (moved from the former name, created) at start,
// before the window is shown (RaveskApp::start, the library's reading), or
// else the first time its path is asked in the process; later asks touch no
// disk, so the window never waits on one. Whoever writes into the folder
// later (the library's save, the journal, the thumbnails) makes it again
// where it went missing, on its own thread.
namespace AppPaths {

// The folder "Ravesk" in the user's data folder (~/.local/share/Ravesk),
// made ready by prepareSupport() the first time it is asked.
QString support();

// Makes the support folder ready now, whether or not it was before: when
// only the folder of the application's former name exists, it is moved into
// place first; the folder is created when missing. Failures are not
// reported: the path is returned all the same.
QString prepareSupport();

// The same, for at most `timeoutMs`: the folder may lie on a disk that does
// not answer (a home on a network share whose server is gone, a FUSE daemon
// stopped), whose first touch holds the thread for good. The folder is made
// ready on a thread of its own; none when it has not answered by then. While
// that attempt has not come back, asking again answers none at once, and
// support() and thumbnails() give their paths without touching the disk.
std::optional<QString> prepareSupportWithin(int timeoutMs);

// Whether the support folder answers a look at it within `timeoutMs`
// (asked on a thread of its own, never waited for longer).
bool supportAnswersWithin(int timeoutMs);

// Runs `work` (a touch of the support folder's disk) on a thread of its own
// and waits for it at most `timeoutMs`: true when it ended by then. A thread
// held by the disk is left to end when the disk answers, holding only what
// `work` holds.
bool doneWithin(int timeoutMs, std::function<void()> work);

// "Vignettes" inside the support folder, created when missing (the first
// time it is asked).
QString thumbnails();
// The same path, never created: for whoever only removes from it.
QString thumbnailsFolder();

} // namespace AppPaths

} // namespace ravesk
