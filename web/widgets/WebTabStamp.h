#pragma once
#include "UniversalTimecode.h"

class TabButton;
class WebPositions;

// The stamp a browser pane gives what is written while `tab` is its current tab: the index of the
// tab's address in the pane's list of visited sources ("urlIndex", -1 when it is not listed), the
// tab's position there ("timecode": scroll fraction, page or media time, by the tab's kind) and
// its page's video time ("embeddedVideoTimecode"); "urlIndex" -1 alone without a tab or an
// address. `keys` asks for what a pane adds to that. Every browser pane stamps through here.
// Main thread.
class WebTabStamp
{
public:
    enum Key
    {
        // "audiotimecode" -1: a web pane's record, which no recording time of the pane's goes with.
        NoRecordingTime = 0x1,
        // "pageHeight" and "pgWidth" of a web page (not of a PDF shown in its place), so that a
        // later window of another width can be matched to the page's before the position is shown.
        PageSize = 0x2,
    };
    static UniversalTimecode forTab(const TabButton *tab, const WebPositions &positions, int keys = 0);
};
