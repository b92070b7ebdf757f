#pragma once
// Stand-ins for the movie player and the capture devices, and a small movie made with the ffmpeg
// command, for the video tests.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include "CaptureBackend.h"
#include "VideoPlayerBackend.h"

// Plays nothing: the test says when a movie is loaded, shows a frame or ends.
class FakePlayerBackend : public VideoPlayerBackend
{
public:
    void setSource(const QUrl &url) override
    {
        source = url;
        ++sourcesSet;
        positionSeconds = 0;
        playing = false;
    }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    bool isPlaying() const override { return playing; }
    void setPosition(double seconds) override { positionSeconds = seconds; }
    double position() const override { return positionSeconds; }
    void setRate(double r) override { rate = r; }
    void setVolume(float v) override { volumeValue = v; }
    float volume() const override { return volumeValue; }
    QImage currentFrame() const override { return frame; }

    void finishLoading(double duration, bool hasVideo = true) { emit loaded(duration, hasVideo); }
    void showFrame(QSize size = QSize(640, 480))
    {
        frame = QImage(size, QImage::Format_RGB32);
        frame.fill(Qt::darkBlue);
        emit frameShown();
    }
    void reachEnd() { emit endOfMedia(); }

    QUrl source;
    int sourcesSet = 0;
    double positionSeconds = 0;
    bool playing = false;
    double rate = 1;
    float volumeValue = 1;
    QImage frame;
};

// Devices as the test lists them. A take is a copy of `takeSource` written when it stops.
class FakeCaptureBackend : public CaptureBackend
{
public:
    FakeCaptureBackend(int cameras, int microphones)
    {
        for (int i = 0; i < cameras; ++i)
            cameraList.append(
                {QByteArray("cam") + QByteArray::number(i), QStringLiteral("Camera %1").arg(i), false});
        for (int i = 0; i < microphones; ++i)
            microphoneList.append(
                {QByteArray("mic") + QByteArray::number(i), QStringLiteral("Microphone %1").arg(i), false});
    }
    QList<Device> videoDevices() const override { return cameraList; }
    QList<Device> audioDevices() const override { return microphoneList; }
    QByteArray defaultVideoDevice() const override
    {
        return cameraList.isEmpty() ? QByteArray() : cameraList[0].id;
    }
    QByteArray defaultAudioDevice() const override
    {
        return microphoneList.isEmpty() ? QByteArray() : microphoneList[0].id;
    }
    void setVideoDevice(const QByteArray &id) override { camera = id; }
    void setAudioDevice(const QByteArray &id) override { microphone = id; }
    void setQuality(int q) override { quality = q; }
    void setVideoOutput(QObject *) override {}
    void startCapture() override
    {
        running = true;
        emit runningChanged(true);
    }
    void stopCapture() override
    {
        running = false;
        emit runningChanged(false);
    }
    bool isRunning() const override { return running; }
    void startRecording(const QString &path) override
    {
        takePath = path;
        recording = true;
        emit recordingStarted();
    }
    void stopRecording() override
    {
        if (!recording)
            return;
        recording = false;
        if (holdFinish) {
            finishHeld = true;
            return;
        }
        finishTake();
    }
    // Completes a take whose finish was held (holdFinish), as a recorder does a while after Stop.
    void finishTake()
    {
        finishHeld = false;
        if (!takeSource.isEmpty())
            QFile::copy(takeSource, takePath);
        emit recordingFinished(takePath);
    }
    bool isRecording() const override { return recording; }
    double recordedSeconds() const override { return seconds; }
    double audioLevel() const override { return 0.25; }

    void plug(const Device &device, bool video)
    {
        (video ? cameraList : microphoneList).append(device);
        emit devicesChanged();
    }

    QList<Device> cameraList;
    QList<Device> microphoneList;
    QByteArray camera;
    QByteArray microphone;
    int quality = -1;
    bool running = false;
    bool recording = false;
    QString takePath;
    QString takeSource;
    bool holdFinish = false; // a stopped take's file is completed only by finishTake()
    bool finishHeld = false; // a take is stopped and waits for finishTake()
    double seconds = 0;
};

// A movie of `seconds` at `size` with a tone, written by the ffmpeg command; false when it could
// not be made.
inline bool makeTestMovie(const QString &path, double seconds, const QString &size = QStringLiteral("64x48"))
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return false;
    QProcess process;
    process.start(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i",
                           QStringLiteral("testsrc=duration=%1:size=%2:rate=10").arg(seconds).arg(size), "-f",
                           "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                           "-c:v", "mpeg4", "-c:a", "aac", "-shortest", path});
    return process.waitForFinished(30000) && process.exitCode() == 0 && QFile::exists(path);
}
