#include "QtVideoPlayerBackend.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <algorithm>
#include <cmath>

#include "VideoFrameReceiver.h"
#include "VideoLog.h"

QtVideoPlayerBackend::QtVideoPlayerBackend(QObject *parent)
    : VideoPlayerBackend(parent), m_player(new QMediaPlayer(this)), m_audio(new QAudioOutput(this)),
      m_frames(new VideoFrameReceiver(this))
{
    // Without a sound device (no sound server) the picture still plays, silently.
    if (!QMediaDevices::audioOutputs().isEmpty())
        m_player->setAudioOutput(m_audio);
    else
        qCInfo(lcVideo) << "no sound output: movies play without sound";
    m_player->setVideoSink(m_frames->sink());
    m_seekCheck.setSingleShot(true);
    m_seekCheck.setInterval(kSeekCheckMs);
    connect(&m_seekCheck, &QTimer::timeout, this, &QtVideoPlayerBackend::checkSeek);
    m_frameCheck.setSingleShot(true);
    m_frameCheck.setInterval(kFrameCheckMs);
    connect(&m_frameCheck, &QTimer::timeout, this, &QtVideoPlayerBackend::checkFrame);
    connect(m_frames, &VideoFrameReceiver::frameReady, this, [this](const QImage &image, double start) {
        m_frame = image;
        m_frameTime = start;
        m_awaitingFrame = false;
        m_frameCheck.stop();
        emit frameShown();
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferedMedia:
            if (!m_loadedSent) {
                m_loadedSent = true;
                // Told after the status change has run its course: a position set from inside it
                // is lost.
                const int source = m_sourceGeneration;
                const double length = double(m_player->duration()) / 1000.0;
                const bool hasVideo = m_player->hasVideo();
                QMetaObject::invokeMethod(
                    this,
                    [this, source, length, hasVideo] {
                        if (source == m_sourceGeneration)
                            emit loaded(length, hasVideo);
                    },
                    Qt::QueuedConnection);
            }
            break;
        case QMediaPlayer::EndOfMedia:
            m_seekTargetMs = -1;
            m_seekCheck.stop();
            emit endOfMedia();
            break;
        case QMediaPlayer::InvalidMedia:
            emit failed(m_player->errorString());
            break;
        default:
            break;
        }
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &text) {
        qCWarning(lcVideo) << "movie failed" << m_player->source() << text;
        emit failed(text);
    });
}

QtVideoPlayerBackend::~QtVideoPlayerBackend()
{
    // The player lets the receiver's sink go before the receiver takes it down.
    m_player->stop();
    delete m_player;
    m_player = nullptr;
}

void QtVideoPlayerBackend::setSource(const QUrl &url)
{
    m_seekTargetMs = -1;
    m_seekCheck.stop();
    m_awaitingFrame = false;
    m_frameCheck.stop();
    m_loadedSent = false;
    m_frameTime = -1;
    m_playedSinceSource = false;
    ++m_sourceGeneration;
    m_player->setSource(url);
}

void QtVideoPlayerBackend::play()
{
    m_awaitingFrame = false;
    m_frameCheck.stop();
    if (!m_playedSinceSource && m_player->audioOutput() && m_player->hasAudio()) {
        // The media framework drives the pipeline by the system clock, and its sound sink follows
        // that clock by the sound server's stream time. A movie that sat paused since it opened
        // (showing its first frame, or a frame a click brought it to) finds that stream time as
        // far ahead as it sat, and the sink drops that much of the sound as late: the picture and
        // the clock run while the speakers stay silent for seconds. A sound output attached anew
        // starts its stream with the playback, so the sound starts with the picture. A movie
        // without sound keeps its output: attached anew, it would wait for sound that never comes.
        m_player->setAudioOutput(nullptr);
        m_player->setAudioOutput(m_audio);
    }
    m_playedSinceSource = true;
    m_player->play();
}

void QtVideoPlayerBackend::pause()
{
    const bool wasPlaying = isPlaying();
    m_player->pause();
    // Paused from playing, the last frame stays; paused from open, the frame at the place is new.
    if (!wasPlaying)
        awaitFrame();
}

bool QtVideoPlayerBackend::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

void QtVideoPlayerBackend::setPosition(double seconds)
{
    m_seekTargetMs = std::max<qint64>(0, std::llround(seconds * 1000.0));
    m_seekTries = 0;
    m_sinceSeek.start();
    m_player->setPosition(m_seekTargetMs);
    m_seekCheck.start();
    if (!isPlaying())
        awaitFrame();
}

void QtVideoPlayerBackend::awaitFrame()
{
    m_awaitingFrame = true;
    m_frameTries = 0;
    m_frameCheck.start();
}

void QtVideoPlayerBackend::checkFrame()
{
    if (!m_awaitingFrame || isPlaying() || !m_player->hasVideo())
        return;
    if (++m_frameTries > kFrameTries) {
        qCWarning(lcVideo) << "the paused movie" << m_player->source() << "sent no picture";
        m_awaitingFrame = false;
        return;
    }
    // A paused pipeline sends the frame at its place again after a seek. The player takes a seek
    // to where it already is for done, so it is sent a millisecond beside it, which shows the
    // same frame.
    qint64 at = m_seekTargetMs >= 0 ? m_seekTargetMs : m_player->position();
    if (at == m_player->position())
        at = at > 0 ? at - 1 : at + 1;
    qCDebug(lcVideo) << "no picture of the paused movie yet; asked again at" << at << "ms";
    m_player->setPosition(at);
    m_frameCheck.start();
}

void QtVideoPlayerBackend::checkSeek()
{
    if (m_seekTargetMs < 0)
        return;
    // Where the pipeline is now; a movie that plays has moved on from the target since.
    const qint64 at = m_player->position();
    const qint64 moved = isPlaying() ? m_sinceSeek.elapsed() : 0;
    const qint64 length = m_player->duration();
    const bool atEnd =
        length > 0 && at >= length - kSeekToleranceMs && m_seekTargetMs >= length - kSeekToleranceMs;
    if (atEnd ||
        (at >= m_seekTargetMs - kSeekToleranceMs && at <= m_seekTargetMs + moved + kSeekToleranceMs)) {
        m_seekTargetMs = -1;
        return;
    }
    if (++m_seekTries > kSeekTries) {
        qCWarning(lcVideo) << "a seek to" << m_seekTargetMs << "ms did not take; the movie stays at" << at;
        m_seekTargetMs = -1;
        return;
    }
    qCDebug(lcVideo) << "seek to" << m_seekTargetMs << "ms did not take (at" << at << "), asked again";
    m_sinceSeek.start();
    m_player->setPosition(m_seekTargetMs);
    m_seekCheck.start();
}

double QtVideoPlayerBackend::position() const
{
    return double(m_player->position()) / 1000.0;
}

void QtVideoPlayerBackend::setRate(double rate)
{
    m_player->setPlaybackRate(rate);
}

void QtVideoPlayerBackend::setVolume(float volume)
{
    m_audio->setVolume(volume);
}

float QtVideoPlayerBackend::volume() const
{
    return m_audio->volume();
}

QImage QtVideoPlayerBackend::currentFrame() const
{
    return m_frame;
}
