#pragma once
#include <QList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// One text highlight on a book page as a note stores it (one entry of "BookHighlights"): the
// page index from 0, the first character and the number of characters of the range in that
// page's text, and the colour's index in the highlight colour table (0 yellow .. 8 black).
// A value type; any thread.
struct HighlightRecord
{
    static constexpr int kColorCount = 9;

    int page = 0;
    int loc = 0;
    int len = 0;
    int col = 0;

    bool sameRange(const HighlightRecord &other) const
    {
        return page == other.page && loc == other.loc && len == other.len;
    }
    bool operator==(const HighlightRecord &other) const = default;

    QVariantMap representation() const;
    // One stored record. Null when "page", "loc" or "len" is missing, not a whole number or
    // negative, or the length is 0; a colour index outside 0..8 (or missing) is clamped.
    static std::optional<HighlightRecord> fromVariant(const QVariant &stored);

    // "BookHighlights" as read from a note with pageCount pages: records that cannot be read or
    // that lie beyond the last page are dropped, each with a log line. Order is kept.
    static QList<HighlightRecord> listFromVariant(const QVariantList &stored, int pageCount);
    static QVariantList listToVariant(const QList<HighlightRecord> &records);
};
