#pragma once
#include <QElapsedTimer>
#include <QTimer>

#include "VideoPlayerBackend.h"

class QAudioOutput;
class QMediaPlayer;
class VideoFrameReceiver;

// The segment player on Qt Multimedia: a QMediaPlayer with its sound output, whose frames come
// as images through a VideoFrameReceiver (off this thread), so the pane can draw them and take
// snapshots. Owned by its timeline player; main thread.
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
    // Seconds into the movie of the frame shown last; -1 before the first (or when it had no time).
    double currentFrameTime() const { return m_frameTime; }

    QMediaPlayer *player() const { return m_player; }

private:
    // How long after a seek it is checked, how far from its target it may land, and how often it
    // is asked again before it is given up.
    static constexpr int kSeekCheckMs = 150;
    static constexpr qint64 kSeekToleranceMs = 400;
    static constexpr int kSeekTries = 20;
    // The pipeline refuses a seek while it cannot tell the movie's length (a state change under
    // way, as right after a take is loaded on a busy machine); it keeps its place and says nothing.
    // A seek that did not take is asked again until it does.
    void checkSeek();
    // A paused movie sends one frame for its place, and the media framework waits only a short
    // while for this thread to take it: on a busy machine it can be dropped, and the pane would
    // stay black until Play. Until a frame comes it is asked for again.
    static constexpr int kFrameCheckMs = 1000;
    static constexpr int kFrameTries = 60;
    void awaitFrame();
    void checkFrame();

    QMediaPlayer *m_player = nullptr;       // child
    QAudioOutput *m_audio = nullptr;        // child
    VideoFrameReceiver *m_frames = nullptr; // child
    QImage m_frame;                         // the frame shown last
    double m_frameTime = -1;                // its place in the movie, seconds
    bool m_loadedSent = false;              // loaded() told for the current source
    bool m_playedSinceSource = false;       // the current source has played
    int m_sourceGeneration = 0; // counts setSource calls; a late loaded() of an old one is dropped
    qint64 m_seekTargetMs = -1; // the position last asked for, until it is reached
    int m_seekTries = 0;
    QElapsedTimer m_sinceSeek;
    QTimer m_seekCheck;
    bool m_awaitingFrame = false; // paused at a place whose frame has not come
    int m_frameTries = 0;
    QTimer m_frameCheck;
};
