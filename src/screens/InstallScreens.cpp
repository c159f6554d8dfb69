#include "screens/InstallScreens.h"

#include "app/ScreenHosts.h"
#include "screens/offload/OffloadSheet.h"

namespace ravesk {

void installScreens()
{
    // Each screen adds its place or sheet here as it joins the application.
    ScreenHosts::installSheet(Sheet::offload, &OffloadSheet::make);
}

} // namespace ravesk
