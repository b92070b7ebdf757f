#pragma once
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The highlights and ink of a PDF tab: "BookHighlights" (HighlightRecord dictionaries) and
// "BookDrawings" (one drawing record per page). A plain value; any thread.
struct PdfMarkup
{
    std::optional<QVariantList> bookHighlights;
    std::optional<QVariantList> bookDrawings;

    bool isEmpty() const { return !bookHighlights && !bookDrawings; }
    // False for a record that is not a dictionary of arrays.
    bool initWithRepresentation(const QVariant &value);
    QVariantMap representation() const;
};

// The stored form of one universal tab: the web tab's history ("backForwardsList", "listIndex",
// kept as read), the file tab's pseudo-address ("packageFileURL") and a PDF tab's markups. A plain
// value; any thread.
struct TabRecord
{
    QVariantMap webHistory; // the web tab's own keys
    QString packageFileURL; // empty for a web or blank tab
    PdfMarkup markup;

    // False for a record whose "packageFileURL" is not a text or is not a pseudo-address, or
    // whose markups are not arrays.
    bool initWithRepresentation(const QVariantMap &map);
    QVariantMap representation() const;
};
