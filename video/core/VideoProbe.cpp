#include "VideoProbe.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include "VideoLog.h"

#include <algorithm>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr int kBufferBytes = 64 * 1024;

int readPacket(void *opaque, uint8_t *buffer, int size)
{
    auto *device = static_cast<QIODevice *>(opaque);
    const qint64 read = device->read(reinterpret_cast<char *>(buffer), size);
    if (read < 0)
        return AVERROR(EIO);
    return read == 0 ? AVERROR_EOF : int(read);
}

int64_t seekDevice(void *opaque, int64_t offset, int whence)
{
    auto *device = static_cast<QIODevice *>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return device->isSequential() ? -1 : device->size();
    if (device->isSequential())
        return -1;
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = device->pos();
    else if (whence == SEEK_END)
        base = device->size();
    else if (whence != SEEK_SET)
        return -1;
    // A demuxer may ask for any offset the file names; one that overflows names no place.
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || !device->seek(target))
        return -1;
    return target;
}

// Every file or address a demuxer would open besides the take itself is refused.
int refuseOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

struct IoFreer
{
    void operator()(AVIOContext *io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

} // namespace

std::optional<VideoProbe::Info> VideoProbe::probe(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        qCWarning(lcVideo) << "movie to probe is missing" << path;
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcVideo) << "movie could not be opened" << path << file.errorString();
        return std::nullopt;
    }
    return probeDevice(&file, path);
}

std::optional<VideoProbe::Info> VideoProbe::probeDevice(QIODevice *device, const QString &name)
{
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferBytes));
    AVIOContext *io =
        buffer ? avio_alloc_context(buffer, kBufferBytes, 0, device, readPacket, nullptr, seekDevice)
               : nullptr;
    if (!io) {
        av_free(buffer);
        qCWarning(lcVideo) << "no memory to probe movie" << name;
        return std::nullopt;
    }
    // Freed after the format context, which uses it to the end.
    const std::unique_ptr<AVIOContext, IoFreer> ioOwner(io);
    AVFormatContext *context = avformat_alloc_context();
    if (!context) {
        qCWarning(lcVideo) << "no memory to probe movie" << name;
        return std::nullopt;
    }
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->io_open = refuseOpen;
    // Demuxers that open their parts on their own (a concatenation list) are held to no protocol.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    int status = avformat_open_input(&context, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (status < 0) {
        qCWarning(lcVideo) << "movie could not be opened" << name << status;
        return std::nullopt;
    }
    status = avformat_find_stream_info(context, nullptr);
    if (status < 0) {
        qCWarning(lcVideo) << "movie streams could not be read" << name << status;
        avformat_close_input(&context);
        return std::nullopt;
    }
    Info info;
    double longestStream = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        const AVCodecParameters *codec = stream->codecpar;
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            info.hasVideo = true;
            if (info.videoSize.isEmpty())
                info.videoSize = QSize(codec->width, codec->height);
        } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
            info.hasAudio = true;
        }
        if (stream->duration > 0 && stream->time_base.den > 0)
            longestStream = std::max(longestStream, double(stream->duration) * av_q2d(stream->time_base));
    }
    if (context->duration > 0)
        info.duration = double(context->duration) / AV_TIME_BASE;
    else
        info.duration = longestStream;
    avformat_close_input(&context);
    if (!info.hasVideo && !info.hasAudio) {
        qCWarning(lcVideo) << "movie has no picture or sound" << name;
        return std::nullopt;
    }
    return info;
}
