#pragma once
#include <QColor>
#include <QString>
#include <QVariantMap>
#include <optional>

// The property-list dictionary of a subject item ("metadata.xml" of an assignment, link or file
// folder, the memo file itself): reading and writing it through the coordinated operations of
// iCloudManager, and the dictionaries the item popovers write. Each builder starts from the
// dictionary that was loaded, so keys the popover does not edit are kept. Dates are seconds
// since 1 January 2001 (double). Class operations only; main thread.
class ItemMetadata
{
public:
    // Coordinated read of a dictionary; nullopt (and one log line) when the item is not ready or
    // the file is no property-list dictionary.
    static std::optional<QVariantMap> read(const QString &path, QString *errorText = nullptr);
    // Coordinated atomic write; false with the reason on failure.
    static bool write(const QString &path, const QVariantMap &dict, QString *errorText = nullptr);

    // "myCreationDate" as a double; 0 when absent or not a number.
    static double creationDate(const QVariantMap &dict);
    // "isAssignment" (or another integer key) as an integer; 0 when absent.
    static qint64 integer(const QVariantMap &dict, const char *key);
    // The colour stored as "red", "green", "blue", "alpha"; `fallback` when none is stored, a
    // missing component of a stored colour reading as 0.
    static QColor colour(const QVariantMap &dict, const QColor &fallback = Qt::black);
    static void setColour(QVariantMap &dict, const QColor &colour);

    // A memo: "fulltext", "myCreationDate" and "isAssignment" (0 note, 1 reminder) set; a new memo
    // is black, a loaded one keeps its colour and other keys.
    static QVariantMap memoDictionary(const QVariantMap &loaded, const QString &text, double date, int type);
    // An assignment: "title", "fulltext", "myCreationDate", the colour, "isAssignment" (1, or 2
    // with a reminder) and "completed" (0 or 1).
    static QVariantMap assignmentDictionary(const QVariantMap &loaded, const QString &title,
                                            const QString &text, double date, const QColor &colour,
                                            bool reminder, bool completed);

    // Flips "completed" of the assignment folder's "metadata.xml" (1 becomes 0, anything else 1).
    // False, and nothing written, when the metadata cannot be read or written.
    static bool toggleCompleted(const QString &assignmentFolder, QString *errorText = nullptr);
};
