#pragma once

// The PDF engine library's calls, told apart from every other caller by where they return to: the
// helper takes a few of the engine's calls to the system and to the image library in place of
// those libraries (EngineMemory.cpp, EngineCanvas.cpp) and passes every other call on as it came.
// True when `returnAddress` lies in the engine library; false when the system cannot tell.
bool calledFromEngine(const void *returnAddress);
