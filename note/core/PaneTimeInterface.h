#pragma once
#include "UniversalTimecode.h"

// The position of a side pane (book, paper-book page counter, video, web or universal pane) as
// the note reads it for stamps and sets it for seeks. Implemented by each pane; main thread.
class PaneTimeInterface
{
public:
    virtual ~PaneTimeInterface() = default;
    // Page index, video seconds or URL index plus scroll fraction, by pane kind.
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double time) = 0;
    // Web and universal panes: show the source the record names at its position.
    virtual void setUniversalCurrentTime(const UniversalTimecode &) {}
    virtual UniversalTimecode getUniversalTimeCode() const { return UniversalTimecode(); }
};
