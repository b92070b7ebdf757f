// A module that leaks once when asked: the leak check's test loads it, calls it and unloads it again,
// as a system library's plugin is loaded and unloaded around its one-time setup.
#include <cstdlib>

namespace {

// Holds the block for a moment, so the compiler keeps the allocation; cleared at once.
void *volatile held = nullptr;

} // namespace

extern "C" __attribute__((visibility("default"), noinline)) void tqLeakInsideTheModule()
{
    held = std::malloc(128);
    held = nullptr;
}
