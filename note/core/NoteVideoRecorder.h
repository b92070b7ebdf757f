#pragma once
#include <QString>

// What a video take is recorded with: a camera, or the screen (whose area may be asked first).
// The video pane's recorder (AVRecorderDocument) is one; a note's video takes (NoteVideo) drive
// it through this face and hear back through its Listener. Main thread.
class NoteVideoRecorder
{
public:
    // Told by the recorder, each once per take and never from inside beginTake or endTake.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The take's file is being written from now on.
        virtual void takeFileBegun() = 0;
        // The take will not be written: why (empty when the user backed out of a question).
        virtual void takeFileRefused(const QString &reason) = 0;
        // The take's file is complete, after endTake or after the recorder ended it itself.
        virtual void takeFileComplete() = 0;
        // The recorder is ending the take by itself (the desktop stopped sharing the screen);
        // takeFileComplete follows.
        virtual void takeEndingItself() = 0;
        // The recorder is going away; nothing more comes from it.
        virtual void recorderGone(NoteVideoRecorder *recorder) = 0;
    };

    // Tells its listener that it goes.
    virtual ~NoteVideoRecorder() = default;

    // Null: nothing is told any more.
    virtual void setTakeListener(Listener *listener) = 0;
    // Starts a take into path; returns at once.
    virtual void beginTake(const QString &path) = 0;
    // Ends the running take (or the one still asking for the screen, which then writes nothing);
    // returns at once.
    virtual void endTake() = 0;
    // Seconds written of the running take; 0 before its file is begun.
    virtual double takeSeconds() const = 0;
};
