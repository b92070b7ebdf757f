#pragma once
#include <QUrl>
#include <QWidget>

class QAudioOutput;
class QMediaPlayer;
class QVideoWidget;

// Plays one movie, fitted to the view with its aspect kept, and loops it: when its own player
// reaches the end it starts again from the beginning. Used by the welcome tour. Main thread.
class LBVideoView : public QWidget
{
public:
    explicit LBVideoView(QWidget *parent = nullptr);
    ~LBVideoView() override;

    // Replaces any movie playing and starts the one at url.
    void playVideoWithURL(const QUrl &url);
    // Called when the own player reaches the end: restarts it unless it is already playing again.
    void movieEnded();

    QMediaPlayer *player() const { return m_player; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QVideoWidget *m_playerLayer = nullptr; // child, always the view's size
    QMediaPlayer *m_player = nullptr;      // child; null before the first movie
    QAudioOutput *m_audio = nullptr;       // child
};
