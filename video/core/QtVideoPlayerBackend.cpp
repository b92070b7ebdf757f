#include "QtVideoPlayerBackend.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>
#include <cmath>

#include "VideoLog.h"

QtVideoPlayerBackend::QtVideoPlayerBackend(QObject *parent)
    : VideoPlayerBackend(parent), m_player(new QMediaPlayer(this)), m_audio(new QAudioOutput(this)),
      m_sink(new QVideoSink(this))
{
    m_player->setAudioOutput(m_audio);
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
                emit loaded(double(m_player->duration()) / 1000.0, m_player->hasVideo());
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
