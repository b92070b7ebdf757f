#pragma once
#include "VideoPlayerBackend.h"

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

// The segment player on Qt Multimedia: a QMediaPlayer with its sound output and a QVideoSink that
// receives every frame, so the pane can draw them and take snapshots. Owned by its timeline
// player; main thread.
class QtVideoPlayerBackend : public VideoPlayerBackend
{
    Q_OBJECT
public:
    explicit QtVideoPlayerBackend(QObject *parent = nullptr);
    ~QtVideoPlayerBackend() override;

    void setSource(const QUrl &url) override;
    void play() override;
    void pause() override;
    bool isPlaying() const override;
    void setPosition(double seconds) override;
    double position() const override;
    void setRate(double rate) override;
    void setVolume(float volume) override;
    float volume() const override;
    QImage currentFrame() const override;

    QVideoSink *videoSink() const { return m_sink; }
    QMediaPlayer *player() const { return m_player; }

private:
    QMediaPlayer *m_player = nullptr; // child
    QAudioOutput *m_audio = nullptr;  // child
    QVideoSink *m_sink = nullptr;     // child
    bool m_loadedSent = false;        // loaded() told for the current source
    int m_sourceGeneration = 0;       // counts setSource calls; a late loaded() of an old one is dropped
};
