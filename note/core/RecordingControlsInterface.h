#pragma once

// The recorder side of a note's clock: whether a take runs and its recording time.
// Implemented by the note's transport; main thread.
class RecordingControlsInterface
{
public:
    virtual ~RecordingControlsInterface() = default;
    virtual bool recording() const = 0;
    virtual double recordTime() const = 0; // seconds on the timeline; 0 when not recording
};
