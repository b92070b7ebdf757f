// The video probe: libavformat reading a take's streams and length from memory, as from a file,
// with every other file or address a demuxer would open refused.
#include "FuzzSupport.h"
#include "VideoProbe.h"

#include <QBuffer>
#include <cmath>
#include <cstdlib>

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
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        std::abort();
    const std::optional<VideoProbe::Info> info = VideoProbe::probeDevice(&buffer, QStringLiteral("input"));
    if (info && (!(info->hasVideo || info->hasAudio) || std::isnan(info->duration)))
        std::abort();
    return 0;
}
