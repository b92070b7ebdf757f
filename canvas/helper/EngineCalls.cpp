#include "EngineCalls.h"

#include <QPdfDocument>

#include <link.h>

#include <algorithm>
#include <cstdint>

namespace {

// The addresses the engine library is loaded at, [begin, end); empty when the system cannot tell.
struct Range
{
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// Asked once, then compared with each call's return address: the engine calls dozens of times a
// page, and looking the address up in the loader's tables each time cost more than the call.
const Range &engineRange()
{
    static const Range range = [] {
        struct Search
        {
            std::uintptr_t inside;
            Range found;
        } search{reinterpret_cast<std::uintptr_t>(&QPdfDocument::staticMetaObject), {}};
        ::dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *data) {
                auto *s = static_cast<Search *>(data);
                Range object{UINTPTR_MAX, 0};
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr) &segment = info->dlpi_phdr[i];
                    if (segment.p_type != PT_LOAD)
                        continue;
                    const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
                    object.begin = std::min(object.begin, begin);
                    object.end = std::max(object.end, std::uintptr_t(begin + segment.p_memsz));
                }
                if (s->inside < object.begin || s->inside >= object.end)
                    return 0;
                s->found = object;
                return 1;
            },
            &search);
        return search.found;
    }();
    return range;
}

} // namespace

bool calledFromEngine(const void *returnAddress)
{
    const Range &engine = engineRange();
    const auto address = reinterpret_cast<std::uintptr_t>(returnAddress);
    return address >= engine.begin && address < engine.end;
}
