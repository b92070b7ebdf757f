/*
 * Each movie gets a fresh QMediaPlayer, while the video widget and audio output are kept and
 * handed from one player to the next. Reaching the end of the media triggers movieEnded(), which
 * rewinds and plays again.
 */
#include "LBVideoView.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QResizeEvent>
#include <QVideoWidget>

LBVideoView::LBVideoView(QWidget *parent) : QWidget(parent)
{
    m_playerLayer = new QVideoWidget(this);
    m_playerLayer->setAspectRatioMode(Qt::KeepAspectRatio);
    m_playerLayer->setGeometry(rect());
    m_audio = new QAudioOutput(this);
}

LBVideoView::~LBVideoView()
{
    if (m_player)
        m_player->stop();
}

void LBVideoView::playVideoWithURL(const QUrl &url)
{
    if (m_player) {
        // Disconnected before stopping, so status changes from the old player no longer reach this
        // view. Deletion is deferred because the call may come from one of that player's own
        // signals.
        m_player->disconnect(this);
        m_player->stop();
        m_player->setVideoOutput(nullptr);
        m_player->deleteLater();
    }
    m_player = new QMediaPlayer(this);
    m_player->setAudioOutput(m_audio);
    m_player->setVideoOutput(m_playerLayer);
    // Only this view's own player restarts it; other players ending are none of its business.
    QMediaPlayer *player = m_player;
    connect(player, &QMediaPlayer::mediaStatusChanged, this,
            [this, player](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia && player == m_player)
                    movieEnded();
            });
    m_player->setSource(url);
    m_player->play();
}

void LBVideoView::movieEnded()
{
    // Without this check a second call would throw a restarted movie back to its beginning.
    if (!m_player || m_player->playbackState() == QMediaPlayer::PlayingState)
        return;
    m_player->setPosition(0);
    m_player->play();
}

void LBVideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_playerLayer->setGeometry(rect());
}
