#include "MovieTestFiles.h"

#include "FfmpegHandles.h"
#include "MovieWriter.h"

#include <QFile>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

bool writeTestMovie(const QString &path, QSize size, double seconds, QColor colour, bool sound)
{
    MovieWriter writer;
    MovieWriter::Settings settings;
    settings.width = size.width();
    settings.height = size.height();
    settings.framesPerSecond = 15;
    settings.sound = sound;
    settings.preset = QStringLiteral("ultrafast");
    if (!writer.open(path, settings))
        return false;

    if (!size.isEmpty()) {
        FrameHandle picture(av_frame_alloc());
        picture->format = AV_PIX_FMT_RGB24;
        picture->width = size.width();
        picture->height = size.height();
        if (av_frame_get_buffer(picture.get(), 0) < 0)
            return false;
        for (int y = 0; y < size.height(); ++y) {
            uint8_t *row = picture->data[0] + y * picture->linesize[0];
            for (int x = 0; x < size.width(); ++x) {
                row[3 * x] = uint8_t(colour.red());
                row[3 * x + 1] = uint8_t(colour.green());
                row[3 * x + 2] = uint8_t(colour.blue());
            }
        }
        const int frames = int(std::lround(seconds * 15));
        for (int i = 0; i < frames; ++i)
            if (!writer.writeVideo(picture.get(), i / 15.0))
                return false;
    }

    if (sound) {
        constexpr int rate = 48000;
        constexpr int chunk = 960;
        const int total = int(std::lround(seconds * rate));
        FrameHandle tone(av_frame_alloc());
        for (int done = 0; done < total; done += chunk) {
            av_frame_unref(tone.get());
            tone->format = AV_SAMPLE_FMT_S16;
            tone->sample_rate = rate;
            tone->nb_samples = std::min(chunk, total - done);
            av_channel_layout_default(&tone->ch_layout, 2);
            if (av_frame_get_buffer(tone.get(), 0) < 0)
                return false;
            auto *samples = reinterpret_cast<int16_t *>(tone->data[0]);
            for (int i = 0; i < tone->nb_samples; ++i) {
                const auto v = int16_t(8000 * std::sin(2 * M_PI * 440 * (done + i) / rate));
                samples[2 * i] = samples[2 * i + 1] = v;
            }
            if (!writer.writeAudio(tone.get()))
                return false;
        }
    }
    return writer.finish();
}

MovieInfo probeMovie(const QString &path)
{
    MovieInfo info;
    AVFormatContext *context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return info;
    InputHandle input(context);
    if (avformat_find_stream_info(context, nullptr) < 0)
        return info;
    info.readable = true;
    info.duration = context->duration > 0 ? double(context->duration) / AV_TIME_BASE : 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        const AVCodecParameters *p = stream->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (info.videoStreams++ == 0) {
                info.videoCodec = QString::fromLatin1(avcodec_get_name(p->codec_id));
                info.size = QSize(p->width, p->height);
            }
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (info.audioStreams++ == 0) {
                info.audioCodec = QString::fromLatin1(avcodec_get_name(p->codec_id));
                info.sampleRate = p->sample_rate;
                info.channels = p->ch_layout.nb_channels;
                info.audioBitRate = p->bit_rate;
                if (stream->duration > 0)
                    info.audioDuration = stream->duration * av_q2d(stream->time_base);
            }
        }
    }
    return info;
}

QImage movieFrame(const QString &path, double seconds)
{
    AVFormatContext *context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return {};
    InputHandle input(context);
    if (avformat_find_stream_info(context, nullptr) < 0)
        return {};
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return {};
    AVStream *stream = context->streams[index];
    DecoderHandle decoder = openStreamDecoder(stream);
    PacketHandle packet(av_packet_alloc());
    FrameHandle frame(av_frame_alloc());
    if (!decoder)
        return {};
    const double start =
        context->start_time != AV_NOPTS_VALUE ? double(context->start_time) / AV_TIME_BASE : 0;
    auto take = [&]() -> QImage {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            const double t = frame->best_effort_timestamp * av_q2d(stream->time_base) - start;
            if (t + 1e-3 >= seconds) {
                // The scaler may write past a tightly packed row, so it fills a padded frame first.
                FrameHandle rgb(av_frame_alloc());
                rgb->format = AV_PIX_FMT_RGB24;
                rgb->width = frame->width;
                rgb->height = frame->height;
                if (av_frame_get_buffer(rgb.get(), 64) < 0)
                    return {};
                SwsContext *sws =
                    sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                   frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, rgb->data, rgb->linesize);
                sws_freeContext(sws);
                QImage image(frame->width, frame->height, QImage::Format_RGB888);
                for (int y = 0; y < frame->height; ++y)
                    std::memcpy(image.scanLine(y), rgb->data[0] + y * rgb->linesize[0],
                                size_t(3 * frame->width));
                return image;
            }
            av_frame_unref(frame.get());
        }
        return {};
    };
    while (av_read_frame(context, packet.get()) >= 0) {
        const bool ours = packet->stream_index == index;
        if (ours)
            avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (ours) {
            QImage image = take();
            if (!image.isNull())
                return image;
        }
    }
    avcodec_send_packet(decoder.get(), nullptr);
    return take();
}

bool similarColour(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

double movieSoundLevel(const QString &path, double fromSeconds)
{
    AVFormatContext *context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return -1;
    InputHandle input(context);
    if (avformat_find_stream_info(context, nullptr) < 0)
        return -1;
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return -1;
    const AVStream *stream = context->streams[index];
    DecoderHandle decoder = openStreamDecoder(stream);
    PacketHandle packet(av_packet_alloc());
    FrameHandle frame(av_frame_alloc());
    if (!decoder)
        return -1;
    double sum = 0;
    qint64 count = 0;
    auto take = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            const double t = frame->best_effort_timestamp * av_q2d(stream->time_base);
            if (frame->format == AV_SAMPLE_FMT_FLTP && t >= fromSeconds) {
                for (int c = 0; c < frame->ch_layout.nb_channels; ++c) {
                    const auto *samples = reinterpret_cast<const float *>(frame->extended_data[c]);
                    for (int i = 0; i < frame->nb_samples; ++i)
                        sum += double(samples[i]) * samples[i];
                    count += frame->nb_samples;
                }
            }
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(context, packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            take();
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    return count > 0 ? std::sqrt(sum / double(count)) : 0;
}

namespace {

// Decodes the movie's first stream of `type` and hands each frame with its time (seconds of the
// movie) to `take` until it answers false. False when the movie or stream cannot be read.
bool eachFrame(const QString &path, AVMediaType type,
               const std::function<bool(const AVFrame *, double)> &take)
{
    AVFormatContext *context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return false;
    InputHandle input(context);
    if (avformat_find_stream_info(context, nullptr) < 0)
        return false;
    const int index = av_find_best_stream(context, type, -1, -1, nullptr, 0);
    if (index < 0)
        return false;
    const AVStream *stream = context->streams[index];
    DecoderHandle decoder = openStreamDecoder(stream);
    PacketHandle packet(av_packet_alloc());
    FrameHandle frame(av_frame_alloc());
    if (!decoder)
        return false;
    bool more = true;
    auto drain = [&] {
        while (more && avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            more = take(frame.get(), frame->best_effort_timestamp * av_q2d(stream->time_base));
            av_frame_unref(frame.get());
        }
    };
    while (more && av_read_frame(context, packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return true;
}

} // namespace

double moviePictureTurns(const QString &path, QColor colour)
{
    double found = -1;
    eachFrame(path, AVMEDIA_TYPE_VIDEO, [&](const AVFrame *frame, double t) {
        // The centre pixel, converted alone.
        FrameHandle rgb(av_frame_alloc());
        rgb->format = AV_PIX_FMT_RGB24;
        rgb->width = frame->width;
        rgb->height = frame->height;
        if (av_frame_get_buffer(rgb.get(), 64) < 0)
            return false;
        SwsContext *sws =
            sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                           frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, rgb->data, rgb->linesize);
        sws_freeContext(sws);
        const uint8_t *pixel = rgb->data[0] + (frame->height / 2) * rgb->linesize[0] + 3 * (frame->width / 2);
        if (!similarColour(QColor(pixel[0], pixel[1], pixel[2]), colour))
            return true;
        found = t;
        return false;
    });
    return found;
}

double movieSoundRises(const QString &path, double level, double fromSeconds)
{
    double found = -1;
    double sum = 0;
    int count = 0;
    double windowStart = -1;
    eachFrame(path, AVMEDIA_TYPE_AUDIO, [&](const AVFrame *frame, double t) {
        if (frame->format != AV_SAMPLE_FMT_FLTP || frame->sample_rate <= 0)
            return true;
        const int window = frame->sample_rate / 100;
        const auto *left = reinterpret_cast<const float *>(frame->extended_data[0]);
        for (int i = 0; i < frame->nb_samples; ++i) {
            const double at = t + double(i) / frame->sample_rate;
            if (at < fromSeconds)
                continue;
            if (count == 0)
                windowStart = at;
            sum += double(left[i]) * left[i];
            if (++count < window)
                continue;
            if (std::sqrt(sum / count) > level) {
                found = windowStart;
                return false;
            }
            sum = 0;
            count = 0;
        }
        return true;
    });
    return found;
}
