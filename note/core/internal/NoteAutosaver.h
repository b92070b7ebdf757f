#pragma once
#include <QPointer>
#include <QTimer>
#include <functional>

class QObject;

// The timed autosave of a note: the first change of a quiet note sets one single-shot timer, and
// when it fires the note writes what changed into its working folder. A note that becomes quiet
// again (saved, reverted) drops the timer. Owned by its note (MyDocument), whose child the timer
// is; main thread.
class NoteAutosaver
{
public:
    // due runs when the delay has passed; the timer is gone by then, so due may schedule again.
    NoteAutosaver(QObject *note, std::function<void()> due);
    ~NoteAutosaver();
    NoteAutosaver(const NoteAutosaver &) = delete;
    NoteAutosaver &operator=(const NoteAutosaver &) = delete;

    // changesPending: the note has changes no autosave has written yet. delaySeconds counts from
    // the first such change; later changes do not move the moment.
    void schedule(bool changesPending, double delaySeconds);
    void stop();
    bool isPending() const;

private:
    QObject *m_note;
    std::function<void()> m_due;
    QPointer<QTimer> m_autoSaveTimer; // a child of the note; null while nothing is due
};
