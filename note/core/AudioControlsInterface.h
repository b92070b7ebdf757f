#pragma once

// What the note needs of its playback bar: the position on the recording timeline and a seek.
// Implemented by the playback bar; main thread.
class AudioControlsInterface
{
public:
    virtual ~AudioControlsInterface() = default;
    virtual float currentTime() const = 0;       // seconds on the note's timeline
    virtual void setCurrentTime(float time) = 0; // seconds; the bar clamps to its duration
};
