/*
 * Installs the screens, then runs the application and returns its exit code.
 */
#include "app/RaveskApp.h"
#include "screens/InstallScreens.h"

int main(int argc, char *argv[])
{
    ravesk::installScreens();
    return ravesk::RaveskApp::run(argc, argv);
}
