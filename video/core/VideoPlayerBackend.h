#pragma once
#include <QImage>
#include <QObject>
#include <QUrl>

// One movie at a time, as the segment timeline drives it: the real one plays through Qt
// Multimedia (QtVideoPlayerBackend), tests use a fake. Times are seconds within the movie set by
// setSource. Main thread.
class VideoPlayerBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setSource(const QUrl &url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
    virtual void setPosition(double seconds) = 0;
    virtual double position() const = 0;
    virtual void setRate(double rate) = 0;
    virtual void setVolume(float volume) = 0; // 0..1
    virtual float volume() const = 0;
    // The frame shown last; null before the first.
    virtual QImage currentFrame() const = 0;

signals:
    // The source is open: its length (seconds, 0 when unknown) and whether it has a picture.
    void loaded(double duration, bool hasVideo);
    // A frame of the source was shown (the first one after setSource among them).
    void frameShown();
    void endOfMedia();
    void failed(const QString &message);
};
