// The application: the application object runs the launch sequence and the event loop.
// TONEQUILL_QUIT_AFTER_MS (milliseconds) makes a smoke run quit on its own through the ordinary
// Quit path.
#include "AppMain.h"
#include "ProcessEnd.h"

int main(int argc, char **argv)
{
    // Everything is saved and closed when AppMain::main returns: the libraries' teardown is
    // skipped (see ProcessEnd.h).
    endProcess(AppMain::main(argc, argv));
}
