// An audio file other than CAF brought into a note, as its length is read: a WAVE file from its
// chunks, anything else through libavformat reading the file itself and nothing beyond it. A
// length, when there is one, is a finite number of seconds, not below zero.
#include "AudioDurationProbe.h"
#include "FuzzSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::initialise(argc, argv);
    if (!qEnvironmentVariableIsSet("TONEQUILL_FUZZ_LOG"))
        av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A CAF file's first bytes send it to the CAF reader, which has its own harness.
    if (size >= 4 && std::memcmp(data, "caff", 4) == 0)
        return 0;
    const std::optional<double> seconds =
        AudioDurationProbe::durationOfFile(fuzz::writeInput(data, size, QStringLiteral("brought-in.m4a")));
    if (seconds && (!std::isfinite(*seconds) || *seconds < 0))
        std::abort();
    return 0;
}
