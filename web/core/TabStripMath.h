#pragma once

// The arithmetic of a browser pane's tab strip, and its zoom. Pure; any thread.
struct TabStripMath
{
    // After the tab at `removed` is closed: the index of the tab to show among `countAfter` tabs
    // left, when the closed one was current; -1 when none is left (a new blank tab is made).
    static int indexAfterRemoving(int removed, int countAfter);
    // Two steps in make 1.21; a step out undoes a step in.
    static double zoomIn(double factor) { return factor * double(1.1f); }
    static double zoomOut(double factor) { return factor * double(1.0f / 1.1f); }
};
