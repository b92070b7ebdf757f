#include "ScreenRecorder.h"

#include "FfmpegHandles.h"
#include "MovieWriter.h"
#include "PipeWireScreenSource.h"
#include "SessionBus.h"
#include "VideoLog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

namespace {

void registerDevices()
{
    static std::once_flag once;
    std::call_once(once, [] { avdevice_register_all(); });
}

// How long the area question waits for the shared monitor's first picture to lie under it.
constexpr qint64 kStillWaitMs = 2000;

// A received picture as an image for the screen.
QImage stillOf(const PipeWireScreenSource::Frame &frame)
{
    if (frame.width <= 0 || frame.height <= 0 || frame.pixelFormat < 0)
        return QImage();
    QImage image(frame.width, frame.height, QImage::Format_RGB32);
    SwsContext *sws = sws_getContext(frame.width, frame.height, AVPixelFormat(frame.pixelFormat), frame.width,
                                     frame.height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws)
        return QImage();
    const uint8_t *source[4] = {reinterpret_cast<const uint8_t *>(frame.pixels.constData()), nullptr, nullptr,
                                nullptr};
    const int sourceStride[4] = {frame.stride, 0, 0, 0};
    uint8_t *target[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, source, sourceStride, 0, frame.height, target, targetStride);
    sws_freeContext(sws);
    return image;
}

// How long a take through the portal waits at most for the compositor's first picture without the
// area chooser's veil, in milliseconds: a desktop that sends no new picture once the veil is gone
// (nothing changed under it, or a stream that never showed it) does not hold the take back longer.
constexpr int kVeilGoneBoundMs = 2500;

// How much of a picture changes when the veil (seven tenths grey over the screen) comes off: the
// share of sampled pixels whose colour moves by more than kVeilStep. A picture that changed in
// fewer places (a cursor, a clock, a playing video under the veil) may still show it.
constexpr double kVeilChangedShare = 0.3;
constexpr int kVeilStep = 24;

// The share of pixels, sampled every 8th of every 8th row, in which two received pictures differ
// by more than kVeilStep in a colour; 1 when their sizes or layouts differ.
double changedShare(const PipeWireScreenSource::Frame &a, const PipeWireScreenSource::Frame &b)
{
    if (a.width != b.width || a.height != b.height || a.pixelFormat != b.pixelFormat || a.width <= 0 ||
        a.height <= 0 || a.pixels.size() < qsizetype(a.stride) * a.height ||
        b.pixels.size() < qsizetype(b.stride) * b.height)
        return 1.0;
    // The byte that carries no colour (padding or alpha) leads in some layouts and trails in others.
    const auto format = AVPixelFormat(a.pixelFormat);
    const int first = format == AV_PIX_FMT_0RGB || format == AV_PIX_FMT_0BGR || format == AV_PIX_FMT_ARGB ||
                              format == AV_PIX_FMT_ABGR
                          ? 1
                          : 0;
    qsizetype samples = 0;
    qsizetype changed = 0;
    for (int y = 0; y < a.height; y += 8) {
        const auto *rowA = reinterpret_cast<const uint8_t *>(a.pixels.constData()) + qsizetype(y) * a.stride;
        const auto *rowB = reinterpret_cast<const uint8_t *>(b.pixels.constData()) + qsizetype(y) * b.stride;
        for (int x = 0; x < a.width; x += 8) {
            const uint8_t *pa = rowA + qsizetype(x) * 4 + first;
            const uint8_t *pb = rowB + qsizetype(x) * 4 + first;
            ++samples;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(pa[c]) - int(pb[c])) > kVeilStep) {
                    ++changed;
                    break;
                }
        }
    }
    return samples ? double(changed) / double(samples) : 1.0;
}

// How long the screen may send no picture (it did not change) before the last one is written
// again, in microseconds: often enough for the take to be cut into fragments that survive a
// crash, and longer than a compositor's stall, whose late pictures would land behind it.
constexpr int64_t kRepeatMicros = 2000000;
// Seconds the portal's stream may take to show its first picture once the user has chosen.
constexpr int kFirstPictureSeconds = 20;
// How long the microphone is still read after a take stops, for the sound already heard.
constexpr int64_t kSoundGraceMicros = 1000000;
// Seconds by which the sound written may stray from where it was heard before it is moved back
// into step: more than the unevenness of the input's stamps, less than a frame at the 15 frames a
// second a take is recorded at.
constexpr double kSoundSlack = 0.05;

MovieWriter::Settings movieSettings(const ScreenRecorder::Settings &settings, int fps)
{
    MovieWriter::Settings movie;
    movie.framesPerSecond = fps;
    movie.keyframeInterval = fps;
    movie.fragmented = true;
    movie.lowDelay = true;
    movie.preset = QStringLiteral("veryfast");
    static constexpr int kRateFactor[] = {30, 25, 20};
    movie.constantRateFactor = kRateFactor[std::clamp(settings.quality, 0, 2)];
    return movie;
}

// Drops the first `count` samples of a decoded sound frame, in place.
void dropLeadingSamples(AVFrame *frame, int count)
{
    const auto format = AVSampleFormat(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const int bytes = av_get_bytes_per_sample(format);
    const int planes = av_sample_fmt_is_planar(format) ? channels : 1;
    const int step = count * bytes * (av_sample_fmt_is_planar(format) ? 1 : channels);
    for (int plane = 0; plane < planes; ++plane) {
        frame->extended_data[plane] += step;
        if (frame->extended_data != frame->data && plane < AV_NUM_DATA_POINTERS)
            frame->data[plane] += step;
    }
    frame->nb_samples -= count;
}

// Reads the microphone from the moment it is opened until the take stops, on a thread of its own.
// Until the take's first picture (startMicros still -1: the desktop's dialogs are up) what it
// hears is dropped, so that the sound server holds nothing back for the take. From then on each
// buffer is written where it was heard in the picture's time: the sound server may drop sound
// (an overrun on a busy machine) or deliver it late in bursts, so the count of samples alone
// would let the sound run ahead of the picture.
template <typename TakeType> void recordSound(TakeType *take)
{
    AVStream *stream = take->microphone->streams[0];
    DecoderHandle decoder = openStreamDecoder(stream);
    PacketHandle packet(av_packet_alloc());
    FrameHandle frame(av_frame_alloc());
    if (!decoder || !packet || !frame) {
        take->soundFailed = true;
        return;
    }
    // The input stamps each buffer with the wall clock's time of its first sample (the moment it
    // was read less what the server still held); the take counts on the monotonic clock.
    const int64_t wallClockAhead = av_gettime() - av_gettime_relative();
    bool first = true;
    int64_t stopSeen = -1;
    for (;;) {
        if (take->stopRequested) {
            // The sound server hands sound over a buffer after it was heard: what the microphone
            // heard until the picture stopped is still read, for at most a second more, so the end
            // of the take keeps its sound instead of ending early.
            const int64_t now = av_gettime_relative();
            if (stopSeen < 0)
                stopSeen = now;
            const int64_t start = take->startMicros;
            const int64_t end = take->endMicros;
            if (first || now > stopSeen + kSoundGraceMicros ||
                (end >= 0 && take->writer.audioSeconds() >= (end - start) / 1e6))
                break;
        }
        if (av_read_frame(take->microphone.get(), packet.get()) < 0) {
            take->soundFailed = true;
            break;
        }
        const int64_t arrived = av_gettime_relative();
        const int64_t start = take->startMicros;
        bool ok = avcodec_send_packet(decoder.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        while (ok && avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            if (start < 0 || frame->sample_rate <= 0) {
                av_frame_unref(frame.get());
                continue;
            }
            // Seconds of the take at which the buffer's first sample was heard. Without the
            // input's stamp: a buffer arrives once its last sample is heard.
            const double length = double(frame->nb_samples) / frame->sample_rate;
            const double heard = frame->pts != AV_NOPTS_VALUE
                                     ? double(av_rescale_q(frame->pts, stream->time_base, AV_TIME_BASE_Q) -
                                              wallClockAhead - start) /
                                           1e6
                                     : (arrived - start) / 1e6 - length;
            // Where the sound written so far ends, against where this buffer belongs: sound heard
            // before the first picture, or written twice over, is dropped; a gap the server left is
            // silence. Small differences are the stamps' own unevenness and are left alone.
            const double behind = first ? heard : heard - take->writer.audioSeconds();
            if (behind < (first ? 0.0 : -kSoundSlack)) {
                const int early = int(std::lround(-behind * frame->sample_rate));
                if (early >= frame->nb_samples) {
                    av_frame_unref(frame.get());
                    continue;
                }
                dropLeadingSamples(frame.get(), early);
            } else if (first || behind > kSoundSlack) {
                ok = take->writer.padAudioTo(heard);
            }
            first = false;
            ok = ok && take->writer.writeAudio(frame.get());
            av_frame_unref(frame.get());
        }
        if (!ok) {
            take->soundFailed = true;
            break;
        }
    }
    // Sound the server never handed over is silence, so sound and picture end together.
    const int64_t start = take->startMicros;
    const int64_t end = take->endMicros;
    if (!first && !take->soundFailed && end >= 0 && !take->writer.padAudioTo((end - start) / 1e6))
        take->soundFailed = true;
}

} // namespace

// One take: the open inputs, the movie and the flags the grabbing threads share.
struct ScreenRecorder::Take
{
    // A take that ends is first stopped; the sound reader ends with the microphone's next buffer.
    ~Take()
    {
        stopRequested = true;
        if (sound.joinable())
            sound.join();
    }

    QString path;
    InputHandle screen; // X11
    InputHandle microphone;
    MovieWriter writer;
    MovieWriter::Settings movie;
    int framesPerSecond = 15;
    // Through the portal: the picture's source, and the area of its picture to keep (empty: all).
    std::unique_ptr<PipeWireScreenSource> source;
    QRect crop;
    bool cropInStream = false; // crop is in the stream's pixels rather than the desktop's
    std::atomic<bool> sharingEnded{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> soundFailed{false};
    std::atomic<int64_t> startMicros{-1}; // av_gettime_relative() at the first picture; -1 before
    std::atomic<int64_t> endMicros{-1};   // when it ended; -1 while it runs
    // Through the portal, when the area was chosen over the monitor's picture: the picture the
    // question lay over, the newest one when the answer came (which may show the veil) and
    // av_gettime_relative() then. The take begins with a picture without the veil.
    PipeWireScreenSource::Frame beforeVeil;
    PipeWireScreenSource::Frame underVeil;
    int64_t veilClosedMicros = -1;
    // Reads the microphone from start() until the take ends (recordSound). Joined by the thread
    // that ends the take: the picture's, or one of its own when the take ends before its first
    // picture; only a recorder destroyed meanwhile waits for it on the main thread.
    std::thread sound;
};

ScreenRecorder::ScreenRecorder(QObject *parent) : QObject(parent) {}

ScreenRecorder::~ScreenRecorder()
{
    closeAreaQuestion();
    if (m_take)
        m_take->stopRequested = true;
    if (m_thread)
        m_thread->wait();
    m_portal.reset();
}

bool ScreenRecorder::isWaylandSession()
{
    return qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) ==
               0;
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
    if (display.isEmpty() && isWaylandSession()) {
        // On Wayland an X11 display belongs to the compatibility server, whose grab shows only the
        // windows of X11 programs and black elsewhere: the screen comes through the portal.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
            (runtime.isEmpty() || !QFile::exists(QDir(runtime).filePath(QStringLiteral("bus")))))
            return no(tr("Screen recording on Wayland needs the desktop portal, and there is no session "
                         "bus."));
        if (whyNot)
            whyNot->clear();
        return true;
    }
    if (!av_find_input_format("x11grab"))
        return no(tr("Screen recording is not available: the X11 screen grabber is missing."));
    if (display.isEmpty()) {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return no(tr("Screen recording needs an X11 desktop, and no X11 display is set."));
    }
    if (whyNot)
        whyNot->clear();
    return true;
}

QString ScreenRecorder::openMicrophone(const Settings &settings, Take *take)
{
    if (settings.audioSource == QLatin1String("none"))
        return {};
    const AVInputFormat *pulse = av_find_input_format("pulse");
    AVFormatContext *microphone = nullptr;
    int ret = AVERROR_DEMUXER_NOT_FOUND;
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
        return {};
    }
    qCWarning(lcVideo) << "screen take without sound" << settings.audioSource
                       << MovieWriter::errorString(ret);
    return tr("The microphone could not be opened (%1); the take has no sound.")
        .arg(MovieWriter::errorString(ret));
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
    const bool throughPortal = settings.display.isEmpty() && isWaylandSession();
    QString why;
    if (!isAvailable(settings.display, &why))
        return fail(why);

    auto take = std::make_unique<Take>();
    take->path = moviePath;
    const int fps = std::clamp(settings.framesPerSecond, 1, 60);
    take->framesPerSecond = fps;
    take->movie = movieSettings(settings, fps);

    if (throughPortal) {
        // The portal's dialog comes first; the microphone is opened now so that its warning is
        // there when this returns, and it is read all along, so that the sound it heard during the
        // dialogs is dropped rather than held back by the sound server for the take's start. The
        // file is written once the first picture has come.
        take->crop = settings.area.normalized();
        m_warning = openMicrophone(settings, take.get());
        take->movie.sound = take->microphone != nullptr;
        startSound(take.get());
        m_take = std::move(take);
        m_portal = std::make_unique<ScreenCastPortal>(SessionBus::connection());
        connect(m_portal.get(), &ScreenCastPortal::started, this, &ScreenRecorder::portalStarted);
        // Queued: a portal that fails at once still answers after start() has returned.
        connect(m_portal.get(), &ScreenCastPortal::failed, this, &ScreenRecorder::portalFailed,
                Qt::QueuedConnection);
        connect(m_portal.get(), &ScreenCastPortal::closed, this, [this] {
            // The user stopped sharing in the desktop: the take ends with what it has.
            if (m_take) {
                m_take->sharingEnded = true;
                m_take->stopRequested = true;
            }
        });
        m_portal->start(settings.restoreToken);
        return true;
    }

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

    m_warning = openMicrophone(settings, take.get());

    MovieWriter::Settings movie = take->movie;
    movie.width = picture->width;
    movie.height = picture->height;
    movie.sound = take->microphone != nullptr;
    QString reason;
    if (!take->writer.open(moviePath, movie, &reason))
        return fail(tr("The take cannot be written (%1).").arg(reason));

    m_take = std::move(take);
    Take *running = m_take.get();
    m_thread.reset(QThread::create([this, running] { run(running); }));
    m_thread->setObjectName(QStringLiteral("ScreenRecorder"));
    running->startMicros = av_gettime_relative();
    startSound(running);
    m_thread->start(QThread::HighPriority);
    return true;
}

void ScreenRecorder::startSound(Take *take)
{
    if (take->microphone)
        take->sound = std::thread([take] { recordSound(take); });
}

void ScreenRecorder::portalStarted(const ScreenCastPortal::Stream &stream,
                                   const QDBusUnixFileDescriptor &pipeWire, const QString &restoreToken)
{
    m_restoreToken = restoreToken;
    if (!m_take || m_thread)
        return;
    if (m_take->stopRequested) {
        portalFailed(QString());
        return;
    }
    // Only a monitor's picture has a place in the desktop, so only a monitor's area is asked for.
    if (stream.sourceType != 2 && m_areaAsker) {
        // Its picture is received from now on: the first one lies under the question (a Wayland
        // client sees nothing of the screen but what it is shared), and the take goes on with the
        // same stream once answered.
        auto source = std::make_unique<PipeWireScreenSource>();
        QString reason;
        if (!source->open(pipeWire.fileDescriptor(), stream.node, &reason)) {
            portalFailed(tr("The screen's picture cannot be received (%1).").arg(reason));
            return;
        }
        m_take->source = std::move(source);
        m_sharedStill = QImage();
        Take *asking = m_take.get();
        const QPointer<ScreenRecorder> self = this;
        auto *poll = new QTimer(this);
        auto waited = std::make_shared<QElapsedTimer>();
        waited->start();
        connect(poll, &QTimer::timeout, this, [self, poll, waited, asking, stream, pipeWire] {
            if (!self || self->m_take.get() != asking || asking->stopRequested || self->m_thread) {
                poll->deleteLater();
                return;
            }
            PipeWireScreenSource::Frame frame;
            const bool got = asking->source && asking->source->newestFrame(frame);
            if (!got && waited->elapsed() < kStillWaitMs && !(asking->source && asking->source->hasEnded()))
                return;
            poll->deleteLater();
            if (got) {
                self->m_sharedStill = stillOf(frame);
                asking->beforeVeil = std::move(frame);
            }
            self->askForArea(stream, pipeWire);
        });
        poll->start(20);
        return;
    }
    recordStream(stream, pipeWire);
}

void ScreenRecorder::askForArea(const ScreenCastPortal::Stream &stream,
                                const QDBusUnixFileDescriptor &pipeWire)
{
    Take *asking = m_take.get();
    const QPointer<ScreenRecorder> self = this;
    const ScreenCastPortal::Stream shared = stream;
    auto answered = std::make_shared<bool>(false);
    auto close = m_areaAsker(QRect(stream.position, stream.size), [self, asking, shared, pipeWire,
                                                                   answered](std::optional<QRect> area) {
        // A take stopped (or replaced) meanwhile ignores a late answer.
        if (*answered || !self || self->m_take.get() != asking || self->m_thread || asking->stopRequested)
            return;
        *answered = true;
        self->m_closeAreaQuestion = nullptr;
        if (!area) {
            qCInfo(lcVideo) << "screen area choice cancelled";
            self->stop();
            return;
        }
        asking->crop = area->normalized().translated(-shared.position);
        asking->cropInStream = true;
        // The chooser's veil has just been closed; the compositor takes it off the screen a
        // moment later.
        asking->veilClosedMicros = av_gettime_relative();
        if (asking->source)
            asking->source->newestFrame(asking->underVeil);
        self->recordStream(shared, pipeWire);
    });
    // The asker may have answered before it returned.
    if (!*answered)
        m_closeAreaQuestion = [answered, close = std::move(close)] {
            *answered = true;
            if (close)
                close();
        };
}

void ScreenRecorder::closeAreaQuestion()
{
    if (auto close = std::exchange(m_closeAreaQuestion, nullptr))
        close();
}

void ScreenRecorder::recordStream(const ScreenCastPortal::Stream &stream,
                                  const QDBusUnixFileDescriptor &pipeWire)
{
    // Settings::area is in the desktop's coordinates; only a monitor's picture has a place there.
    QRect crop;
    const QRect wanted = m_take->crop;
    if (wanted.width() >= 2 && wanted.height() >= 2 && stream.sourceType != 2 &&
        (m_take->cropInStream || stream.hasPosition))
        crop = (m_take->cropInStream ? wanted : wanted.translated(-stream.position))
                   .intersected(QRect(QPoint(0, 0), stream.size));
    m_take->crop = crop;
    qCInfo(lcVideo) << "screen cast node" << stream.node << stream.size << "recording" << crop;

    // Opened already when the area was asked for over the monitor's picture.
    if (!m_take->source) {
        auto source = std::make_unique<PipeWireScreenSource>();
        QString reason;
        if (!source->open(pipeWire.fileDescriptor(), stream.node, &reason)) {
            portalFailed(tr("The screen's picture cannot be received (%1).").arg(reason));
            return;
        }
        m_take->source = std::move(source);
    }
    Take *running = m_take.get();
    m_thread.reset(QThread::create([this, running] { runFromPortal(running); }));
    m_thread->setObjectName(QStringLiteral("ScreenRecorder"));
    m_thread->start(QThread::HighPriority);
}

void ScreenRecorder::portalFailed(const QString &reason)
{
    // No picture came and no file was written. A take stopped while the portal was asking ends
    // quietly.
    closeAreaQuestion();
    if (!m_take || m_thread)
        return;
    m_take->stopRequested = true;
    if (m_take->sound.joinable()) {
        // The microphone's reader ends with its next buffer, which is waited for off this thread.
        Take *ending = m_take.get();
        m_thread.reset(QThread::create([this, ending, reason] {
            ending->sound.join();
            QMetaObject::invokeMethod(
                this, [this, reason] { endWithoutPicture(reason); }, Qt::QueuedConnection);
        }));
        m_thread->setObjectName(QStringLiteral("ScreenRecorder"));
        m_thread->start();
        return;
    }
    endWithoutPicture(reason);
}

void ScreenRecorder::endWithoutPicture(const QString &reason)
{
    if (m_thread)
        m_thread->wait();
    m_thread.reset();
    const QString path = m_take ? m_take->path : QString();
    m_take.reset();
    if (m_portal)
        m_portal.release()->deleteLater();
    if (reason.isEmpty())
        emit finished(path);
    else
        emit failed(reason);
}

bool ScreenRecorder::isWaitingForScreen() const
{
    return m_take && m_take->startMicros < 0;
}

void ScreenRecorder::run(Take *take)
{
    const int64_t start = take->startMicros;
    QString failure;
    AVStream *stream = take->screen->streams[0];
    DecoderHandle decoder = openStreamDecoder(stream);
    PacketHandle packet(av_packet_alloc());
    FrameHandle frame(av_frame_alloc());
    if (!decoder || !packet || !frame)
        failure = tr("The screen picture cannot be decoded.");
    // The grabber stamps each picture with the wall clock's time of its grab; the take counts on
    // the monotonic clock.
    const int64_t wallClockAhead = av_gettime() - av_gettime_relative();
    while (failure.isEmpty() && !take->stopRequested) {
        // Blocks until the next frame is due.
        const int ret = av_read_frame(take->screen.get(), packet.get());
        if (ret < 0) {
            failure = tr("The screen grab stopped (%1).").arg(MovieWriter::errorString(ret));
            break;
        }
        // Placed where it was grabbed, not where this thread got to it: a thread held up by a
        // loaded machine delays neither picture against the sound.
        const int64_t grabbed =
            packet->pts != AV_NOPTS_VALUE
                ? av_rescale_q(packet->pts, stream->time_base, AV_TIME_BASE_Q) - wallClockAhead
                : av_gettime_relative();
        const double seconds = (std::min(grabbed, av_gettime_relative()) - start) / 1e6;
        bool ok = avcodec_send_packet(decoder.get(), packet.get()) >= 0;
        av_packet_unref(packet.get());
        while (ok && avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            ok = take->writer.writeVideo(frame.get(), seconds);
            av_frame_unref(frame.get());
        }
        if (!ok)
            failure = tr("The take cannot be written; the disk may be full.");
    }
    completeTake(take, failure);
}

void ScreenRecorder::runFromPortal(Take *take)
{
    PipeWireScreenSource &source = *take->source;

    // The take begins with the first picture.
    const auto firstDue = std::chrono::steady_clock::now() + std::chrono::seconds(kFirstPictureSeconds);
    PipeWireScreenSource::Frame picture;
    if (!source.waitForFrame(0, firstDue, take->stopRequested) || !source.newestFrame(picture)) {
        QString failure;
        if (!take->stopRequested)
            failure = source.hasEnded()
                          ? tr("The desktop stopped sharing the screen before it showed a picture.")
                          : tr("The desktop shared the screen but sent no picture of it.");
        qCWarning(lcVideo) << "no picture from the screen cast" << source.endReason();
        take->source.reset();
        take->stopRequested = true;
        if (take->sound.joinable())
            take->sound.join();
        // Nothing was written: no file is left.
        QMetaObject::invokeMethod(
            this, [this, failure] { endWithoutPicture(failure); }, Qt::QueuedConnection);
        return;
    }

    if (take->veilClosedMicros >= 0 && !take->stopRequested)
        pictureWithoutVeil(take, picture);

    // The area within the picture, at an even size for H.264.
    auto keptArea = [take](const PipeWireScreenSource::Frame &f) {
        QRect area = take->crop.isEmpty() ? QRect(0, 0, f.width, f.height)
                                          : take->crop.intersected(QRect(0, 0, f.width, f.height));
        if (area.width() < 2 || area.height() < 2)
            area = QRect(0, 0, f.width, f.height);
        area.setWidth(std::max(2, area.width() & ~1));
        area.setHeight(std::max(2, area.height() & ~1));
        return area;
    };
    MovieWriter::Settings movie = take->movie;
    const QRect first = keptArea(picture);
    movie.width = first.width();
    movie.height = first.height();
    QString failure;
    QString reason;
    if (!take->writer.open(take->path, movie, &reason)) {
        failure = tr("The take cannot be written (%1).").arg(reason);
        take->stopRequested = true;
    }

    // From here the microphone's reader writes what it hears.
    const int64_t start = av_gettime_relative();
    take->startMicros = start;
    if (failure.isEmpty())
        QMetaObject::invokeMethod(
            this, [this] { emit started(); }, Qt::QueuedConnection);

    // Each new picture is placed where the desktop made it (the buffer's time), not where this
    // thread took it: a stream held up by a loaded machine or a stalled compositor keeps the
    // pictures it does deliver in step with the sound. A screen that does not change sends no new
    // pictures: the last one is written again, as a keyframe, when none has come for a while, so
    // that the take is still cut into fragments a crash leaves whole, and once more at the end, so
    // that the take lasts as long as it ran.
    FrameHandle frame(av_frame_alloc());
    if (!frame && failure.isEmpty())
        failure = tr("The screen picture cannot be decoded.");
    auto write = [&](int64_t made, bool keyframe) {
        const QRect area = keptArea(picture);
        frame->format = picture.pixelFormat;
        frame->width = area.width();
        frame->height = area.height();
        // Read only by the scaler; constData() keeps the copy shared with the source's.
        frame->data[0] =
            const_cast<uint8_t *>(reinterpret_cast<const uint8_t *>(picture.pixels.constData())) +
            qsizetype(area.y()) * picture.stride + qsizetype(area.x()) * 4;
        frame->linesize[0] = picture.stride;
        if (!take->writer.writeVideo(frame.get(), (made - start) / 1e6, keyframe))
            failure = tr("The take cannot be written; the disk may be full.");
    };
    // Pictures closer together than a third of the take's frame interval are not all kept.
    const int64_t closest = 1000000 / (3 * take->framesPerSecond);
    int64_t lastWritten = -1; // when the picture written last was made, on the monotonic clock
    int64_t lastNews = av_gettime_relative(); // when a picture last came or was written again
    if (failure.isEmpty()) {
        write(start, true);
        lastWritten = start;
    }
    while (failure.isEmpty() && !take->stopRequested) {
        // Wakes for each new picture, or when the last one is due again.
        const int64_t again = std::max<int64_t>(0, lastNews + kRepeatMicros - av_gettime_relative());
        source.waitForFrame(picture.serial,
                            std::chrono::steady_clock::now() + std::chrono::microseconds(again),
                            take->stopRequested);
        if (take->stopRequested)
            break;
        if (source.hasEnded()) {
            qCInfo(lcVideo) << "screen cast ended during the take:" << source.endReason();
            take->sharingEnded = true;
            break;
        }
        const int64_t now = av_gettime_relative();
        if (source.newestFrame(picture)) {
            lastNews = now;
            const int64_t made = std::min<int64_t>(picture.madeMicros, now);
            if (made < lastWritten + closest)
                continue;
            write(made, false);
            lastWritten = made;
        } else if (now - lastNews >= kRepeatMicros) {
            lastNews = now;
            if (now < lastWritten + closest)
                continue;
            write(now, true);
            lastWritten = now;
        }
    }
    if (failure.isEmpty() && lastWritten >= 0) {
        const int64_t end = av_gettime_relative();
        if (end >= lastWritten + closest)
            write(end, false);
    }
    frame->data[0] = nullptr;
    take->source.reset();
    completeTake(take, failure);
}

void ScreenRecorder::pictureWithoutVeil(Take *take, PipeWireScreenSource::Frame &picture)
{
    PipeWireScreenSource &source = *take->source;
    // A stream whose picture did not change while the question lay over it never showed the veil
    // (a window, a desktop that leaves the recorder's own windows out): its newest picture will do.
    const PipeWireScreenSource::Frame &veiled = take->underVeil;
    if (!take->beforeVeil.serial || !veiled.serial ||
        changedShare(take->beforeVeil, veiled) < kVeilChangedShare)
        return;
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(kVeilGoneBoundMs);
    quint64 serial = std::max(veiled.serial, picture.serial);
    PipeWireScreenSource::Frame next = picture;
    for (;;) {
        // Made after the veil closed, and changed as the veil's coming off changes a picture.
        if (next.madeMicros >= take->veilClosedMicros && changedShare(veiled, next) >= kVeilChangedShare) {
            picture = std::move(next);
            return;
        }
        if (take->stopRequested || source.hasEnded() ||
            !source.waitForFrame(serial, due, take->stopRequested))
            break;
        if (source.newestFrame(next))
            serial = next.serial;
    }
    if (!take->stopRequested && !source.hasEnded())
        qCWarning(lcVideo) << "the screen cast sent no picture without the area chooser in time";
    source.newestFrame(picture);
}

void ScreenRecorder::completeTake(Take *take, QString failure)
{
    take->stopRequested = true;
    take->endMicros = av_gettime_relative();
    if (take->sound.joinable())
        take->sound.join();
    if (take->soundFailed)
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
            const bool endedBySharing = m_take && m_take->sharingEnded;
            if (m_take)
                m_lastLength = (m_take->endMicros - m_take->startMicros) / 1e6;
            m_take.reset();
            m_portal.reset();
            if (endedBySharing && failure.isEmpty())
                emit sharingEnded();
            if (failure.isEmpty())
                emit finished(path);
            else
                emit failed(failure);
        },
        Qt::QueuedConnection);
}

void ScreenRecorder::stop()
{
    if (!m_take)
        return;
    m_take->stopRequested = true;
    closeAreaQuestion();
    // Still asking the portal or for the area: the take ends without a file once this returns.
    if (!m_thread)
        QMetaObject::invokeMethod(
            this, [this] { portalFailed(QString()); }, Qt::QueuedConnection);
}

bool ScreenRecorder::isRecording() const
{
    return m_take && m_take->endMicros < 0 && !m_take->stopRequested;
}

double ScreenRecorder::recordedSeconds() const
{
    if (!m_take)
        return m_lastLength;
    if (m_take->startMicros < 0)
        return 0;
    const int64_t end = m_take->endMicros >= 0 ? int64_t(m_take->endMicros) : av_gettime_relative();
    return std::max<int64_t>(0, end - m_take->startMicros) / 1e6;
}
