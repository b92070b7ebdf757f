/*
 * Records takes from a camera and microphone, or from the screen, into a file the caller names,
 * and reports to an owner and a take listener. beginTake() sets the file, starts capture, settles
 * the screen area if needed and then switches recording on, which hands the work to the capture
 * backend or to a ScreenRecorder. Stopping is asynchronous: the end is reported once capture has
 * been stopped and the writer has finished the file, in whichever order that happens. A handful of
 * flags carry this state between the callbacks, so the order in which they are set matters.
 */
#include "AVRecorderDocument.h"

#include <QCoreApplication>

#include <memory>
#include <utility>

#include "QtCaptureBackend.h"
#include "ScreenRecorder.h"
#include "UserDefaults.h"
#include "VideoLog.h"

namespace {

AVRecorderDocument::BackendFactory &backendFactory()
{
    // Shared by all documents and built on first use. A document reads it in its constructor, so a
    // change does not affect documents that already exist.
    static AVRecorderDocument::BackendFactory factory;
    return factory;
}

int indexOfDevice(const QList<CaptureBackend::Device> &devices, const QByteArray &id)
{
    for (int i = 0; i < devices.size(); ++i)
        if (devices.at(i).id == id)
            return i;
    // Callers take -1 as "this device is gone" and choose another.
    return -1;
}

} // namespace

void AVRecorderDocument::setBackendFactory(BackendFactory factory)
{
    backendFactory() = std::move(factory);
}

QStringList AVRecorderDocument::qualityTitles()
{
    // The order is the quality index used throughout: 0 low, 1 medium, 2 high.
    return {tr("Low (~100MB/hour)"), tr("Medium (~400MB/hour)"), tr("High (~3GB/hour)")};
}

AVRecorderDocument::AVRecorderDocument(int fixedQuality, AVRecorderOwner *owner, QObject *parent)
    : QObject(parent), m_owner(owner), m_initialQuality(fixedQuality)
{
    m_backend = backendFactory() ? backendFactory()() : std::make_unique<QtCaptureBackend>();
    // m_backend owns the backend, and a QObject parent would delete it a second time.
    m_backend->setParent(nullptr);
    connect(m_backend.get(), &CaptureBackend::devicesChanged, this, &AVRecorderDocument::refreshDevices);
    connect(m_backend.get(), &CaptureBackend::runningChanged, this, [this](bool running) {
        // The stop of the session is not passed on from here; maybeFinishProcessing() reports that
        // once the file is finished too.
        if (running) {
            qCDebug(lcVideo) << "did start running";
            if (m_owner)
                m_owner->readyToRecord();
        }
    });
    connect(m_backend.get(), &CaptureBackend::recordingStarted, this, [this] {
        qCInfo(lcVideo) << "Did start recording to" << m_filePath;
        // Set before the owner is told, so that duration() already counts if the owner asks for it
        // in that call.
        m_startReported = true;
        if (m_owner)
            m_owner->recordingSuccessfullyStarted();
        tellListener([](Listener *l) { l->takeFileBegun(); });
    });
    connect(m_backend.get(), &CaptureBackend::recordingFinished, this,
            [this](const QString &) { takeEnded(); });
    connect(m_backend.get(), &CaptureBackend::errorOccurred, this, [this](const QString &message) {
        // An error while the file is being finished counts as its end; otherwise the stop would go
        // on waiting for a finished signal. takeEnded() accepts one end per take, so a later
        // signal does no harm.
        if (m_takeFinishing)
            takeEnded();
        emit problem(message);
    });

    // The first devices: the default camera and microphone.
    const QByteArray camera = m_backend->defaultVideoDevice();
    // Filled before a camera is selected, because selecting one looks it up in this list to see
    // whether it brings its own sound.
    m_videoDevices = m_backend->videoDevices();
    if (!camera.isEmpty()) {
        setSelectedVideoDevice(camera);
        setSelectedAudioDevice(m_backend->defaultAudioDevice());
    }
    m_levelTimer.setInterval(60);
    connect(&m_levelTimer, &QTimer::timeout, this, &AVRecorderDocument::updateAudioLevels);
    // The first refresh chooses again by the number of devices: with two cameras, the one at index
    // 1 replaces the default set above.
    refreshDevices();
}

AVRecorderDocument::~AVRecorderDocument()
{
    qCDebug(lcVideo) << "avrecorder dealloc" << this;
    // The pointer is cleared before the call, so the listener is not reached again through this
    // object while it handles the news.
    if (Listener *listener = std::exchange(m_takeListener, nullptr))
        listener->recorderGone(this);
    // Set before anything is stopped: signals raised by the stops below then find no owner, and no
    // completion is queued.
    m_deallocing = true;
    m_owner = nullptr;
    dropScreenQuestion();
    m_levelTimer.stop();
    if (m_screenRecorder && m_screenRecorder->isRecording())
        m_screenRecorder->stop();
    m_backend->stopRecording();
    m_backend->stopCapture();
}

// ---------------------------------------------------------------------------------------------
// Devices

void AVRecorderDocument::refreshDevices()
{
    m_videoDevices = m_backend->videoDevices();
    m_audioDevices = m_backend->audioDevices();
    qCInfo(lcVideo) << "Cameras:" << m_videoDevices.size() << "microphones:" << m_audioDevices.size();

    // The user's choice stays while its device is there; otherwise the second device of several,
    // else the only one.
    const int keptVideo = m_screen && m_refreshedOnce ? int(m_videoDevices.size())
                                                      : indexOfDevice(m_videoDevices, m_selectedVideo);
    // "Record Screen" sits one past the last camera, so its index moves with the list: with two
    // cameras it is 2, and after a third is plugged in it is 3.
    int video = keptVideo;
    // With no camera the choice is 0, which equals the list's size, so videoInputChanged() takes
    // it as the screen.
    if (!m_refreshedOnce || video < 0)
        video = m_videoDevices.size() >= 2 ? 1 : 0;
    if (m_videoDevices.isEmpty())
        emit problem(tr("No video input could be found."));
    m_videoIndex = video;
    videoInputChanged();

    // When the camera brings its own sound no microphone is selected, so the lookup gives -1 and
    // one is chosen by count; setSelectedAudioDevice() then drops it again.
    int audio = indexOfDevice(m_audioDevices, m_selectedAudio);
    if (!m_refreshedOnce || audio < 0)
        audio = m_audioDevices.size() >= 2 ? 1 : 0;
    if (m_audioDevices.isEmpty()) {
        emit problem(tr("No audio input could be found."));
        m_audioIndex = -1;
    } else {
        m_audioIndex = audio;
        audioInputChanged();
    }

    // A note records all its takes in one quality: once fixed, the pop-up goes.
    const int fixed = m_refreshedOnce ? m_qualityIndex : m_initialQuality;
    // From the second refresh on, the quality in use is kept. The last branch therefore runs at
    // the first refresh alone, when no quality was given.
    if (fixed >= 0 && m_refreshedOnce) {
        m_showsQualityPopup = false;
    } else if (fixed >= 0) {
        // A given quality above the last preset is capped: 5 becomes 2.
        m_qualityIndex = std::min(fixed, 2);
        m_showsQualityPopup = false;
    } else {
        // Medium, unless the screen is the source: screen takes get the high preset.
        m_qualityIndex = m_screen ? 2 : 1;
    }
    qCDebug(lcVideo) << "Fixed quality is" << m_qualityIndex;
    // Comes after videoInputChanged(), which may have sent the high preset for the screen, so the
    // backend ends up with the quality settled here.
    videoQualityChanged();
    // Set last, since the choices above all depend on whether this is the first refresh.
    m_refreshedOnce = true;
    emit choicesChanged();
}

QStringList AVRecorderDocument::videoPopupItems() const
{
    QStringList items;
    for (const CaptureBackend::Device &d : m_videoDevices)
        items << d.name;
    // Last in the list, so its index equals the number of cameras; selectVideoInput() and
    // videoInputChanged() rely on that.
    items << recordScreenTitle();
    return items;
}

QStringList AVRecorderDocument::audioPopupItems() const
{
    QStringList items;
    for (const CaptureBackend::Device &d : m_audioDevices)
        items << d.name;
    return items;
}

void AVRecorderDocument::selectVideoInput(int index)
{
    // The list's size itself is allowed, as it means the screen: with two cameras 0 and 1 are
    // cameras, 2 is the screen and 3 is refused.
    if (index == m_videoIndex || index < 0 || index > m_videoDevices.size())
        return;
    qCDebug(lcVideo) << "selectVideoInput" << index;
    m_videoIndex = index;
    videoInputChanged();
    emit choicesChanged();
}

void AVRecorderDocument::selectAudioInput(int index)
{
    // Here the list's size is refused, because the microphones have no extra entry after them.
    if (index == m_audioIndex || index < 0 || index >= m_audioDevices.size())
        return;
    qCDebug(lcVideo) << "selectAudioInput" << index;
    m_audioIndex = index;
    audioInputChanged();
    emit choicesChanged();
}

void AVRecorderDocument::selectQuality(int index)
{
    if (index < 0 || index > 2)
        return; // a preset the session does not have leaves the quality as it was
    m_qualityIndex = index;
    videoQualityChanged();
    emit choicesChanged();
}

void AVRecorderDocument::videoInputChanged()
{
    qCDebug(lcVideo) << "Going to try to select" << m_videoIndex << "of" << m_videoDevices.size();
    if (m_videoIndex < 0 || m_videoIndex >= m_videoDevices.size()) {
        // "Record Screen": screen takes are large; they get the high preset.
        m_videoIndex = int(m_videoDevices.size());
        setSelectedVideoDevice({});
        m_qualityIndex = 2;
        videoQualityChanged();
    } else {
        // Choosing a camera leaves the quality as it is.
        setSelectedVideoDevice(m_videoDevices.at(m_videoIndex).id);
    }
}

void AVRecorderDocument::audioInputChanged()
{
    // An index of -1, set when there is no microphone, selects nothing.
    if (m_audioIndex >= 0 && m_audioIndex < m_audioDevices.size())
        setSelectedAudioDevice(m_audioDevices.at(m_audioIndex).id);
}

void AVRecorderDocument::videoQualityChanged()
{
    m_backend->setQuality(m_qualityIndex);
}

void AVRecorderDocument::setSelectedVideoDevice(const QByteArray &id)
{
    qCDebug(lcVideo) << "SetSelectedVideoDevice" << id;
    m_selectedVideo = id;
    // An empty id stands for the screen. Both members must be set before the sound check below,
    // which reads them.
    m_screen = id.isEmpty();
    m_backend->setVideoDevice(id);
    if (selectedVideoDeviceProvidesAudio())
        setSelectedAudioDevice({});
}

void AVRecorderDocument::setSelectedAudioDevice(const QByteArray &id)
{
    qCDebug(lcVideo) << "setSelectedAudioDevice" << id;
    // Checked here as well, so that a microphone picked later cannot replace the sound of a camera
    // that brings its own.
    const QByteArray use = selectedVideoDeviceProvidesAudio() ? QByteArray() : id;
    m_selectedAudio = use;
    m_backend->setAudioDevice(use);
}

bool AVRecorderDocument::selectedVideoDeviceProvidesAudio() const
{
    if (m_screen)
        return false;
    const int i = indexOfDevice(m_videoDevices, m_selectedVideo);
    // A camera that is no longer in the list counts as one without sound.
    return i >= 0 && m_videoDevices.at(i).providesAudio;
}

bool AVRecorderDocument::hasRecordingDevice() const
{
    // The screen has an empty id, so it has to be asked for separately.
    return !m_selectedVideo.isEmpty() || m_screen || !m_selectedAudio.isEmpty();
}

// ---------------------------------------------------------------------------------------------
// Capture and takes

void AVRecorderDocument::startCapture()
{
    if (m_capturing)
        return;
    qCDebug(lcVideo) << "Startcapture";
    m_capturing = true;
    // Restarting takes back a stop that still waits for its file; maybeFinishProcessing() then
    // returns without reporting it.
    m_stopPending = false;
    m_backend->startCapture();
    m_levelTimer.start();
}

void AVRecorderDocument::stopCapture()
{
    // Closed first, so that a late answer cannot begin a take after capture has stopped.
    dropScreenQuestion();
    // The take ends before the session does. This also sets m_takeFinishing, which
    // maybeFinishProcessing() below needs to see.
    if (m_recording)
        setRecording(false);
    m_levelTimer.stop();
    m_meter = 0;
    if (!m_capturing)
        return;
    m_capturing = false;
    m_backend->stopCapture();
    m_stopPending = true;
    // If the file is still being written this call does nothing, and takeEnded() makes it again
    // later. If nothing was being written, the stop is reported from here.
    maybeFinishProcessing();
}

QString AVRecorderDocument::screenUnavailableReason()
{
    QString why;
    if (ScreenRecorder::isAvailable(&why))
        return {};
    // An empty result means the screen can be recorded, so a refusal without a reason must be
    // given a text.
    return why.isEmpty() ? tr("Screen recording is not available.") : why;
}

void AVRecorderDocument::startScreenTake()
{
    const QString why = screenUnavailableReason();
    if (!why.isEmpty()) {
        // setRecording() has already announced the take, so it is taken back here with a second
        // signal and a word to the listener.
        m_recording = false;
        emit problem(why);
        emit recordingChanged(false);
        notBegun(why);
        return;
    }
    // Made once and reused, so the handlers are connected once and do not pile up with each take.
    if (!m_screenRecorder) {
        m_screenRecorder = new ScreenRecorder(this);
        connect(m_screenRecorder, &ScreenRecorder::finished, this, [this](const QString &) { takeEnded(); });
        connect(m_screenRecorder, &ScreenRecorder::failed, this, [this](const QString &message) {
            // A take through the portal that never began (the sharing dialog was cancelled, no
            // portal answered) ends as one that could not start.
            if (m_recording && !m_startReported) {
                m_recording = false;
                emit recordingChanged(false);
                notBegun(message);
            }
            // Matters when the failure comes while a stopped take is being finished; at other
            // times takeEnded() returns at once.
            takeEnded();
            emit problem(message);
        });
        connect(m_screenRecorder, &ScreenRecorder::started, this, [this] {
            UserDefaults &defaults = UserDefaults::standard();
            // Stored at each start and handed back in the settings of the next take. An empty
            // token removes the old one, so a stale one is not offered again.
            const QString token = m_screenRecorder->restoreToken();
            if (token.isEmpty())
                defaults.removeObjectForKey(screenCastTokenKey());
            else
                defaults.setObjectForKey(token, screenCastTokenKey());
            // The take may have been switched off meanwhile or been reported already; its start
            // must not be announced then.
            if (!m_recording || m_startReported)
                return;
            m_startReported = true;
            if (m_owner)
                m_owner->recordingSuccessfullyStarted();
            tellListener([](Listener *l) { l->takeFileBegun(); });
        });
        connect(m_screenRecorder, &ScreenRecorder::sharingEnded, this, [this] {
            qCInfo(lcVideo) << "the desktop stopped sharing the screen during a take";
            emit screenSharingEnded();
            // The take ends with what it has, as a stop would end it.
            if (m_takeAsked) {
                // Queued before stopCapture() queues the completion, so the listener hears that
                // the take is ending before it hears that the file is complete.
                tellListener([](Listener *l) { l->takeEndingItself(); });
                stopCapture();
            }
        });
    }
    ScreenRecorder::Settings settings;
    settings.area = m_selectedFrame;
    settings.audioSource = m_selectedAudio.isEmpty() ? QString() : QString::fromUtf8(m_selectedAudio);
    settings.quality = m_qualityIndex;
    settings.restoreToken = UserDefaults::standard().stringForKey(screenCastTokenKey());
    // A Wayland take asks for the area over the monitor the desktop's dialog shared.
    if (m_screenAsker)
        m_screenRecorder->setAreaAsker(
            [this](const QRect &monitor, ScreenRecorder::AreaAnswer answer) -> std::function<void()> {
                // Looked at again because the recorder asks later, when the asker may have been
                // removed.
                if (!m_screenAsker)
                    return {};
                return m_screenAsker(monitor, [this, answer](int screen, const QRect &area) {
                    if (screen < 0) {
                        // The user backed out of choosing: the take never begins.
                        emit screenChoiceCancelled();
                        // The take is undone before the recorder gets its empty answer. If the
                        // recorder then reports a failure, that handler finds nothing left to take
                        // back.
                        if (m_recording && !m_startReported) {
                            m_recording = false;
                            emit recordingChanged(false);
                        }
                        notBegun(QString());
                        answer(std::nullopt);
                        return;
                    }
                    updateScreenCapture(screen, area);
                    // Passes on the stored frame, not the raw area, since updateScreenCapture()
                    // turns an area without width or height into a null rectangle.
                    answer(m_selectedFrame);
                });
            });
    else
        m_screenRecorder->setAreaAsker({});
    if (!m_screenRecorder->start(settings, m_filePath)) {
        m_recording = false;
        const QString failure = m_screenRecorder->error();
        emit problem(failure);
        emit recordingChanged(false);
        notBegun(failure);
        return;
    }
    // Through the portal the take begins with its first picture, reported by started().
    if (m_screenRecorder->isWaitingForScreen())
        return;
    // The recorder started without waiting for the portal, so the start is reported here. A
    // started() signal arriving later finds this flag set and does not report it twice.
    m_startReported = true;
    if (m_owner)
        m_owner->recordingSuccessfullyStarted();
    tellListener([](Listener *l) { l->takeFileBegun(); });
}

bool AVRecorderDocument::isAskingForScreen() const
{
    // There are two ways to be waiting: for this class's own area question, or for the recorder's
    // shared screen.
    return bool(m_cancelScreenQuestion) || (m_screenRecorder && m_screenRecorder->isWaitingForScreen());
}

void AVRecorderDocument::setRecording(bool on)
{
    if (on == m_recording)
        return;
    if (on) {
        // Refused before any state changes, so no recordingChanged() goes out.
        if (m_filePath.isEmpty()) {
            qCWarning(lcVideo) << "take refused: no file named";
            return;
        }
        m_recording = true;
        m_startReported = false;
        // Sent before the writer starts, so a screen take that fails at once is seen as true
        // followed by false.
        emit recordingChanged(true);
        if (m_screen)
            startScreenTake();
        else
            m_backend->startRecording(m_filePath);
        return;
    }
    m_recording = false;
    m_startReported = false;
    // Must be set before the stop calls, since a recorder may report its end from inside them and
    // takeEnded() ignores an end nobody waits for.
    m_takeFinishing = true;
    if (m_screen && m_screenRecorder && m_screenRecorder->isRecording())
        m_screenRecorder->stop();
    else if (!m_screen && m_backend->isRecording())
        m_backend->stopRecording();
    else
        m_takeFinishing = false; // nothing was being written
    emit recordingChanged(false);
}

double AVRecorderDocument::duration() const
{
    // Time spent waiting for the portal or for the backend's start is not part of the take and
    // counts as 0.
    if (!m_recording || !m_startReported)
        return 0;
    if (m_screen)
        return m_screenRecorder ? m_screenRecorder->recordedSeconds() : 0;
    return m_backend->recordedSeconds();
}

void AVRecorderDocument::takeEnded()
{
    // Finish and failure can both arrive for one take; the first one clears the flag and the
    // second is ignored.
    if (!m_takeFinishing)
        return;
    m_takeFinishing = false;
    maybeFinishProcessing();
}

void AVRecorderDocument::maybeFinishProcessing()
{
    // Both halves are needed, a stop that was asked for and a finished file. Whichever comes last
    // gets past this line.
    if (!m_stopPending || m_takeFinishing || m_deallocing)
        return;
    // Cleared at once, so one stop is reported once. In the queued part m_takeAsked is cleared in
    // the same way, so a take that was refused is not reported as complete.
    m_stopPending = false;
    // Told after the caller's own stop has returned, as a stopped session reports it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_deallocing)
                return;
            // The take's file is complete: its note hears it before the pane lets this recorder go.
            if (std::exchange(m_takeAsked, false) && m_takeListener)
                m_takeListener->takeFileComplete();
            if (m_owner) {
                qCDebug(lcVideo) << "Stopping capture????";
                m_owner->finishProcessing(this);
            }
        },
        Qt::QueuedConnection);
}

void AVRecorderDocument::updateAudioLevels()
{
    // Scales the backend's level for the meter: 0.25 becomes 5.
    m_meter = 20.0 * m_backend->audioLevel();
    emit levelChanged(m_meter);
}

void AVRecorderDocument::askForScreenSelection(std::function<void()> done)
{
    // One question at a time: a new one closes the one still open.
    dropScreenQuestion();
    // On Wayland the area is asked for later, over the monitor that was shared, so for now screen
    // 0 with no area is stored and the caller goes on at once.
    if (!m_screenAsker || ScreenRecorder::isWaylandSession()) {
        updateScreenCapture(0, QRect());
        if (done)
            done();
        return;
    }
    // The asker may answer at once, before it has returned the way to close the question.
    auto answered = std::make_shared<bool>(false);
    auto cancel =
        m_screenAsker(QRect(), [this, answered, done = std::move(done)](int screen, const QRect &area) {
            if (*answered)
                return;
            *answered = true;
            // Cleared before the answer is acted on, so isAskingForScreen() no longer counts this
            // question.
            m_cancelScreenQuestion = nullptr;
            if (screen < 0) {
                // The user backed out of choosing: the take that waited for the choice never begins.
                qCInfo(lcVideo) << "screen choice cancelled";
                emit screenChoiceCancelled();
                notBegun(QString());
                return;
            }
            updateScreenCapture(screen, area);
            if (done)
                done();
        });
    // If the answer came during the call, nothing is stored; a leftover closer would make
    // isAskingForScreen() stay true.
    if (!*answered)
        m_cancelScreenQuestion = [answered, cancel = std::move(cancel)] {
            *answered = true;
            // The question is marked as answered first, so an answer given while it closes is
            // ignored and not taken for the user backing out.
            if (cancel)
                cancel();
        };
}

void AVRecorderDocument::dropScreenQuestion()
{
    // The member is emptied before the call, so a nested drop finds nothing to close.
    if (auto cancel = std::exchange(m_cancelScreenQuestion, nullptr))
        cancel();
}

void AVRecorderDocument::updateScreenCapture(int screen, const QRect &frame)
{
    qCDebug(lcVideo) << "screen recorder path && !audioOnly" << screen << frame;
    m_selectedScreen = screen;
    // Both sides must be above zero: an area of 800 by 0 is stored as a null rectangle.
    m_selectedFrame = frame.width() > 0 && frame.height() > 0 ? frame : QRect();
}

QImage AVRecorderDocument::screenStill() const
{
    return m_screenRecorder ? m_screenRecorder->sharedStill() : QImage();
}

void AVRecorderDocument::beginTake(const QString &path)
{
    // Set first, because notBegun() reports a refusal just for takes asked for here, and the steps
    // below can already fail.
    m_takeAsked = true;
    // Needed before recording is switched on, as setRecording() refuses a take without a file.
    setFileURL(path);
    if (!m_capturing)
        startCapture();
    // For the screen, recording waits for the area to be chosen; if the user backs out, the
    // function passed here is never run.
    if (m_screen)
        askForScreenSelection([this] { setRecording(true); });
    else
        setRecording(true);
}

void AVRecorderDocument::tellListener(std::function<void(Listener *)> tell)
{
    QMetaObject::invokeMethod(
        this,
        [this, tell = std::move(tell)] {
            // The listener is looked up at delivery, so one that was removed in the meantime is
            // not called.
            if (m_takeListener && !m_deallocing)
                tell(m_takeListener);
        },
        Qt::QueuedConnection);
}

void AVRecorderDocument::notBegun(const QString &why)
{
    // Clearing the flag allows one refusal per beginTake(), though several failure paths may lead
    // here. The reason is empty when the user backed out.
    if (!std::exchange(m_takeAsked, false))
        return;
    tellListener([why](Listener *l) { l->takeFileRefused(why); });
}
