#pragma once
#include <QString>

// The scripts that move a page's first video element (the one the browser panes stamp and seek).
// A seek to a time the video cannot reach (a file from a server that sends only whole files,
// which the engine plays without letting it seek) reloads the video element first: its file then
// comes from the engine's cache, where it can seek, and the seek is made once the element knows
// its length, with playback resumed when it was playing. Without that the engine puts the video
// back at 0:00. Pure; any thread.
struct PageVideoScript
{
    // Seeks to `seconds` (negative as 0).
    static QString seekTo(double seconds);
    // Steps by `seconds` from where the video is (back when negative, not before 0).
    static QString stepBy(double seconds);
};
