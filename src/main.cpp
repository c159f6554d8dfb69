#include "app/RaveskApp.h"

int main(int argc, char *argv[])
{
    return ravesk::RaveskApp::run(argc, argv);
}
