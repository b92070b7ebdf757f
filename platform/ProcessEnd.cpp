#include "ProcessEnd.h"

#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TQ_LEAK_CHECK 1
#endif
#endif
#if !defined(TQ_LEAK_CHECK) && defined(__SANITIZE_ADDRESS__)
#define TQ_LEAK_CHECK 1
#endif
#ifdef TQ_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

void endProcess(int status)
{
    std::fflush(nullptr);
#ifdef TQ_LEAK_CHECK
    // Ends the process with the leak checker's own status when it finds a leak.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}
