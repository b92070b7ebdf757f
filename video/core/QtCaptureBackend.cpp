/*
 * Captures camera and microphone through one Qt Multimedia session and records it to a movie file,
 * while a second, separate reader of the same microphone measures its loudness. The device setters
 * rebuild the session's inputs, and m_running decides whether a newly chosen device starts at once
 * or waits for startCapture(). Recording is driven by the recorder's state changes:
 * startRecording() and stopRecording() only ask, and the signals follow when the state has
 * changed. The level reader lives from startLevelSource() to stopLevelSource() and follows both
 * the running state and the chosen microphone.
 */
#include "QtCaptureBackend.h"

#include <QAudioInput>
#include <QAudioSource>
#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "VideoLog.h"

QtCaptureBackend::QtCaptureBackend(QObject *parent)
    : CaptureBackend(parent), m_devices(new QMediaDevices(this)), m_session(new QMediaCaptureSession(this)),
      m_recorder(new QMediaRecorder(this))
{
    m_session->setRecorder(m_recorder);
    QMediaFormat format(QMediaFormat::QuickTime);
    format.setVideoCodec(QMediaFormat::VideoCodec::H264);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    m_recorder->setMediaFormat(format);
    m_recorder->setQuality(QMediaRecorder::NormalQuality);
    connect(m_devices, &QMediaDevices::videoInputsChanged, this, &CaptureBackend::devicesChanged);
    connect(m_devices, &QMediaDevices::audioInputsChanged, this, &CaptureBackend::devicesChanged);
    connect(m_recorder, &QMediaRecorder::recorderStateChanged, this,
            [this](QMediaRecorder::RecorderState state) {
                if (state == QMediaRecorder::RecordingState) {
                    emit recordingStarted();
                } else if (state == QMediaRecorder::StoppedState && !m_takePath.isEmpty()) {
                    // The path is copied and cleared before the signal, so a slot that starts the
                    // next take from recordingFinished keeps the path it sets. The empty path
                    // afterwards also keeps another stop from being reported for the same take.
                    const QString path = m_takePath;
                    m_takePath.clear();
                    emit recordingFinished(path);
                }
            });
    connect(m_recorder, &QMediaRecorder::errorOccurred, this,
            [this](QMediaRecorder::Error, const QString &text) {
                qCWarning(lcVideo) << "take failed" << m_takePath << text;
                emit errorOccurred(text);
            });
}

QtCaptureBackend::~QtCaptureBackend()
{
    stopLevelSource();
    // The recorder is stopped before the camera, so a running take does not lose its picture
    // first.
    if (m_recorder->recorderState() != QMediaRecorder::StoppedState)
        m_recorder->stop();
    if (m_camera)
        m_camera->stop();
}

QList<CaptureBackend::Device> QtCaptureBackend::videoDevices() const
{
    QList<Device> list;
    for (const QCameraDevice &camera : QMediaDevices::videoInputs())
        list.append({camera.id(), camera.description(), false});
    return list;
}

QList<CaptureBackend::Device> QtCaptureBackend::audioDevices() const
{
    QList<Device> list;
    for (const QAudioDevice &microphone : QMediaDevices::audioInputs())
        list.append({microphone.id(), microphone.description(), false});
    return list;
}

QByteArray QtCaptureBackend::defaultVideoDevice() const
{
    return QMediaDevices::defaultVideoInput().id();
}

QByteArray QtCaptureBackend::defaultAudioDevice() const
{
    return QMediaDevices::defaultAudioInput().id();
}

void QtCaptureBackend::setVideoDevice(const QByteArray &id)
{
    // Choosing the camera already in use changes nothing, so its picture is not interrupted.
    if (m_camera && m_camera->cameraDevice().id() == id)
        return;
    // The session lets go of the camera before it is deleted. An empty id ends here, with no
    // camera at all.
    m_session->setCamera(nullptr);
    delete m_camera;
    m_camera = nullptr;
    if (id.isEmpty())
        return;
    for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
        if (device.id() != id)
            continue;
        m_camera = new QCamera(device, this);
        connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString &text) {
            qCWarning(lcVideo) << "camera failed" << text;
            emit errorOccurred(text);
        });
        m_session->setCamera(m_camera);
        if (m_running)
            m_camera->start();
        return;
    }
    qCWarning(lcVideo) << "camera is gone" << id;
}

void QtCaptureBackend::setAudioDevice(const QByteArray &id)
{
    // The level reader was opened on the old microphone, so it ends before the device is replaced.
    // Unlike the camera, the same id given again is set up anew.
    stopLevelSource();
    m_session->setAudioInput(nullptr);
    delete m_audioInput;
    m_audioInput = nullptr;
    // A null device is what makes startLevelSource() do nothing while no microphone is chosen.
    m_audioDevice = QAudioDevice();
    if (id.isEmpty())
        return;
    for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
        if (device.id() != id)
            continue;
        m_audioDevice = device;
        m_audioInput = new QAudioInput(device, this);
        m_session->setAudioInput(m_audioInput);
        if (m_running)
            startLevelSource();
        return;
    }
    qCWarning(lcVideo) << "microphone is gone" << id;
}

void QtCaptureBackend::setQuality(int quality)
{
    static const QMediaRecorder::Quality qualities[] = {
        QMediaRecorder::LowQuality, QMediaRecorder::NormalQuality, QMediaRecorder::VeryHighQuality};
    // Values out of range take the nearest step: -1 records as LowQuality, 5 as VeryHighQuality.
    m_recorder->setQuality(qualities[std::clamp(quality, 0, 2)]);
}

void QtCaptureBackend::setVideoOutput(QObject *output)
{
    m_session->setVideoOutput(output);
}

void QtCaptureBackend::startCapture()
{
    if (m_running)
        return;
    m_running = true;
    if (m_camera)
        m_camera->start();
    // Does nothing when setAudioDevice() has left no microphone.
    startLevelSource();
    emit runningChanged(true);
}

void QtCaptureBackend::stopCapture()
{
    if (!m_running)
        return;
    m_running = false;
    if (m_camera)
        m_camera->stop();
    stopLevelSource();
    emit runningChanged(false);
}

void QtCaptureBackend::startRecording(const QString &path)
{
    // Set before record(), because the state handler reports a take only when it finds a path
    // here.
    m_takePath = path;
    m_recorder->setOutputLocation(QUrl::fromLocalFile(path));
    m_recorder->record();
}

void QtCaptureBackend::stopRecording()
{
    // A paused recorder is stopped too, although isRecording() is false for it.
    if (m_recorder->recorderState() != QMediaRecorder::StoppedState)
        m_recorder->stop();
}

bool QtCaptureBackend::isRecording() const
{
    return m_recorder->recorderState() == QMediaRecorder::RecordingState;
}

double QtCaptureBackend::recordedSeconds() const
{
    // The recorder counts in milliseconds: 2500 gives 2.5.
    return double(m_recorder->duration()) / 1000.0;
}

void QtCaptureBackend::startLevelSource()
{
    if (m_levelSource || m_audioDevice.isNull())
        return;
    // A low rate and a single channel keep the work small, as the sound is only measured. A device
    // that refuses this format is read in its preferred one, which readLevel() handles by asking
    // the source for its format.
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!m_audioDevice.isFormatSupported(format))
        format = m_audioDevice.preferredFormat();
    m_levelSource = std::make_unique<QAudioSource>(m_audioDevice, format);
    m_levelInput = m_levelSource->start();
    if (m_levelInput)
        connect(m_levelInput, &QIODevice::readyRead, this, &QtCaptureBackend::readLevel);
}

void QtCaptureBackend::stopLevelSource()
{
    if (m_levelSource)
        m_levelSource->stop();
    m_levelSource.reset();
    // Without a reader nothing would update the level, and the last loudness would stay.
    m_level = 0;
}

void QtCaptureBackend::readLevel()
{
    if (!m_levelInput || !m_levelSource)
        return;
    // Everything waiting is taken, so the level covers the newest sound and none piles up.
    const QByteArray data = m_levelInput->readAll();
    const QAudioFormat format = m_levelSource->format();
    const int bytes = format.bytesPerSample();
    // Less than one whole sample leaves the level as it was and keeps the division below from a
    // count of zero.
    if (bytes <= 0 || data.size() < bytes)
        return;
    // Root mean square of the new samples, whatever their format.
    double sum = 0;
    // Bytes of an incomplete last sample are left out: 7 bytes at 2 a sample count as 3. Samples
    // of all channels are counted alike.
    const qsizetype count = data.size() / bytes;
    for (qsizetype i = 0; i < count; ++i)
        sum += std::pow(double(format.normalizedSampleValue(data.constData() + i * bytes)), 2.0);
    // Samples of 0.6 and -0.8 sum to 1.0 when squared, so the level is the root of 0.5, about
    // 0.71.
    m_level = std::clamp(std::sqrt(sum / double(count)), 0.0, 1.0);
}
