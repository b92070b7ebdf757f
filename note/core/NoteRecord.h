#pragma once
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "PropertyList.h"
#include "RTFCodec.h"

class CharacterStamps;
class NoteRecordWriter;
struct StampSlice;

// The note's stored property list: every key the note file holds, kept as read (keys this
// version does not know survive a save unchanged), and the per-character stamp arrays converted
// to and from the note's CharacterStamps. The stamps are the large part of a long note: on a read
// they are kept aside in the form the reader gave until the text is known, and on a write they
// are built into the list only for the write and let go after it. Owned by its note (MyDocument);
// main thread, or a file presenter's queue while the note's lock is held (its background writes run
// on a worker of its own, from copies).
class NoteRecord
{
public:
    NoteRecord();
    ~NoteRecord();
    NoteRecord(const NoteRecord &) = delete;
    NoteRecord &operator=(const NoteRecord &) = delete;

    // Keys of the per-character arrays; every other key is named where the note reads or writes it.
    static constexpr const char *CharTimecodesKey = "charTimecodes";
    static constexpr const char *SystemTimecodesKey = "systemTimecodes";
    static constexpr const char *HighlightingKey = "highlighting";
    static constexpr const char *UniversalTCsKey = "universalTCs";

    // The list as the note keeps it between reads and writes.
    const QVariantMap &values() const { return m_dict; }
    QVariantMap &mutableValues() { return m_dict; }
    void setValues(QVariantMap values) { m_dict = std::move(values); }

    // --- reading ---

    // The property list at path when it is one the note can read (a plain file within limits()
    // that parses as a dictionary); nullopt otherwise.
    static std::optional<PropertyListDictionary> readFile(const QString &path);
    // What readFile accepts, and so what writeFile may write: the property-list reader's defaults.
    // The same for every note of the process; tests lower them to reach them with small notes.
    static const PropertyListLimits &limits();
    static void setLimits(const PropertyListLimits &limits);
    // Takes a read list as the record. The stamp arrays are set aside as read, their keys kept
    // (empty) in values(); the other lists of numbers become the variants a save writes again.
    void adopt(PropertyListDictionary loaded);
    // Entries the stored "charTimecodes" holds (0 when none): what the text check weighs.
    qsizetype storedCharTimecodeCount() const;
    // Stamps of the text's first `units` units from the arrays set aside: the universal records
    // (none for a note without panes whose records are all empty), the recording times and the
    // highlights (each at most one entry per unit); the arrays go.
    void takeStamps(CharacterStamps &stamps, qsizetype units);
    // Then the wall-clock stamps, and every array padded (with `now`, 0, and for a note with panes
    // empty records) to the recording times; the arrays set aside are all let go.
    void takeSystemStamps(CharacterStamps &stamps, qsizetype units, double now);

    // --- writing ---

    // Builds the stamp arrays into the list (universalMode: "charTimecodes" holds the universal
    // records' recording times).
    void putStamps(const CharacterStamps &stamps, bool universalMode);
    // Writes the list to path atomically, then lets the stamp arrays go again; false with the
    // reason otherwise. A list readFile would refuse (a text too long for limits()) is not written
    // and the file at path stays as it was; `beyondLimits` is then set. Without `syncToDisk` the file
    // is replaced whole but not synced (a working folder about to be packed into a synced note).
    bool writeFile(const QString &path, QString *errorText, bool *beyondLimits = nullptr,
                   bool syncToDisk = true);
    // Writes the list as it is now with these stamps to path on a worker, and returns at once: the
    // list and the stamps are copied (sharing their data), and the list is built and written from
    // the copies, with the RTF of `richText` as its "RTFData" and its text as its "fulltext" when
    // there is one. A write made later
    // (writeFile, or another of these) is never overwritten by it; one that fails or would be too
    // long leaves the file as it was, with a log line.
    void writeFileInBackground(const QString &path, const CharacterStamps &stamps, bool universalMode,
                               std::optional<RichTextSnapshot> richText = std::nullopt);
    // Waits for the background writes asked for so far (the working folder is about to go).
    void finishBackgroundWrites();
    // The stamp arrays as the list holds them, built into `values`.
    static void putStampsInto(QVariantMap &values, const StampSlice &stamps, bool universalMode);

    // --- what a save may write ---

    // The most a write of the list comes to: its bytes, its values and keys (counted as the reader
    // counts them) and the UTF-16 units of its longest string.
    struct WrittenSize
    {
        qint64 bytes = 0;
        qint64 values = 0;
        qint64 longestString = 0;
    };
    // Room kept for what a save sets besides the text and the stamps (its dates, the title, the
    // drawing's and photos' records).
    static constexpr qint64 SaveRoomBytes = 16 * 1024;
    static constexpr qint64 SaveRoomValues = 1024;
    // The most a save of this list with a text of `textUnits` UTF-16 units written in `textBytes`
    // (textBytes()) and these stamps writes, in either mode, the save's room included. Exact for stamp
    // arrays of one value throughout; for others each entry counts as the longest it can be
    // written, so that the answer stays a bound without formatting every entry.
    WrittenSize writtenSizeAtMost(qsizetype textUnits, qint64 textBytes, const CharacterStamps &stamps) const;
    // The bytes `text` takes in a property list's string (UTF-8 with its escapes); at most the
    // same for text whose line and paragraph separators a save writes as '\n'.
    static qint64 textBytes(QStringView text);
    // Whether such a write stays within limits(): a note for which it does not opens read-only,
    // since no save of it could be read back.
    static bool withinLimits(const WrittenSize &size);

    // Keeps the key but lets its value go: an empty value of the same type. For the large values
    // a save builds from the note's own state (text and stamps), which the next save builds again.
    void releaseValue(const char *key);

private:
    // A universal or web note (by its mode or, before its kind is set, by its keys): one record per
    // character. Any other note stores records only for characters that have them.
    bool keepsUniversalRecords(const CharacterStamps &stamps) const;

    struct Pending;
    QVariantMap m_dict;
    std::unique_ptr<Pending> m_pending; // the stamp arrays of the last read, until taken
    std::unique_ptr<NoteRecordWriter> m_writer;
};
