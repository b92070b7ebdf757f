// The application: the application object runs the launch sequence and the event loop.
// TONEQUILL_QUIT_AFTER_MS (milliseconds) makes a smoke run quit on its own through the ordinary
// Quit path.
#include "AppMain.h"
#include "ProcessEnd.h"

#include <malloc.h>

int main(int argc, char **argv)
{
    // Opening a long note builds and lets go of buffers of tens of megabytes one after the other
    // (the stamp arrays as read, the text, its layout). The allocator keeps what is freed for the
    // next one instead of handing it back to the system at once: every page a process gets afresh
    // costs a fault, which is most of what a long note's opening spends on memory.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    // Everything is saved and closed when AppMain::main returns: the libraries' teardown is
    // skipped (see ProcessEnd.h).
    endProcess(AppMain::main(argc, argv));
}
