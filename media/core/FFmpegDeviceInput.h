#pragma once
#include <memory>

class QIODevice;
struct AVFormatContext;

// libavformat reading one open, readable device (a file, or bytes in memory) as a whole media
// file, and nothing else: every other file or address a demuxer would open (a playlist's items, a
// concatenation list's parts, references to outside media) is refused. Owned by whoever reads the
// file; one thread at a time.
class FFmpegDeviceInput
{
public:
    FFmpegDeviceInput();
    ~FFmpegDeviceInput();
    FFmpegDeviceInput(const FFmpegDeviceInput &) = delete;
    FFmpegDeviceInput &operator=(const FFmpegDeviceInput &) = delete;

    // Opens the device's format; avformat_open_input's result (negative on failure, when the
    // context stays null). The device must outlive this object.
    int open(QIODevice *device);
    // The opened context, or null.
    AVFormatContext *context() const { return m_context; }

private:
    struct IoFreer
    {
        void operator()(void *io) const;
    };
    std::unique_ptr<void, IoFreer> m_io; // an AVIOContext, freed after the context that uses it
    AVFormatContext *m_context = nullptr;
};
