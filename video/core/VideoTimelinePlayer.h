#pragma once
#include <QImage>
#include <QObject>
#include <QSize>
#include <memory>

#include "VideoSegmentTimeline.h"

class VideoPlayerBackend;

// Plays a video note's takes (or one movie) as one timeline over a single-movie backend: a time
// is turned into a take and an offset, the take is loaded and the backend moved there; at the end
// of a take the next one follows. Seeks asked for before the first take is open (or, whichever
// comes first, its first frame is shown) are held and applied then. Owned by the video pane; main
// thread.
class VideoTimelinePlayer : public QObject
{
    Q_OBJECT
public:
    explicit VideoTimelinePlayer(std::unique_ptr<VideoPlayerBackend> backend, QObject *parent = nullptr);
    ~VideoTimelinePlayer() override;

    VideoPlayerBackend *backend() const { return m_backend.get(); }
    const VideoSegmentTimeline &timeline() const { return m_timeline; }

    // Replaces the takes; the first is loaded and the player waits for its first frame again.
    void setTimeline(const VideoSegmentTimeline &timeline);
    // Adds a take at the end without moving the player (a take just recorded).
    void appendSegment(const QUrl &url, double duration);
    void clear();

    // The first take is open or has shown its first frame.
    bool isReady() const { return m_ready; }
    bool hasVideo() const { return m_hasVideo; }
    // Pixels of the frames shown; empty before the first frame.
    QSize videoSize() const { return m_videoSize; }

    // Seconds on the whole timeline; -1 without takes.
    double currentTime() const;
    double duration() const { return m_timeline.duration(); }
    // Before the player is ready the time is kept and applied when it is.
    void setCurrentTime(double seconds);
    double delayedSeek() const { return m_delayedSeek; }
    int currentSegment() const { return m_current; }

    void play();
    void pause();
    bool isPlaying() const { return m_playing; }
    void setRate(double rate);
    double rate() const { return m_rate; }

    // The frame shown now, at its own size; null before the first.
    QImage snapshot() const;

signals:
    void readyForDisplay();
    // The last take played to its end; the player is paused there.
    void finished();
    void failed(const QString &message);

private:
    void load(int index, double offset, bool playAfter);
    void becomeReady();

    std::unique_ptr<VideoPlayerBackend> m_backend;
    VideoSegmentTimeline m_timeline;
    int m_current = -1;          // the take in the backend; -1 none
    bool m_sourceLoaded = false; // the backend's take is open
    double m_pendingOffset = 0;  // where to go in a take still loading
    bool m_playAfterLoad = false;
    bool m_ready = false;
    bool m_hasVideo = false;
    QSize m_videoSize;
    double m_delayedSeek = -1; // -1 none
    bool m_playing = false;
    double m_rate = 1.0;
};
