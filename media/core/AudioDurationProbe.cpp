#include "AudioDurationProbe.h"

#include "CAFReader.h"
#include "FFmpegDeviceInput.h"
#include "MediaLog.h"

#include <QFile>
#include <QtEndian>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>

std::optional<double> AudioDurationProbe::durationOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcMedia) << "duration probe cannot open" << path << file.errorString();
        return std::nullopt;
    }
    const QByteArray head = file.read(12);
    file.close();
    if (head.startsWith("caff")) {
        CAFReader reader;
        if (reader.open(path))
            return reader.durationSeconds();
        // CAF of a compressed format with a packet table (AAC, ...): only its length is needed.
        return reader.formatRefusal() == CAFReader::FormatRefusal::ForeignFormat ? otherDuration(path)
                                                                                 : std::nullopt;
    }
    if (head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE") {
        if (auto d = waveDuration(path))
            return d;
    }
    return otherDuration(path);
}

std::optional<double> AudioDurationProbe::waveDuration(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    qint64 pos = 12;
    uint32_t byteRate = 0;
    uint16_t formatTag = 0;
    while (pos + 8 <= size) {
        file.seek(pos);
        char h[8];
        if (file.read(h, 8) != 8)
            return std::nullopt;
        const uint32_t len = qFromLittleEndian<quint32>(h + 4);
        if (std::memcmp(h, "fmt ", 4) == 0 && len >= 16) {
            char f[16];
            if (file.read(f, 16) != 16)
                return std::nullopt;
            formatTag = qFromLittleEndian<quint16>(f);
            byteRate = qFromLittleEndian<quint32>(f + 8);
        } else if (std::memcmp(h, "data", 4) == 0) {
            // Plain PCM only; compressed WAVE goes through the general reader.
            if (formatTag != 1 || byteRate == 0)
                return std::nullopt;
            const qint64 bytes = std::min<qint64>(len, size - (pos + 8));
            return double(bytes) / byteRate;
        }
        pos += 8 + qint64(len) + (len & 1);
    }
    return std::nullopt;
}

std::optional<double> AudioDurationProbe::otherDuration(const QString &path)
{
    // Read from the file itself: a playlist or a list of parts gets nothing beyond it.
    QFile file(path);
    FFmpegDeviceInput input;
    if (!file.open(QIODevice::ReadOnly) || input.open(&file) < 0) {
        qCWarning(lcMedia) << "duration probe cannot read" << path;
        return std::nullopt;
    }
    AVFormatContext *context = input.context();
    std::optional<double> result;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        if (context->duration != AV_NOPTS_VALUE && context->duration >= 0) {
            result = double(context->duration) / AV_TIME_BASE;
        } else {
            for (unsigned i = 0; i < context->nb_streams; ++i) {
                const AVStream *stream = context->streams[i];
                if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && stream->duration != AV_NOPTS_VALUE)
                    result = double(stream->duration) * av_q2d(stream->time_base);
            }
        }
    }
    if (!result)
        qCWarning(lcMedia) << "duration probe found no duration in" << path;
    return result;
}
