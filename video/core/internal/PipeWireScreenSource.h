#pragma once
#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;

// Receives the picture of one PipeWire video node (the screen or window the desktop portal
// shares) and keeps the newest frame for the screen recorder's thread to take. PipeWire calls in
// on a thread of its own; open() and the destructor run on the thread that owns the source, the
// waits and newestFrame() on the recorder's thread. Only shared-memory buffers are asked for, so
// no graphics device is needed.
class PipeWireScreenSource
{
public:
    // A copy of one picture: rows of 4-byte pixels, `stride` bytes apart.
    struct Frame
    {
        QByteArray pixels;
        int width = 0;
        int height = 0;
        int stride = 0;
        int pixelFormat = -1; // an AVPixelFormat
        quint64 serial = 0;   // counts the frames received; 0: none yet
        // When the desktop made the picture, in microseconds of the monotonic clock: the buffer's
        // own time where the stream gives one, else when it was received here.
        qint64 madeMicros = 0;
    };

    PipeWireScreenSource();
    // Disconnects and stops PipeWire's thread.
    ~PipeWireScreenSource();
    PipeWireScreenSource(const PipeWireScreenSource &) = delete;
    PipeWireScreenSource &operator=(const PipeWireScreenSource &) = delete;

    // Connects through fd (a PipeWire connection, such as the portal's; duplicated, the caller keeps
    // its own) to the node. False with errorText when PipeWire will not take the connection.
    bool open(int fd, quint32 node, QString *errorText = nullptr);

    // Waits until a frame newer than `serial` has come, the stream has ended, `stop` is set or
    // `until` has passed. True when there is such a frame.
    bool waitForFrame(quint64 serial, std::chrono::steady_clock::time_point until,
                      const std::atomic<bool> &stop);
    // Waits until `until`, returning early when the stream ends or `stop` is set (checked at least
    // every tenth of a second).
    void waitUntil(std::chrono::steady_clock::time_point until, const std::atomic<bool> &stop);
    // Copies the newest frame into `frame` when it is newer than the one there; false otherwise.
    bool newestFrame(Frame &frame) const;
    // The stream ended: the sharing was stopped or the connection broke. Why, for the log.
    bool hasEnded() const;
    QString endReason() const;

    // PipeWire's callbacks; not for callers.
    void streamStateChanged(int state, const char *error);
    void formatChanged(const struct spa_pod *param);
    void processFrame();
    void coreError(int res, const char *message);

private:
    void end(const QString &reason);
    void close();

    pw_thread_loop *m_loop = nullptr;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_stream *m_stream = nullptr;
    struct Hooks;
    Hooks *m_hooks = nullptr;

    // Set on PipeWire's thread by formatChanged.
    int m_width = 0;
    int m_height = 0;
    int m_pixelFormat = -1;

    mutable std::mutex m_mutex; // guards what follows
    std::condition_variable m_changed;
    Frame m_newest;
    bool m_ended = false;
    QString m_endReason;
};
