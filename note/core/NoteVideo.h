#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

#include "NoteVideoRecorder.h"

// A video note's takes, as the note's own operation (startTake, endTake), with or without a
// window: it names each take's file in the working folder, drives the recorder it is given, keeps
// the running take and marks the note edited when a take begins and when it is complete. The
// video pane sends the record commands and mirrors what the signals below say; a save lists a
// take still being written apart (takeInProgress). Nothing here waits: a take ends when its
// recorder says its file is complete, and a close or a quit that must not cut the take short is
// called back then (endTakeThen). Owned by its note (or by a video pane without one); main thread.
class NoteVideo : public QObject, private NoteVideoRecorder::Listener
{
    Q_OBJECT
public:
    // What the owner lends: the folder takes go into (made when missing) and the edited mark.
    struct Hooks
    {
        std::function<QString()> folder;
        std::function<void()> markEdited;
    };

    explicit NoteVideo(Hooks hooks, QObject *parent = nullptr);
    ~NoteVideo() override;

    // The recorder takes are made with; not owned: its owner sets another or null before it goes
    // (a take running on it is then forgotten).
    void setRecorder(NoteVideoRecorder *recorder);
    NoteVideoRecorder *recorder() const { return m_recorder; }

    // Starts a take into a new "<UUID>.mov" of the folder and returns at once; takeBegan follows
    // once its file is being written (a screen take after the area and the desktop's dialogs),
    // takeNotBegun when it will not be. False, with the reason, when none started: no recorder, no
    // folder, or a take runs or is still being completed.
    bool startTake(QString *errorText = nullptr);
    // Ends the running take and returns at once; takeEnded follows once its file is complete. False
    // when no take runs.
    bool endTake();

    // Ends the take if one runs and calls `then` once none is left being written: once the
    // recorder says the take's file is complete or will not be written, or, from a recorder that
    // stays silent, after kCompletionBoundMs, when the take stays in progress (takeInProgress) with
    // what the recorder has written. False, and `then` is not called, when no take runs or ends,
    // or the bound has already passed for it.
    // Returns at once; `then` runs from the event loop.
    bool endTakeThen(std::function<void()> then);
    // Milliseconds endTakeThen gives a recorder to complete the take's file.
    static constexpr int kCompletionBoundMs = 15000;

    // From startTake until endTake (or until the recorder ends or refuses the take).
    bool isRecording() const { return m_state == State::Starting || m_state == State::Recording; }
    // A take runs or its file is still being completed: no other take can start.
    bool isBusy() const { return m_state != State::Idle; }
    // The take's file is being written (begun and not yet complete).
    bool isWriting() const { return m_began; }
    // Full path of the take from startTake until it is complete or not begun; empty otherwise.
    QString runningTake() const { return m_take; }
    // The take whose file is being written now, begun and not complete; empty otherwise. A save
    // keeps it apart from the finished takes.
    QString takeInProgress() const { return isWriting() ? m_take : QString(); }
    // Seconds of the running take.
    double takeSeconds() const;

signals:
    // A take was asked of the recorder, into path.
    void takeStarted(const QString &path);
    // Its file is being written: the take counts from here.
    void takeBegan(const QString &path);
    // The take will not be written (why; empty when the user backed out); no file is left.
    void takeNotBegun(const QString &reason);
    // The take is ending (endTake, or the recorder ending it itself); takeEnded follows.
    void takeEnding(const QString &path);
    // The take's file is complete.
    void takeEnded(const QString &path);
    // Something (a close, a quit) waits for the take's file before it goes on (endTakeThen).
    void completionAwaited(const QString &path);

private:
    enum class State
    {
        Idle,
        Starting,  // asked of the recorder, no file yet
        Recording, // the file is being written
        Ending,    // asked to end, not yet told the file is complete (or was never begun)
    };

    void takeFileBegun() override;
    void takeFileRefused(const QString &reason) override;
    void takeFileComplete() override;
    void takeEndingItself() override;
    void recorderGone(NoteVideoRecorder *recorder) override;
    // No take is left being written (or the bound passed): whoever waited goes on.
    void releaseWaiters();

    Hooks m_hooks;
    NoteVideoRecorder *m_recorder = nullptr;
    State m_state = State::Idle;
    bool m_began = false; // the recorder has begun the take's file
    QString m_take;
    std::vector<std::function<void()>> m_waiters; // endTakeThen's, in the order they came
    QTimer m_completionBound;                     // single shot while m_waiters wait
    bool m_waitedOut = false;                     // the bound passed for the take of m_take
};
