#pragma once

#include <cstdint>

// The record tools/lazy-stubs.py writes for each library it stands in for (the layout is the
// assembly's: keep the two in step). Filled at build time except for the handle, which only
// tq_lazy_resolve touches, under its lock.
struct LazyLibrary
{
    const char *soname;
    const char *names;                // every function name, each ending in a zero byte
    const std::uint32_t *nameOffsets; // index -> offset of its name in names
    void **table;                     // index -> where the function's stand-in jumps
    std::uint64_t count;
    void *handle; // dlopen() handle, null until the first call
};

// Called by tq_lazy_trampoline on the first call of function `index` of `library` (any thread):
// opens the library once, looks the function up, stores it in its slot so later calls go straight
// there, and returns it. A library or function that cannot be found ends the program with a
// message on stderr: the program's package depends on these libraries.
extern "C" __attribute__((visibility("hidden"))) void *tq_lazy_resolve(LazyLibrary *library,
                                                                       std::uint32_t index);
