#include "LazyLibrary.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <dlfcn.h>

namespace {

[[noreturn]] void failLoading(const char *what, const char *soname, const char *name)
{
    const char *reason = dlerror();
    std::fprintf(stderr, "tonequill: cannot %s %s%s%s: %s\n", what, name ? name : "", name ? " in " : "",
                 soname, reason ? reason : "unknown error");
    std::abort();
}

} // namespace

void *tq_lazy_resolve(LazyLibrary *library, std::uint32_t index)
{
    // One lock for every library: a first call is rare and short, and opening a library under
    // one lock keeps two threads from racing to fill the same handle.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    if (index >= library->count)
        std::abort();
    // RTLD_LOCAL: our stand-ins look every function up in its own library's handle, so nothing
    // needs the library's names in the global scope, where they could take over from another
    // copy a plugin brought. RTLD_NOW: a missing dependency shows up here, with its name, rather
    // than as a later crash inside the library.
    if (!library->handle) {
        dlerror();
        library->handle = dlopen(library->soname, RTLD_NOW | RTLD_LOCAL);
        if (!library->handle)
            failLoading("load", library->soname, nullptr);
    }
    const char *name = library->names + library->nameOffsets[index];
    dlerror();
    void *function = dlsym(library->handle, name);
    if (!function)
        failLoading("find", library->soname, name);
    // Other threads read the slot without the lock (the stand-in's indirect jump).
    std::atomic_ref<void *>(library->table[index]).store(function, std::memory_order_release);
    return function;
}
