#pragma once
#include <QString>

class QWebEngineView;

// The script that scrolls a page to `fraction` of its height (the largest of the body's and the
// root element's heights), and the one that answers "fraction:height" for the page shown.
QString scrollToPercentScript(double fraction);
QString scrollPercentQueryScript();

// Scrolls the page shown in `view` to `fraction` (0..1) of its height; logs when the page did.
// Main thread.
void ScrollWebViewToPercent(QWebEngineView *view, double fraction);
