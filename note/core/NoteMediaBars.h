#pragma once
#include <QStringList>

// What the note's save, load and close ask of its playback and recording bars. The audio
// subsystem implements it; a note without bars has none. Main thread.
class NoteMediaBars
{
public:
    virtual ~NoteMediaBars() = default;

    // Recording bar.
    virtual bool isRecording() const = 0;
    // Ends the running take (its file stays in the working folder and in the timeline).
    virtual void stopTake() = 0;
    // Starts a new take at the end of the timeline (the note's record mode).
    virtual void startNewTake() = 0;
    // Where the next take starts on the timeline, seconds.
    virtual void setRecordOffset(double seconds) = 0;

    // Playback bar. The bar keeps the note's very list of recording paths as its timeline.
    virtual bool isPlaying() const = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void loadAudioFiles(QStringList *audioFullPaths) = 0;
    // Seconds; the bar's own single-precision values.
    virtual float totalDuration() const = 0;
    virtual float currentTime() const = 0;
    virtual void clear() = 0;

    // Both bars: controls that change the note hidden while true (version browser).
    virtual void setViewOnly(bool viewOnly) = 0;
};
