#include "NoteVideo.h"

#include <QDir>
#include <QUuid>

#include <utility>

#include "NoteLog.h"

NoteVideo::NoteVideo(Hooks hooks, QObject *parent) : QObject(parent), m_hooks(std::move(hooks))
{
    m_completionBound.setSingleShot(true);
    m_completionBound.setInterval(kCompletionBoundMs);
    connect(&m_completionBound, &QTimer::timeout, this, [this] {
        // The recorder stays silent: what it has written is kept as the take in progress, which
        // the next open of the note recovers.
        qCWarning(lcNote) << "video take not completed in time; kept as it is" << m_take;
        m_waitedOut = true;
        releaseWaiters();
    });
}

NoteVideo::~NoteVideo()
{
    if (m_recorder)
        m_recorder->setTakeListener(nullptr);
}

void NoteVideo::setRecorder(NoteVideoRecorder *recorder)
{
    if (recorder == m_recorder)
        return;
    if (m_recorder)
        m_recorder->setTakeListener(nullptr);
    m_recorder = recorder;
    if (m_recorder)
        m_recorder->setTakeListener(this);
    if (m_state != State::Idle) {
        // The recorder of the running take went: nothing more will be heard of it.
        qCWarning(lcNote) << "video take left by its recorder" << m_take;
        m_state = State::Idle;
        m_take.clear();
        m_began = false;
        releaseWaiters();
    }
}

bool NoteVideo::startTake(QString *errorText)
{
    auto refuse = [errorText](const QString &why) {
        qCWarning(lcNote) << "video take not started:" << why;
        if (errorText)
            *errorText = why;
        return false;
    };
    if (m_state != State::Idle)
        return refuse(tr("A take is still being recorded."));
    if (!m_recorder)
        return refuse(tr("There is nothing to record with."));
    const QString folder = m_hooks.folder ? m_hooks.folder() : QString();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return refuse(tr("The note's folder cannot be written."));
    m_began = false;
    m_waitedOut = false;
    m_take = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                   QStringLiteral(".mov"));
    m_state = State::Starting;
    qCInfo(lcNote) << "video take asked into" << m_take;
    emit takeStarted(m_take);
    m_recorder->beginTake(m_take);
    return true;
}

bool NoteVideo::endTake()
{
    if (!isRecording() || !m_recorder)
        return false;
    qCInfo(lcNote) << "video take ends" << m_take;
    // A take still asking for the screen writes nothing; one whose file the recorder has begun
    // (its word may still be on its way) is complete once the recorder says so.
    m_state = State::Ending;
    emit takeEnding(m_take);
    m_recorder->endTake();
    return true;
}

bool NoteVideo::endTakeThen(std::function<void()> then)
{
    // A take whose recorder was waited for in vain is not waited for again.
    if (m_state == State::Idle || m_waitedOut)
        return false;
    if (isRecording())
        endTake();
    m_waiters.push_back(std::move(then));
    if (!m_completionBound.isActive()) {
        qCInfo(lcNote) << "waiting for the video take's file" << m_take;
        m_completionBound.start();
        emit completionAwaited(m_take);
    }
    return true;
}

void NoteVideo::releaseWaiters()
{
    m_completionBound.stop();
    if (m_waiters.empty())
        return;
    // Each goes on from the event loop, after the signals of the take's end have been handled.
    for (std::function<void()> &then : std::exchange(m_waiters, {}))
        QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
}

double NoteVideo::takeSeconds() const
{
    return m_recorder && m_state == State::Recording ? m_recorder->takeSeconds() : 0.0;
}

void NoteVideo::takeFileBegun()
{
    if (m_state != State::Starting && m_state != State::Ending)
        return;
    if (m_state == State::Starting)
        m_state = State::Recording;
    m_began = true;
    if (m_hooks.markEdited)
        m_hooks.markEdited();
    emit takeBegan(m_take);
}

void NoteVideo::takeFileRefused(const QString &reason)
{
    if (m_state != State::Starting && m_state != State::Ending)
        return;
    m_state = State::Idle;
    m_take.clear();
    m_began = false;
    emit takeNotBegun(reason);
    releaseWaiters();
}

void NoteVideo::takeEndingItself()
{
    if (m_state != State::Recording)
        return;
    m_state = State::Ending;
    emit takeEnding(m_take);
}

void NoteVideo::takeFileComplete()
{
    if (m_state == State::Idle)
        return;
    m_state = State::Idle;
    const QString path = std::exchange(m_take, QString());
    if (!std::exchange(m_began, false)) {
        emit takeNotBegun(QString());
        releaseWaiters();
        return;
    }
    if (m_hooks.markEdited)
        m_hooks.markEdited();
    emit takeEnded(path);
    releaseWaiters();
}

void NoteVideo::recorderGone(NoteVideoRecorder *recorder)
{
    if (recorder == m_recorder)
        setRecorder(nullptr);
}
