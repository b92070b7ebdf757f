// Saved state: the entries read back at launch, each one checked.
#include "FuzzSupport.h"
#include "SessionState.h"

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeInput(data, size, "SavedState.xml");
    (void)SessionState(path).read();
    return 0;
}
