#pragma once

// What the note needs of its recording bar: whether a take runs and its recording time.
// Implemented by the recording bar; main thread.
class RecordingControlsInterface
{
public:
    virtual ~RecordingControlsInterface() = default;
    virtual bool recording() const = 0;
    virtual float recordTime() const = 0; // seconds; 0 when not recording
};
