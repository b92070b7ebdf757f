#include "FFmpegDeviceInput.h"

#include <QIODevice>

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

int refuseOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

} // namespace

void FFmpegDeviceInput::IoFreer::operator()(void *opaque) const
{
    auto *io = static_cast<AVIOContext *>(opaque);
    av_freep(&io->buffer);
    avio_context_free(&io);
}

FFmpegDeviceInput::FFmpegDeviceInput() = default;

FFmpegDeviceInput::~FFmpegDeviceInput()
{
    if (m_context)
        avformat_close_input(&m_context);
}

int FFmpegDeviceInput::open(QIODevice *device)
{
    if (m_context || m_io)
        return AVERROR(EINVAL);
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferBytes));
    AVIOContext *io =
        buffer ? avio_alloc_context(buffer, kBufferBytes, 0, device, readPacket, nullptr, seekDevice)
               : nullptr;
    if (!io) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    m_io.reset(io);
    AVFormatContext *context = avformat_alloc_context();
    if (!context)
        return AVERROR(ENOMEM);
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->io_open = refuseOpen;
    // Demuxers that open their parts on their own (a concatenation list) are held to no protocol.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int status = avformat_open_input(&context, nullptr, nullptr, &options);
    av_dict_free(&options);
    // A failed open has freed the context.
    m_context = status < 0 ? nullptr : context;
    return status;
}
