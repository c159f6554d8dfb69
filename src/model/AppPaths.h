#pragma once

#include <QString>

namespace ravesk {

// The station's support folder, where the library, its backup, the journal
// and the thumbnails live. Resolved anew on every access, from any thread.
namespace AppPaths {

// The folder "Ravesk" in the user's data folder (~/.local/share/Ravesk).
// When only the folder of the application's former name exists, it is moved
// into place first; the folder is created when missing. Failures are not
// reported: the path is returned all the same.
QString support();

// "Vignettes" inside the support folder, created when missing.
QString thumbnails();

} // namespace AppPaths

} // namespace ravesk
