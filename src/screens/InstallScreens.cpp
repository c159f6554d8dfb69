#include "screens/InstallScreens.h"

#include "app/ScreenHosts.h"

namespace ravesk {

void installScreens()
{
    // Each screen adds its place or sheet here as it joins the application.
}

} // namespace ravesk
