#pragma once
#include <QAudioDevice>
#include <QCameraDevice>
#include <QPointer>
#include <memory>

#include "CaptureBackend.h"

class QAudioInput;
class QAudioSource;
class QCamera;
class QIODevice;
class QMediaCaptureSession;
class QMediaDevices;
class QMediaRecorder;

// The recorder's capture on Qt Multimedia: a QMediaCaptureSession with a QCamera, a QAudioInput
// and a QMediaRecorder writing QuickTime (H.264 and AAC); the device lists follow QMediaDevices
// as devices come and go; a QAudioSource on the same microphone feeds the level meter. Owned by
// its AVRecorderDocument; main thread.
class QtCaptureBackend : public CaptureBackend
{
    Q_OBJECT
public:
    explicit QtCaptureBackend(QObject *parent = nullptr);
    ~QtCaptureBackend() override;

    QList<Device> videoDevices() const override;
    QList<Device> audioDevices() const override;
    QByteArray defaultVideoDevice() const override;
    QByteArray defaultAudioDevice() const override;
    void setVideoDevice(const QByteArray &id) override;
    void setAudioDevice(const QByteArray &id) override;
    void setQuality(int quality) override;
    void setVideoOutput(QObject *output) override;
    void startCapture() override;
    void stopCapture() override;
    bool isRunning() const override { return m_running; }
    void startRecording(const QString &path) override;
    void stopRecording() override;
    bool isRecording() const override;
    double recordedSeconds() const override;
    double audioLevel() const override { return m_level; }

private:
    void startLevelSource();
    void stopLevelSource();
    void readLevel();

    QMediaDevices *m_devices = nullptr;        // child
    QMediaCaptureSession *m_session = nullptr; // child
    QMediaRecorder *m_recorder = nullptr;      // child
    QCamera *m_camera = nullptr;               // child; null without a camera
    QAudioInput *m_audioInput = nullptr;       // child; null without a microphone
    QAudioDevice m_audioDevice;
    std::unique_ptr<QAudioSource> m_levelSource;
    QPointer<QIODevice> m_levelInput; // owned by m_levelSource
    QString m_takePath;
    bool m_running = false;
    double m_level = 0;
};
