#pragma once
#include <vector>

#include "StampColumn.h"
#include "UniversalTimecode.h"

// A run of entries of the four stamp arrays: what an edit removed or inserted. Plain value.
struct StampSlice
{
    StampColumn<double> charTimecodes;
    StampColumn<double> systemTimecodes;
    StampColumn<int> highlighting;
    StampColumn<UniversalTimecode> universalTCs; // filled only in universal mode

    qsizetype count() const { return charTimecodes.size(); }
    bool operator==(const StampSlice &o) const = default;
};

// The per-character stamps of a note's text: one entry per UTF-16 unit in each array, in text
// order. Owned by the note; the page view holds a non-owning pointer and only reads. Main thread.
//
//  charTimecodes    the note's time when the unit was typed, seconds; -1 = none
//  systemTimecodes  wall-clock time when typed, seconds since 2001-01-01 00:00 UTC
//  highlighting     low byte = highlighter mark, 0x100 italic and 0x200 bold when typed
//  universalTCs     the side pane's position when typed; kept in step only in universal mode
//
// Invariant: charTimecodes, systemTimecodes and highlighting (and universalTCs in universal mode)
// have as many entries as the text has UTF-16 units. Save and load fill the arrays directly; the
// editing code splices them through the operations below. Each array is a StampColumn: an array
// whose entries are all alike (text that came without stamps) is stored as one value, so such a
// note costs memory for its text only.
class CharacterStamps
{
public:
    static constexpr int BoldFlag = 0x200;
    static constexpr int ItalicFlag = 0x100;
    static constexpr int HighlightMask = 0xff;

    StampColumn<double> charTimecodes;
    StampColumn<double> systemTimecodes;
    StampColumn<int> highlighting;
    StampColumn<UniversalTimecode> universalTCs;

    // Set for universal and web notes: only then is universalTCs spliced and checked.
    bool universalMode = false;

    // Raised by every change made through the operations below; readers that cache something
    // derived from the arrays compare it (code that writes the arrays directly calls touch()).
    quint64 generation() const { return m_generation; }
    // Some entries changed in a way the edit log below does not describe.
    void touch();
    // Entries [location, location + length) were written directly, the count unchanged.
    void touch(qsizetype location, qsizetype length) { noteEdit(location, length, length); }

    // One splice of the arrays: `removed` entries at `location` were replaced by `inserted` ones.
    // `universal`: universalTCs was spliced too (universal mode was on).
    struct Edit
    {
        quint64 generation; // the generation the edit raised the stamps to
        qsizetype location;
        qsizetype removed;
        qsizetype inserted;
        bool universal;
    };
    // The edits that led from `generation` to now, oldest first, so that a reader can bring what it
    // derived up to date without reading everything again. False when the log no longer reaches
    // back that far (an unlogged touch(), or more edits than the log keeps).
    bool editsSince(quint64 generation, std::vector<Edit> *edits) const;

    // Seconds since 2001-01-01 00:00 UTC now.
    static double currentSystemTime();

    qsizetype count() const { return charTimecodes.size(); }
    void clear();
    // Empties the arrays and gives every unit of a text of `length` units no time (-1), the
    // wall-clock time `systemTime`, no flags and an empty universal record.
    void seed(qsizetype length, double systemTime);

    // Entries [location, location + length); the range must lie inside the arrays.
    StampSlice slice(qsizetype location, qsizetype length) const;
    // Replaces `length` entries at `location` with the slice (universalTCs only in universal mode;
    // a slice without universal entries then inserts empty records).
    void replace(qsizetype location, qsizetype length, const StampSlice &with);
    // Inserts `length` identical entries at `location`.
    void insertRun(qsizetype location, qsizetype length, double timecode, double systemTime, int flags,
                   const UniversalTimecode &universal);
    // Replaces `length` entries at `location` by `count` identical entries, moving the tail of each
    // array once (a paste over a selection).
    void replaceWithRun(qsizetype location, qsizetype length, qsizetype count, double timecode,
                        double systemTime, int flags, const UniversalTimecode &universal);
    void remove(qsizetype location, qsizetype length);

    bool isInStepWith(qsizetype textLength) const;
    // Brings arrays whose length differs from the text's back in step (an edit path that missed
    // the stamping): surplus entries at the end are dropped and missing ones appended without a
    // time. Logs what it found. Answers whether anything had to be repaired.
    bool repairToLength(qsizetype textLength, double systemTime);

private:
    void noteEdit(qsizetype location, qsizetype removed, qsizetype inserted);

    // Readers poll ten times a second while playing; this many edits in between is far more than
    // typing makes, and beyond it they read everything again.
    static constexpr size_t kEditLogLength = 512;

    quint64 m_generation = 0;
    quint64 m_logStart = 0; // the log holds every edit after this generation
    std::vector<Edit> m_edits;
};
