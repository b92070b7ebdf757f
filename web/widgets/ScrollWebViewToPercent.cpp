/*
 * Builds the scripts that scroll a web page to a fraction of its height and that ask where it
 * stands, and runs the first of them in a view. Both measure the height with the same prefix, so
 * that a fraction from the query means the same place to the scroll.
 */
#include "ScrollWebViewToPercent.h"

#include <QLocale>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "WebLog.h"

namespace {

// Leaves d and h declared for the code appended to it; h is the largest of the five measures.
const char kPageHeight[] = "var d=document.documentElement,b=document.body;"
                           "var h=Math.max(b?b.scrollHeight:0,b?b.offsetHeight:0,d.clientHeight,"
                           "d.scrollHeight,d.offsetHeight);";

} // namespace

QString scrollToPercentScript(double fraction)
{
    // The number is written by QLocale::c(): a decimal comma would end the script's argument.
    return QStringLiteral("(function(f){%1window.scrollTo(window.scrollX,f*h);return f*h;})(%2);")
        .arg(QLatin1String(kPageHeight), QLocale::c().toString(fraction, 'g', 17));
}

QString scrollPercentQueryScript()
{
    // Answers "fraction:height": 500 pixels down a page of 2000 gives "0.25:2000", and a height of
    // 0 gives the fraction 0.
    return QStringLiteral("(function(){%1var t=window.scrollY||d.scrollTop||0;"
                          "return (h>0?t/h:0)+':'+h;})();")
        .arg(QLatin1String(kPageHeight));
}

void ScrollWebViewToPercent(QWebEngineView *view, double fraction)
{
    if (!view || !view->page())
        return;
    view->page()->runJavaScript(scrollToPercentScript(fraction), [fraction](const QVariant &result) {
        qCDebug(lcWeb) << "Set scroll percent" << fraction << "to (" << result << ")";
    });
}
