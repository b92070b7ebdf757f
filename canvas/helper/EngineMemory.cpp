// The PDF engine's own allocator hands memory back to the system (madvise MADV_DONTNEED) each time
// one of its blocks falls empty, dozens of times for every page drawn: each call flushes the
// address caches of every processor the helper ran on, and the memory is faulted in and cleared
// again by the system as soon as the engine uses it once more. That took more of the helper's time
// than drawing the page. Here the engine's discards clear the memory in place and keep it: it
// reads as zeros afterwards, as after the system's discard, and the engine's next block reuses it
// at once. The helper's memory stays at its peak (the memory limit counts it either way). Defined
// in the helper program, this madvise takes the engine library's calls in place of the C
// library's; a call from anywhere else, and any other advice, goes to the system as it came.
#include "EngineCalls.h"

#include <cstring>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int madvise(void *address, size_t length, int advice) noexcept
{
    if (advice == MADV_DONTNEED && calledFromEngine(__builtin_return_address(0))) {
        std::memset(address, 0, length);
        return 0;
    }
    return int(::syscall(SYS_madvise, address, length, advice));
}
