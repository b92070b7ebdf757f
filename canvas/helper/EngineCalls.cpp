#include "EngineCalls.h"

#include <QPdfDocument>

#include <dlfcn.h>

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

} // namespace

bool calledFromEngine(const void *returnAddress)
{
    Dl_info info{};
    return engineBase() && ::dladdr(returnAddress, &info) != 0 && info.dli_fbase == engineBase();
}
