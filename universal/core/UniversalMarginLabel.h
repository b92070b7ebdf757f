#pragma once
#include <QString>

#include "WebMarginLabel.h"

struct UniversalTimecode;

// The margin label of a line of a universal note: the recording time ("%02d:%02d") and, by the
// kind of source the record names, the page ("Pg %d"), the media time, or the source's icon (a
// web page's with its title and address as tool tip). Pure; any thread.
struct UniversalMarginLabel
{
    // `url` is the "url" of the urlList entry the record's "urlIndex" names; empty when it names
    // none. The label's `first` is the main line, `second` the line under it.
    static WebMarginLabel forRecord(const UniversalTimecode &record, const QString &url);
};
