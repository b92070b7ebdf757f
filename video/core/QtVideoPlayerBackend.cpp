#include "QtVideoPlayerBackend.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>
#include <cmath>

#include "VideoLog.h"

QtVideoPlayerBackend::QtVideoPlayerBackend(QObject *parent)
    : VideoPlayerBackend(parent), m_player(new QMediaPlayer(this)), m_audio(new QAudioOutput(this)),
      m_sink(new QVideoSink(this))
{
    // Without a sound device (no sound server) the picture still plays, silently.
    if (!QMediaDevices::audioOutputs().isEmpty())
        m_player->setAudioOutput(m_audio);
    else
        qCInfo(lcVideo) << "no sound output: movies play without sound";
    m_player->setVideoSink(m_sink);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        if (frame.isValid())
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
    m_player->stop();
}

void QtVideoPlayerBackend::setSource(const QUrl &url)
{
    m_loadedSent = false;
    ++m_sourceGeneration;
    m_player->setSource(url);
}

void QtVideoPlayerBackend::play()
{
    m_player->play();
}

void QtVideoPlayerBackend::pause()
{
    m_player->pause();
}

bool QtVideoPlayerBackend::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

void QtVideoPlayerBackend::setPosition(double seconds)
{
    m_player->setPosition(qint64(std::llround(seconds * 1000.0)));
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
    return m_sink->videoFrame().toImage();
}
