#pragma once

class QWebEngineView;
class QWidget;

// Prints the page a web view shows, after the print panel (parented to `parent`), through the
// engine's own PDF output, so the page's text stays text: to a PDF file, replaced only once the
// whole document has come back, or to a printer through the print system's `lp` (the engine's
// print run on the printer when there is no `lp`). The page outlives its view until the print
// reports back, so the note may close meanwhile. Both finish after this returns; a failure is told
// in an alert. Main thread.
void printWebPage(QWebEngineView *view, QWidget *parent);
