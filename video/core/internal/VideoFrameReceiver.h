#pragma once
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QVideoFrame>

#include <memory>

class QThread;
class QVideoSink;

// Receives a movie's frames for the segment player and hands them on as images. The media
// framework gives each frame to the thread its video sink belongs to and waits 0.3 s for that
// thread to take it (1 s for the first format); a frame taken too late, or a handover that takes
// longer than that, fails the whole movie ("Internal data stream error"). The window's thread
// cannot promise that (a long layout, a probe, a loaded machine), so the sink lives on a thread
// of this receiver's own that does nothing else, and each frame is turned into an image there, on
// the processor: the media library's own conversion sets up a graphics pipeline for every frame
// where the platform has OpenGL, which takes far longer than a frame with a software renderer.
// Made and owned on the main thread; frameReady arrives there.
class VideoFrameReceiver : public QObject
{
    Q_OBJECT
public:
    explicit VideoFrameReceiver(QObject *parent = nullptr);
    // Stops the thread; the sink goes with it. Its player must have let it go first.
    ~VideoFrameReceiver() override;

    // Give this to the media player; it lives on the receiver's thread.
    QVideoSink *sink() const { return m_sink.get(); }

    // The frame as an RGB image at its own size, converted on the processor; null for an invalid
    // frame or one that cannot be read. Any thread.
    static QImage imageOf(const QVideoFrame &frame);

signals:
    // The newest frame the sink received, as an image, and its place in the movie (seconds; -1
    // when the frame has none). Frames that came while an earlier one was being converted are
    // skipped for the newest.
    void frameReady(const QImage &image, double startSeconds);

private:
    void convertPending(); // on the receiver's thread

    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QVideoSink> m_sink; // moved to m_thread
    QObject *m_worker = nullptr;        // on m_thread; deleted with it
    QMutex m_mutex;                     // guards what follows
    QVideoFrame m_pending;
    bool m_conversionQueued = false;
};
