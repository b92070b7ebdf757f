#pragma once

// The player side of a note's clock: the position on the recording timeline and a seek.
// Implemented by the note's transport; main thread.
class AudioControlsInterface
{
public:
    virtual ~AudioControlsInterface() = default;
    virtual double currentTime() const = 0;       // seconds on the note's timeline
    virtual void setCurrentTime(double time) = 0; // seconds; clamped to the recordings' length
};
