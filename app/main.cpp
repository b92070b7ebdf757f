// The application: the application object runs the launch sequence and the event loop.
// TONEQUILL_QUIT_AFTER_MS (milliseconds) makes a smoke run quit on its own through the ordinary
// Quit path.
#include "AppMain.h"

int main(int argc, char **argv)
{
    return AppMain::main(argc, argv);
}
