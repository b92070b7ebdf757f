/*
 * Encodes pictures and sound into one QuickTime movie with FFmpeg: H.264 for the picture, stereo
 * AAC for the sound, either of them optional. Pictures are scaled into one reused frame and go
 * straight to their encoder. Sound passes through a resampler and a FIFO first, which cuts it into
 * the encoder's frame size. Both paths end in the same packet step, where a mutex guards the
 * shared muxer. A movie is opened, fed, then finished; closing without finishing leaves the file
 * without its trailer. Timestamps and sample counts start afresh with each movie.
 */
#include "MovieWriter.h"

#include "VideoLog.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// Picture timestamps are kept at a fine grain so that takes of any frame rate join without rounding.
constexpr AVRational kVideoTimeBase{1, 90000};
// Samples per channel in one AAC frame. Sound is encoded and silence is added in blocks of this
// size, and the FIFO starts with room for eight of them.
constexpr int kAacFrameSize = 1024;

} // namespace

// The log level is one setting for the whole process, so it is set once, however many writers are
// made.
MovieWriter::MovieWriter()
{
    // The libraries' progress chatter goes to stderr at their default level; only errors are kept.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
}

// A movie still open here is dropped as in abort: its encoders are not flushed and no trailer is
// written.
MovieWriter::~MovieWriter()
{
    close();
}

QString MovieWriter::errorString(int averror)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return QString::fromUtf8(text);
}

// Builds the encoders first and creates the file only once they are open, so a missing or refused
// encoder leaves a file already at that path untouched. On failure errorText gets the reason and
// the writer is back in its closed state.
bool MovieWriter::open(const QString &path, const Settings &settings, QString *errorText)
{
    auto fail = [&](const QString &what, int averror) {
        const QString reason = averror ? what + QStringLiteral(": ") + errorString(averror) : what;
        qCWarning(lcVideo) << "cannot write movie" << path << reason;
        if (errorText)
            *errorText = reason;
        // The steps below may fail with streams, encoders or frames half made; closing here
        // releases whatever exists, so the callers of fail need no cleanup of their own.
        close();
        return false;
    };

    // Opening again drops a movie that was not finished and resets the timestamps and sample
    // counts.
    close();
    // Named through the file protocol, so that no part of the name can pick another protocol.
    const QByteArray file = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    int ret = avformat_alloc_output_context2(&m_format, nullptr, "mov", file.constData());
    if (ret < 0 || !m_format)
        return fail(QStringLiteral("no QuickTime muxer"), ret);

    // 4:2:0 chroma has half the width and height of the luma, so odd sizes are rounded down: 1281
    // × 721 becomes 1280 × 720. A size that ends up 0 gives a movie without picture.
    m_width = settings.width & ~1;
    m_height = settings.height & ~1;
    if (m_width > 0 && m_height > 0) {
        const AVCodec *h264 = avcodec_find_encoder_by_name("libx264");
        if (!h264)
            h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!h264)
            return fail(QStringLiteral("no H.264 encoder"), 0);
        m_videoStream = avformat_new_stream(m_format, nullptr);
        m_video = avcodec_alloc_context3(h264);
        if (!m_videoStream || !m_video)
            return fail(QStringLiteral("out of memory"), AVERROR(ENOMEM));
        const int fps = std::clamp(settings.framesPerSecond, 1, 240);
        m_video->width = m_width;
        m_video->height = m_height;
        m_video->pix_fmt = AV_PIX_FMT_YUV420P;
        // At 90000 ticks a second a frame lasts 3000 ticks at 30 fps and 3750 at 24 fps, both
        // whole numbers. The frame rate below is only what the encoder is told; the real timing
        // comes from each picture's timestamp.
        m_video->time_base = kVideoTimeBase;
        m_video->framerate = AVRational{fps, 1};
        m_video->sample_aspect_ratio = AVRational{1, 1};
        if (settings.keyframeInterval > 0)
            m_video->gop_size = settings.keyframeInterval;
        // Must be set before the encoder opens: the muxer wants the codec's headers once in the
        // file's header, not repeated in the packets.
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            m_video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary *options = nullptr;
        av_dict_set(&options, "preset", settings.preset.toUtf8().constData(), 0);
        av_dict_set_int(&options, "crf", settings.constantRateFactor, 0);
        if (settings.lowDelay)
            av_dict_set(&options, "tune", "zerolatency", 0);
        // A picture asked to be a keyframe starts afresh, so a fragment can begin with it.
        av_dict_set(&options, "forced-idr", "1", 0);
        // Options the encoder does not know stay in the dictionary rather than failing the call,
        // so an H.264 encoder other than libx264 can still open; the dictionary is freed either
        // way.
        ret = avcodec_open2(m_video, h264, &options);
        av_dict_free(&options);
        if (ret < 0)
            return fail(QStringLiteral("cannot open the H.264 encoder"), ret);
        // Copied after opening, because only then does the encoder's context hold the codec
        // headers that the movie header needs.
        avcodec_parameters_from_context(m_videoStream->codecpar, m_video);
        m_videoStream->time_base = m_video->time_base;
        m_videoStream->avg_frame_rate = m_video->framerate;

        m_picture = av_frame_alloc();
        if (!m_picture)
            return fail(QStringLiteral("out of memory"), AVERROR(ENOMEM));
        m_picture->format = AV_PIX_FMT_YUV420P;
        m_picture->width = m_width;
        m_picture->height = m_height;
        if ((ret = av_frame_get_buffer(m_picture, 0)) < 0)
            return fail(QStringLiteral("out of memory"), ret);
    }

    if (settings.sound) {
        const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac)
            return fail(QStringLiteral("no AAC encoder"), 0);
        m_audioStream = avformat_new_stream(m_format, nullptr);
        m_audio = avcodec_alloc_context3(aac);
        if (!m_audioStream || !m_audio)
            return fail(QStringLiteral("out of memory"), AVERROR(ENOMEM));
        m_audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_audio->sample_rate = kSampleRate;
        m_audio->bit_rate = kBitRate;
        av_channel_layout_default(&m_audio->ch_layout, 2);
        // One tick is one sample, so a sound frame's timestamp is simply the number of samples
        // sent before it.
        m_audio->time_base = AVRational{1, kSampleRate};
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            m_audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((ret = avcodec_open2(m_audio, aac, nullptr)) < 0)
            return fail(QStringLiteral("cannot open the AAC encoder"), ret);
        avcodec_parameters_from_context(m_audioStream->codecpar, m_audio);
        m_audioStream->time_base = m_audio->time_base;
        m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, kAacFrameSize * 8);
        if (!m_fifo)
            return fail(QStringLiteral("out of memory"), AVERROR(ENOMEM));
    }

    if (!m_video && !m_audio)
        return fail(QStringLiteral("a movie needs picture or sound"), 0);

    if ((ret = avio_open(&m_format->pb, file.constData(), AVIO_FLAG_WRITE)) < 0)
        return fail(QStringLiteral("cannot create the file"), ret);
    AVDictionary *muxOptions = nullptr;
    if (settings.fragmented) {
        // The index at the start holds no samples, and each keyframe begins a new fragment with
        // its own, so what has been written stays readable while the movie grows.
        av_dict_set(&muxOptions, "movflags", "frag_keyframe+empty_moov", 0);
        // Each fragment goes to the file at once rather than waiting in the output buffer.
        m_format->flush_packets = 1;
    } else if (settings.fastStart)
        av_dict_set(&muxOptions, "movflags", "faststart", 0);
    // The muxer may replace the streams' time bases here, which is why encode rescales each packet
    // instead of assuming the encoder's own.
    ret = avformat_write_header(m_format, &muxOptions);
    av_dict_free(&muxOptions);
    if (ret < 0)
        return fail(QStringLiteral("cannot write the movie header"), ret);
    m_headerWritten = true;
    return true;
}

// Sends one frame and writes every packet the encoder has ready, which may be none or several
// since encoders hold frames back. A null frame flushes: the encoder then gives up all it still
// holds.
bool MovieWriter::encode(AVCodecContext *codec, AVStream *stream, const AVFrame *frame)
{
    int ret = avcodec_send_frame(codec, frame);
    if (ret < 0 && ret != AVERROR_EOF) {
        qCWarning(lcVideo) << "encoding failed" << errorString(ret);
        return false;
    }
    AVPacket *packet = av_packet_alloc();
    if (!packet)
        return false;
    bool ok = true;
    while ((ret = avcodec_receive_packet(codec, packet)) >= 0) {
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // Held only around the muxer call, so picture and sound do not enter the muxer together.
        // The encoders, the FIFO and the resampler are not covered by it.
        std::lock_guard lock(m_muxMutex);
        // Takes over the packet's data and leaves the packet blank, so the same one serves the
        // next round. The muxer orders the packets of the two streams by time.
        ret = av_interleaved_write_frame(m_format, packet);
        if (ret < 0) {
            qCWarning(lcVideo) << "writing the movie failed" << errorString(ret);
            ok = false;
            break;
        }
    }
    // EAGAIN means the encoder wants more input and EOF that it is fully flushed; both are normal
    // ends of the loop.
    if (ok && ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
        qCWarning(lcVideo) << "encoding failed" << errorString(ret);
        ok = false;
    }
    av_packet_free(&packet);
    return ok;
}

// Scales the picture into m_picture and encodes it at the given time; the caller keeps the frame.
// An empty frame is skipped as a success, while a movie without picture returns false.
bool MovieWriter::writeVideo(const AVFrame *frame, double seconds, bool keyframe)
{
    if (!m_video || !frame || frame->width <= 0 || frame->height <= 0)
        return m_video != nullptr;
    const int64_t pts = std::llround(std::max(0.0, seconds) * kVideoTimeBase.den);
    // Encoder and muxer need rising timestamps, so a picture at or before the last one is dropped
    // and still counts as success. The last timestamp starts at -1, which lets a first picture at
    // 0 through.
    if (pts <= m_lastVideoPts)
        return true;

    // Fit the frame inside the movie's picture, centred, on even offsets so the chroma planes line up.
    int fitWidth = m_width;
    int fitHeight = m_height;
    // Cross-multiplied in 64 bits to compare the shapes without rounding. A 1024 × 768 frame in a
    // 1920 × 1080 movie gives 1105920 against 1474560, so it is the narrower one: full height, and
    // a width of 1080 × 1024 / 768 = 1440.
    if (int64_t(frame->width) * m_height != int64_t(frame->height) * m_width) {
        if (int64_t(frame->width) * m_height > int64_t(frame->height) * m_width)
            fitHeight = int(int64_t(m_width) * frame->height / frame->width);
        else
            fitWidth = int(int64_t(m_height) * frame->width / frame->height);
        fitWidth = std::max(2, fitWidth & ~1);
        fitHeight = std::max(2, fitHeight & ~1);
    }
    // Keeps the scaler while sizes and format stay the same, and replaces it when a frame arrives
    // with others.
    m_scaler =
        sws_getCachedContext(m_scaler, frame->width, frame->height, AVPixelFormat(frame->format), fitWidth,
                             fitHeight, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler) {
        qCWarning(lcVideo) << "cannot scale a picture of format" << frame->format;
        return false;
    }
    // The encoder may still hold a reference to the last picture's buffer; this gives m_picture a
    // buffer of its own before it is drawn over.
    if (av_frame_make_writable(m_picture) < 0)
        return false;
    if (fitWidth == m_width && fitHeight == m_height) {
        sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, m_picture->data,
                  m_picture->linesize);
    } else {
        // Scaled into a frame of its own (the scaler may write past a row's end), then centred on black.
        if (!m_fitted || m_fitted->width != fitWidth || m_fitted->height != fitHeight) {
            av_frame_free(&m_fitted);
            m_fitted = av_frame_alloc();
            if (!m_fitted)
                return false;
            m_fitted->format = AV_PIX_FMT_YUV420P;
            m_fitted->width = fitWidth;
            m_fitted->height = fitHeight;
            if (av_frame_get_buffer(m_fitted, 0) < 0)
                return false;
        }
        sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, m_fitted->data,
                  m_fitted->linesize);
        // For the 1440-wide picture in 1920 this gives x = 240, leaving bars of 240 on both sides;
        // the chroma planes use half of it, 120.
        const int x = ((m_width - fitWidth) / 2) & ~1;
        const int y = ((m_height - fitHeight) / 2) & ~1;
        for (int plane = 0; plane < 3; ++plane) {
            const int shift = plane == 0 ? 0 : 1;
            // Black in limited-range YUV: luma 16, chroma at its neutral middle, 128. The whole
            // plane is cleared first, since m_picture is reused and may hold an earlier picture
            // where the bars go.
            const uint8_t black = plane == 0 ? 16 : 128;
            for (int row = 0; row < (m_height >> shift); ++row)
                std::fill_n(m_picture->data[plane] + row * m_picture->linesize[plane], m_width >> shift,
                            black);
            for (int row = 0; row < (fitHeight >> shift); ++row)
                std::copy_n(m_fitted->data[plane] + row * m_fitted->linesize[plane], fitWidth >> shift,
                            m_picture->data[plane] + ((y >> shift) + row) * m_picture->linesize[plane] +
                                (x >> shift));
        }
    }
    m_picture->pts = pts;
    // Set on each call, because the reused frame would otherwise keep the last request; NONE
    // leaves the choice to the encoder.
    m_picture->pict_type = keyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    m_lastVideoPts = pts;
    return encode(m_video, m_videoStream, m_picture);
}

// Converts sound of any rate, layout or sample format to the movie's stereo planar float and
// queues it. It carries no timestamps: sound is laid end to end, so a gap has to be filled with
// padAudioTo. Without a sound track, or with an empty frame, it does nothing and succeeds.
bool MovieWriter::writeAudio(const AVFrame *frame)
{
    if (!m_audio || !frame || frame->nb_samples <= 0)
        return true;
    const int channels = frame->ch_layout.nb_channels;
    if (channels <= 0 || frame->sample_rate <= 0)
        return true;
    // The resampler is built for one input format. When that changes, its delayed samples are
    // moved to the FIFO before it is replaced, so the end of the earlier sound is not lost.
    if (m_resampler && (m_resamplerInFormat != frame->format || m_resamplerInRate != frame->sample_rate ||
                        m_resamplerInChannels != channels)) {
        if (!drainResampler())
            return false;
    }
    if (!m_resampler) {
        AVChannelLayout inLayout{};
        // Some sources give only a channel count; the usual layout for that count is assumed, such
        // as stereo for 2.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, channels);
        else
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        const int ret =
            swr_alloc_set_opts2(&m_resampler, &m_audio->ch_layout, AV_SAMPLE_FMT_FLTP, kSampleRate, &inLayout,
                                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (ret < 0 || swr_init(m_resampler) < 0) {
            qCWarning(lcVideo) << "cannot resample sound of format" << frame->format << frame->sample_rate;
            swr_free(&m_resampler);
            return false;
        }
        m_resamplerInFormat = frame->format;
        m_resamplerInRate = frame->sample_rate;
        m_resamplerInChannels = channels;
    }
    // An upper bound that includes samples held back from earlier calls; swr_convert returns the
    // number really produced.
    const int capacity = swr_get_out_samples(m_resampler, frame->nb_samples);
    if (capacity <= 0)
        return true;
    uint8_t **buffer = nullptr;
    if (av_samples_alloc_array_and_samples(&buffer, nullptr, 2, capacity, AV_SAMPLE_FMT_FLTP, 0) < 0)
        return false;
    const int got = swr_convert(m_resampler, buffer, capacity,
                                const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
    bool ok = got >= 0;
    if (got > 0)
        ok = av_audio_fifo_write(m_fifo, reinterpret_cast<void **>(buffer), got) == got;
    // The samples of both channels are one block behind buffer[0], and the pointer array is a
    // second allocation, hence two frees.
    av_freep(&buffer[0]);
    av_freep(&buffer);
    return ok && encodeAudioFrames(false);
}

// Moves what the resampler still holds into the FIFO and frees it; the next writeAudio builds a
// new one.
bool MovieWriter::drainResampler()
{
    if (!m_resampler)
        return true;
    bool ok = true;
    const int capacity = swr_get_out_samples(m_resampler, 0);
    if (capacity > 0) {
        uint8_t **buffer = nullptr;
        if (av_samples_alloc_array_and_samples(&buffer, nullptr, 2, capacity, AV_SAMPLE_FMT_FLTP, 0) >= 0) {
            // Null input tells the resampler that no more sound follows, so it gives out its
            // delayed samples.
            const int got = swr_convert(m_resampler, buffer, capacity, nullptr, 0);
            if (got > 0)
                ok = av_audio_fifo_write(m_fifo, reinterpret_cast<void **>(buffer), got) == got;
            av_freep(&buffer[0]);
            av_freep(&buffer);
        }
    }
    swr_free(&m_resampler);
    m_resamplerInFormat = -1;
    return ok && encodeAudioFrames(false);
}

// Adds silence until the sound track is the given number of seconds long; a track already that
// long is left as it is.
bool MovieWriter::padAudioTo(double seconds)
{
    if (!m_audio)
        return true;
    // Delayed samples must be in the FIFO before the length is counted, or too much silence would
    // be added.
    if (!drainResampler())
        return false;
    const int64_t target = std::llround(seconds * kSampleRate);
    int64_t missing = target - (m_audioSamplesOut + av_audio_fifo_size(m_fifo));
    if (missing <= 0)
        return true;
    std::vector<float> silence(kAacFrameSize, 0.0f);
    // Both channels read the same block of zeros. With 2500 samples missing, the loop writes 1024,
    // 1024 and 452.
    void *planes[2] = {silence.data(), silence.data()};
    while (missing > 0) {
        const int n = int(std::min<int64_t>(missing, kAacFrameSize));
        if (av_audio_fifo_write(m_fifo, planes, n) != n)
            return false;
        missing -= n;
        if (!encodeAudioFrames(false))
            return false;
    }
    return true;
}

// Sound sent to the encoder plus what waits in the FIFO; samples still inside the resampler are
// not counted.
double MovieWriter::audioSeconds() const
{
    if (!m_audio)
        return 0;
    return double(m_audioSamplesOut + av_audio_fifo_size(m_fifo)) / kSampleRate;
}

// Encodes whole frames from the FIFO. With 2500 samples queued, two frames of 1024 go out and 452
// wait for more sound; with flush those 452 go out as a short frame, which the encoder accepts
// only as the last one.
bool MovieWriter::encodeAudioFrames(bool flush)
{
    while (av_audio_fifo_size(m_fifo) >= kAacFrameSize || (flush && av_audio_fifo_size(m_fifo) > 0)) {
        const int n = std::min(av_audio_fifo_size(m_fifo), kAacFrameSize);
        AVFrame *frame = av_frame_alloc();
        if (!frame)
            return false;
        frame->nb_samples = n;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = kSampleRate;
        av_channel_layout_copy(&frame->ch_layout, &m_audio->ch_layout);
        bool ok = av_frame_get_buffer(frame, 0) >= 0 &&
                  av_audio_fifo_read(m_fifo, reinterpret_cast<void **>(frame->data), n) == n;
        if (ok) {
            // The timestamp is the count before this frame: 0, 1024, 2048 and so on.
            frame->pts = m_audioSamplesOut;
            m_audioSamplesOut += n;
            ok = encode(m_audio, m_audioStream, frame);
        }
        av_frame_free(&frame);
        if (!ok)
            return false;
    }
    return true;
}

// Completes the file: the queued sound, then both encoders' held-back packets, then the trailer,
// after which no packet can be written. The writer is closed afterwards whether or not this
// succeeded.
bool MovieWriter::finish(QString *errorText)
{
    if (!m_headerWritten) {
        if (errorText)
            *errorText = QStringLiteral("the movie was not opened");
        return false;
    }
    bool ok = true;
    if (m_audio) {
        ok = drainResampler() && encodeAudioFrames(true);
        // The encoder call stands before "&& ok" so that the flush runs even after an earlier
        // failure, and as much as possible reaches the file.
        ok = encode(m_audio, m_audioStream, nullptr) && ok;
    }
    if (m_video)
        ok = encode(m_video, m_videoStream, nullptr) && ok;
    int ret = 0;
    {
        std::lock_guard lock(m_muxMutex);
        ret = av_write_trailer(m_format);
        m_headerWritten = false;
    }
    if (ret < 0)
        ok = false;
    // A failed write is remembered in the output context, and closing flushes its last buffered
    // bytes, so a full disk may show only in these two checks.
    if (m_format->pb && m_format->pb->error < 0)
        ok = false;
    if (avio_closep(&m_format->pb) < 0)
        ok = false;
    if (!ok) {
        const QString reason = QStringLiteral("could not complete the movie") +
                               (ret < 0 ? QStringLiteral(": ") + errorString(ret) : QString());
        qCWarning(lcVideo) << reason;
        if (errorText)
            *errorText = reason;
    }
    close();
    return ok;
}

void MovieWriter::abort()
{
    close();
}

// Releases everything and returns to the state before open. Safe to repeat, since each release
// accepts or checks for null.
void MovieWriter::close()
{
    if (m_format) {
        // The file was opened here with avio_open, and freeing the format context does not close
        // it, so this comes first.
        if (m_format->pb)
            avio_closep(&m_format->pb);
        avformat_free_context(m_format);
        m_format = nullptr;
    }
    avcodec_free_context(&m_video);
    avcodec_free_context(&m_audio);
    av_frame_free(&m_picture);
    av_frame_free(&m_fitted);
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    swr_free(&m_resampler);
    if (m_fifo) {
        av_audio_fifo_free(m_fifo);
        m_fifo = nullptr;
    }
    // The streams belonged to the format context and went with it; only the pointers are cleared.
    m_videoStream = nullptr;
    m_audioStream = nullptr;
    m_headerWritten = false;
    m_lastVideoPts = -1;
    m_audioSamplesOut = 0;
    m_resamplerInFormat = -1;
}
