// The PDF engine's own allocator hands memory back to the system (madvise MADV_DONTNEED) each time
// one of its blocks falls empty, dozens of times for every page drawn: each call flushes the
// address caches of every processor the helper ran on, and the memory is faulted in and cleared
// again by the system as soon as the engine uses it once more. That took more of the helper's time
// than drawing the page. Here the engine's discards clear the memory in place and keep it: it
// reads as zeros afterwards, as after the system's discard, and the engine's next block reuses it
// at once. The helper's memory stays at its peak (the memory limit counts it either way). Defined
// in the helper program, this madvise takes the engine library's calls in place of the C
// library's; a call from anywhere else, and any other advice, goes to the system as it came.
#include <QPdfDocument>

#include <cstring>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Where the engine library is loaded; null when the system cannot tell.
const void *engineBase()
{
    static const void *const base = [] {
        Dl_info info{};
        return ::dladdr(static_cast<const void *>(&QPdfDocument::staticMetaObject), &info) != 0
                   ? static_cast<const void *>(info.dli_fbase)
                   : nullptr;
    }();
    return base;
}

bool calledFromEngine(const void *returnAddress)
{
    Dl_info info{};
    return engineBase() && ::dladdr(returnAddress, &info) != 0 && info.dli_fbase == engineBase();
}

} // namespace

extern "C" int madvise(void *address, size_t length, int advice) noexcept
{
    if (advice == MADV_DONTNEED && calledFromEngine(__builtin_return_address(0))) {
        std::memset(address, 0, length);
        return 0;
    }
    return int(::syscall(SYS_madvise, address, length, advice));
}
