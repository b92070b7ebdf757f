#pragma once

class QWebEngineView;
class QWidget;

// Prints the page a web view shows, after the print panel (parented to `parent`): to a PDF file
// through the engine's own PDF output, so the page's text stays text and the file is replaced only
// once the whole document has come back; to a printer through the engine's print run. Both finish
// after this returns; a failure is told in an alert. Main thread.
void printWebPage(QWebEngineView *view, QWidget *parent);
