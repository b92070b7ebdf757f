#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

// The devices and the capture session behind a video note's recorder: cameras, microphones, a
// running session with a preview, and a movie take written to a file. The real one is Qt
// Multimedia (QtCaptureBackend); tests give the recorder a fake through
// AVRecorderDocument::setBackendFactory. Main thread.
class CaptureBackend : public QObject
{
    Q_OBJECT
public:
    struct Device
    {
        QByteArray id;
        QString name;
        bool providesAudio = false; // delivers its own sound with the picture
    };

    using QObject::QObject;

    // Cameras first, then devices that deliver picture and sound together.
    virtual QList<Device> videoDevices() const = 0;
    virtual QList<Device> audioDevices() const = 0;
    virtual QByteArray defaultVideoDevice() const = 0; // empty: none
    virtual QByteArray defaultAudioDevice() const = 0;

    // The camera to capture from; empty: none (the screen is recorded elsewhere).
    virtual void setVideoDevice(const QByteArray &id) = 0;
    virtual void setAudioDevice(const QByteArray &id) = 0; // empty: no microphone
    // 0 low, 1 medium, 2 high.
    virtual void setQuality(int quality) = 0;
    // Where the live picture goes (a QVideoWidget or QVideoSink); null: nowhere.
    virtual void setVideoOutput(QObject *output) = 0;

    virtual void startCapture() = 0;
    virtual void stopCapture() = 0;
    virtual bool isRunning() const = 0;

    // A take into path; recordingStarted follows when the file is being written.
    virtual void startRecording(const QString &path) = 0;
    // recordingFinished follows once the file is complete.
    virtual void stopRecording() = 0;
    virtual bool isRecording() const = 0;
    // Length of the running take, seconds.
    virtual double recordedSeconds() const = 0;
    // Linear level of the microphone now, 0..1.
    virtual double audioLevel() const = 0;

signals:
    void devicesChanged();
    void runningChanged(bool running);
    void recordingStarted();
    void recordingFinished(const QString &path);
    void errorOccurred(const QString &message);
};
