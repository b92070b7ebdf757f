#pragma once
// Shared set-up of the fuzz harnesses: one offscreen application object, private per-user folders,
// no log output, and a scratch folder for readers that take their input as a file. Single thread.
#include <QString>
#include <cstddef>
#include <cstdint>

namespace fuzz {

// The longest a harness waits for something of its own that must happen (its own server's answer),
// as the tests wait for what must happen: 60 s, ended as soon as it happens. tools/fuzz.sh lets an
// input run longer than this before it takes it for a hang.
constexpr int kMustHappenMs = 60000;

// Called from LLVMFuzzerInitialize; safe to call again.
void initialise(int *argc, char ***argv);
// A private folder that lives as long as the process.
QString scratch();
// The per-user data folder (XDG_DATA_HOME) the harness set up.
QString dataHome();
// Writes the input to scratch()/name and answers the path.
QString writeInput(const uint8_t *data, size_t size, const QString &name);

} // namespace fuzz

// Every harness defines LLVMFuzzerInitialize through this, so each one sets up the same way.
#define TQ_FUZZ_INITIALISE                                                                         \
    extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)                                   \
    {                                                                                              \
        fuzz::initialise(argc, argv);                                                              \
        return 0;                                                                                  \
    }
