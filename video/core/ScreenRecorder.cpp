#include "ScreenRecorder.h"

#include "FfmpegHandles.h"
#include "MovieWriter.h"
#include "VideoLog.h"

#include <QFile>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <mutex>
#include <thread>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/time.h>
}

namespace {

void registerDevices()
{
    static std::once_flag once;
    std::call_once(once, [] { avdevice_register_all(); });
}

} // namespace

// One take: the open inputs, the movie and the flags the two grabbing threads share.
struct ScreenRecorder::Take
{
    QString path;
    InputHandle screen;
    InputHandle microphone;
    MovieWriter writer;
    std::atomic<bool> stopRequested{false};
    std::atomic<int64_t> startMicros{-1}; // av_gettime_relative() when grabbing began; -1 before
    std::atomic<int64_t> endMicros{-1};   // when it ended; -1 while it runs
};

ScreenRecorder::ScreenRecorder(QObject *parent) : QObject(parent) {}

ScreenRecorder::~ScreenRecorder()
{
    if (m_take)
        m_take->stopRequested = true;
    if (m_thread)
        m_thread->wait();
}

bool ScreenRecorder::isAvailable(QString *whyNot)
{
    return isAvailable(QString(), whyNot);
}

bool ScreenRecorder::isAvailable(const QString &display, QString *whyNot)
{
    auto no = [whyNot](const QString &reason) {
        if (whyNot)
            *whyNot = reason;
        return false;
    };
    registerDevices();
    if (!av_find_input_format("x11grab"))
        return no(tr("Screen recording is not available: the X11 screen grabber is missing."));
    const bool wayland =
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
        qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
    if (display.isEmpty()) {
        // On Wayland an X11 display belongs to the compatibility server, whose grab shows only the
        // windows of X11 programs and black elsewhere.
        if (wayland)
            return no(tr("Screen recording needs an X11 desktop. This session runs on Wayland; log in "
                         "to an X11 session to record the screen."));
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return no(tr("Screen recording needs an X11 desktop, and no X11 display is set."));
    }
    if (whyNot)
        whyNot->clear();
    return true;
}

bool ScreenRecorder::start(const Settings &settings, const QString &moviePath)
{
    m_error.clear();
    m_warning.clear();
    auto fail = [this, &moviePath](const QString &reason) {
        qCWarning(lcVideo) << "screen take not started" << moviePath << reason;
        m_error = reason;
        return false;
    };
    if (m_take)
        return fail(tr("A screen take is already being recorded."));
    QString why;
    if (!isAvailable(settings.display, &why))
        return fail(why);

    auto take = std::make_unique<Take>();
    take->path = moviePath;
    const int fps = std::clamp(settings.framesPerSecond, 1, 60);

    // The grabber's address is "display+x,y"; the area's size goes in its options.
    QString display = settings.display.isEmpty() ? qEnvironmentVariable("DISPLAY") : settings.display;
    AVDictionary *options = nullptr;
    av_dict_set_int(&options, "framerate", fps, 0);
    av_dict_set(&options, "draw_mouse", "1", 0);
    const QRect area = settings.area.normalized();
    if (area.width() >= 2 && area.height() >= 2) {
        display += QStringLiteral("+%1,%2").arg(area.x()).arg(area.y());
        const QByteArray size =
            QStringLiteral("%1x%2").arg(area.width() & ~1).arg(area.height() & ~1).toLatin1();
        av_dict_set(&options, "video_size", size.constData(), 0);
    }
    AVFormatContext *screen = nullptr;
    int ret = avformat_open_input(&screen, display.toLocal8Bit().constData(), av_find_input_format("x11grab"),
                                  &options);
    av_dict_free(&options);
    if (ret < 0)
        return fail(tr("The screen of display \"%1\" cannot be grabbed (%2).")
                        .arg(display, MovieWriter::errorString(ret)));
    take->screen.reset(screen);
    if (take->screen->nb_streams < 1)
        return fail(tr("The screen grabber gave no picture."));
    const AVCodecParameters *picture = take->screen->streams[0]->codecpar;

    if (settings.audioSource != QLatin1String("none")) {
        const AVInputFormat *pulse = av_find_input_format("pulse");
        AVFormatContext *microphone = nullptr;
        ret = AVERROR_DEMUXER_NOT_FOUND;
        if (pulse) {
            AVDictionary *soundOptions = nullptr;
            av_dict_set_int(&soundOptions, "sample_rate", MovieWriter::kSampleRate, 0);
            av_dict_set_int(&soundOptions, "channels", 2, 0);
            // The server's own fragment may hold seconds of sound; a twentieth of a second keeps the
            // sound in step with the picture and little of it lost in a crash (16-bit stereo bytes).
            av_dict_set_int(&soundOptions, "fragment_size", MovieWriter::kSampleRate / 20 * 2 * 2, 0);
            const QByteArray source =
                settings.audioSource.isEmpty() ? QByteArrayLiteral("default") : settings.audioSource.toUtf8();
            ret = avformat_open_input(&microphone, source.constData(), pulse, &soundOptions);
            av_dict_free(&soundOptions);
        }
        if (ret >= 0) {
            take->microphone.reset(microphone);
        } else {
            m_warning = tr("The microphone could not be opened (%1); the take has no sound.")
                            .arg(MovieWriter::errorString(ret));
            qCWarning(lcVideo) << "screen take without sound" << settings.audioSource
                               << MovieWriter::errorString(ret);
        }
    }

    MovieWriter::Settings movie;
    movie.width = picture->width;
    movie.height = picture->height;
    movie.framesPerSecond = fps;
    movie.keyframeInterval = fps;
    movie.fragmented = true;
    movie.lowDelay = true;
    movie.preset = QStringLiteral("veryfast");
    static constexpr int kRateFactor[] = {30, 25, 20};
    movie.constantRateFactor = kRateFactor[std::clamp(settings.quality, 0, 2)];
    movie.sound = take->microphone != nullptr;
    QString reason;
    if (!take->writer.open(moviePath, movie, &reason))
        return fail(tr("The take cannot be written (%1).").arg(reason));

    m_take = std::move(take);
    Take *running = m_take.get();
    m_thread.reset(QThread::create([this, running] { run(running); }));
    m_thread->setObjectName(QStringLiteral("ScreenRecorder"));
    running->startMicros = av_gettime_relative();
    m_thread->start(QThread::HighPriority);
    return true;
}

void ScreenRecorder::run(Take *take)
{
    const int64_t start = take->startMicros;
    std::atomic<bool> soundFailed{false};

    std::thread sound;
    if (take->microphone) {
        sound = std::thread([take, start, &soundFailed] {
            AVStream *stream = take->microphone->streams[0];
            DecoderHandle decoder = openStreamDecoder(stream);
            PacketHandle packet(av_packet_alloc());
            FrameHandle frame(av_frame_alloc());
            if (!decoder || !packet || !frame) {
                soundFailed = true;
                return;
            }
            bool first = true;
            while (!take->stopRequested) {
                if (av_read_frame(take->microphone.get(), packet.get()) < 0) {
                    soundFailed = true;
                    break;
                }
                const int64_t arrived = av_gettime_relative();
                bool ok = avcodec_send_packet(decoder.get(), packet.get()) >= 0;
                av_packet_unref(packet.get());
                while (ok && avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
                    if (first && frame->sample_rate > 0) {
                        // The first sound was captured one buffer before it arrived.
                        const double captured =
                            (arrived - start) / 1e6 - double(frame->nb_samples) / frame->sample_rate;
                        ok = take->writer.padAudioTo(std::max(0.0, captured));
                        first = false;
                    }
                    ok = ok && take->writer.writeAudio(frame.get());
                    av_frame_unref(frame.get());
                }
                if (!ok) {
                    soundFailed = true;
                    break;
                }
            }
        });
    }

    QString failure;
    AVStream *stream = take->screen->streams[0];
    DecoderHandle decoder = openStreamDecoder(stream);
    PacketHandle packet(av_packet_alloc());
    FrameHandle frame(av_frame_alloc());
    if (!decoder || !packet || !frame)
        failure = tr("The screen picture cannot be decoded.");
    while (failure.isEmpty() && !take->stopRequested) {
        // Blocks until the next frame is due.
        const int ret = av_read_frame(take->screen.get(), packet.get());
        if (ret < 0) {
            failure = tr("The screen grab stopped (%1).").arg(MovieWriter::errorString(ret));
            break;
        }
        const double seconds = (av_gettime_relative() - start) / 1e6;
        bool ok = avcodec_send_packet(decoder.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        while (ok && avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            ok = take->writer.writeVideo(frame.get(), seconds);
            av_frame_unref(frame.get());
        }
        if (!ok)
            failure = tr("The take cannot be written; the disk may be full.");
    }
    take->stopRequested = true;
    take->endMicros = av_gettime_relative();
    if (sound.joinable())
        sound.join();
    if (soundFailed)
        qCWarning(lcVideo) << "the microphone stopped during a screen take" << take->path;
    QString reason;
    if (!take->writer.finish(&reason) && failure.isEmpty())
        failure = tr("The take cannot be completed (%1).").arg(reason);
    take->screen.reset();
    take->microphone.reset();
    if (!failure.isEmpty())
        qCWarning(lcVideo) << "screen take failed" << take->path << failure;

    QMetaObject::invokeMethod(
        this,
        [this, failure] {
            if (m_thread)
                m_thread->wait();
            m_thread.reset();
            const QString path = m_take ? m_take->path : QString();
            if (m_take)
                m_lastLength = (m_take->endMicros - m_take->startMicros) / 1e6;
            m_take.reset();
            if (failure.isEmpty())
                emit finished(path);
            else
                emit failed(failure);
        },
        Qt::QueuedConnection);
}

void ScreenRecorder::stop()
{
    if (m_take)
        m_take->stopRequested = true;
}

bool ScreenRecorder::isRecording() const
{
    return m_take && m_take->endMicros < 0 && !m_take->stopRequested;
}

double ScreenRecorder::recordedSeconds() const
{
    if (!m_take)
        return m_lastLength;
    const int64_t end = m_take->endMicros >= 0 ? int64_t(m_take->endMicros) : av_gettime_relative();
    return std::max<int64_t>(0, end - m_take->startMicros) / 1e6;
}
