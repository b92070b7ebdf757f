#pragma once
#include <QList>
#include <QVariantMap>

// Where the user was when an item was written in a note with a browser pane: the source shown in
// the pane (index into the note's list of visited sources), the position inside it, the recording
// time and the embedded video's time. -1 in a field means none. A plain value; any thread.
//
// The stored form is a property-list dictionary whose keys may be missing (a pane's record for a
// blank tab holds "urlIndex" alone; a note without panes stamps an empty dictionary), so the value
// remembers which keys it carries and keeps keys it does not interpret ("pageHeight", "pgWidth")
// for a lossless round trip.
struct UniversalTimecode
{
    enum Field : quint8
    {
        HasUrlIndex = 0x1,
        HasTimecode = 0x2,
        HasAudiotimecode = 0x4,
        HasEmbeddedVideoTimecode = 0x8,
    };

    // Ordered so that no padding falls between the fields: one entry per character of the text.
    double timecode = -1.0;              // seconds, page index or scroll fraction, by source kind
    double audiotimecode = -1.0;         // recording time in seconds
    double embeddedVideoTimecode = -1.0; // seconds into the page's first video
    QVariantMap otherKeys;               // keys kept as they were read
    qint32 urlIndex = -1;
    quint8 fields = 0; // Field bits: which keys the record carries

    bool has(Field f) const { return (fields & f) != 0; }
    void setUrlIndex(qint32 v);
    void setTimecode(double v);
    void setAudiotimecode(double v);
    void setEmbeddedVideoTimecode(double v);

    // Accepts any dictionary; false (and a default record) when a known key has a non-number value.
    bool initWithRepresentation(const QVariantMap &map);
    QVariantMap representation() const;

    bool operator==(const UniversalTimecode &o) const;
    bool operator!=(const UniversalTimecode &o) const { return !(*this == o); }
};
Q_DECLARE_TYPEINFO(UniversalTimecode, Q_RELOCATABLE_TYPE);
static_assert(sizeof(UniversalTimecode) <= 40);

// The record of a character made without a pane position: urlIndex, timecode and audiotimecode -1.
UniversalTimecode MakeEmptyUniversalTimecode();
