#pragma once
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "StampColumn.h"
#include "UniversalTimecode.h"

// What a note keeps of its kind when it is copied into a universal note: each character's
// universal record rebuilt from the time it was stamped with, and the universal pane's stored
// record ("universalView") made from what the note's own pane showed. Stateless; any thread.
class UniversalCopyRecords
{
public:
    // What the stamps of the source note measure.
    enum class Source
    {
        Document,  // a video (seconds) or a book (page index) shown in the first tab
        Web,       // a web pane position: list index + scroll fraction
        Recording, // an audio or text note: the recording time in seconds
    };

    // The record a character stamped with time c becomes (c -1: none):
    //   Document   urlIndex 0, timecode c, audiotimecode -1
    //   Web        urlIndex = c truncated toward zero, timecode = the rest, audiotimecode -1
    //   Recording  urlIndex -1, audiotimecode c, no timecode
    static UniversalTimecode recordFor(Source source, double c);
    // recordFor for every entry of times, in order. A web note read back from its file keeps no
    // pane time in its times (they are -1 there); such a character keeps the position its own
    // record in `existing` holds, so the copy loses nothing of what the note showed.
    static StampColumn<UniversalTimecode> recordsFor(Source source, const StampColumn<double> &times,
                                                     const StampColumn<UniversalTimecode> &existing);

    // The pseudo-URL of a file kept in a note's working folder: "localfile://" + its name.
    static QString localFileURL(const QString &fileName);
    // The pane record of a note whose one tab shows `url` (a pseudo-URL), listed under `title`;
    // a book's highlights and page drawings go with the tab when withMarkups. An empty url gives
    // a pane with no tabs and empty lists.
    static QVariantMap paneRecordForFile(const QString &url, const QString &title, bool withMarkups = false,
                                         const QVariantList &highlights = {},
                                         const QVariantList &drawings = {});
    // A web pane's record ("webView") as the universal pane stores it: its tabs, current tab,
    // lists and icons, and no PDF markups yet.
    static QVariantMap paneRecordFromWeb(const QVariantMap &webView);

    // Keys of the other kinds: a universal note holds none of them, since any one would make it
    // open as that kind again.
    static const QStringList &otherKindKeys();
};
