#pragma once
#include <QString>

struct UniversalTimecode;

// What the margin beside a line of a web note shows for the line's position: the page icon and
// the page's video time, or the recording time, or a file's page. Pure; any thread.
struct WebMarginLabel
{
    enum class Layout
    {
        Nothing,
        Text, // one or two lines of text (first over second)
        Icon, // the page icon with `first` beside it
    };
    Layout layout = Layout::Nothing;
    bool drawIcon = false;
    bool toolTip = false; // the icon carries the entry's "title\nurl" as tool tip
    QString first;
    QString second;

    // "mm:ss"; seconds below 0 give the empty string.
    static QString timeText(double seconds);
    // `url` is the "url" of the entry the record's "urlIndex" names; empty when it names none.
    static WebMarginLabel forRecord(const UniversalTimecode &record, const QString &url);
};
