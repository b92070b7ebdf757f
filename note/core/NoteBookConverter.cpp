/*
 * Holds one process-wide converter pointer; registering again replaces it, and null clears it.
 */
#include "NoteBookConverter.h"

namespace {
NoteBookConverter *g_shared = nullptr;
} // namespace

void NoteBookConverter::setShared(NoteBookConverter *converter)
{
    g_shared = converter;
}

NoteBookConverter *NoteBookConverter::shared()
{
    return g_shared;
}
