#pragma once
#include <QList>
#include <QString>
#include <QVariantMap>

// One page of a tab's back/forward list; "lastVisit" is seconds since 1 January 2001.
struct HistoryItemRecord
{
    QString url;
    QString title;
    double lastVisit = 0.0;

    QVariantMap representation() const;
    bool operator==(const HistoryItemRecord &o) const
    {
        return url == o.url && title == o.title && lastVisit == o.lastVisit;
    }
};

// A browser tab's own back/forward list. The web engine keeps a history of its own that cannot be
// rebuilt from stored items, so the tab keeps this one, writes it with the note as a TabRecord
// ("backForwardsList", "listIndex") and moves through it by loading the item's address. A plain
// value owned by its tab; main thread.
class TabHistory
{
public:
    static constexpr int kCapacity = 100000;     // items kept while the tab is open
    static constexpr int kStoredPerSide = 10000; // back and forward items written to a record

    bool isEmpty() const { return m_items.isEmpty(); }
    int count() const { return int(m_items.size()); }
    // Index of the current item; -1 when the tab has shown nothing.
    int currentIndex() const { return m_index; }
    const HistoryItemRecord *currentItem() const;
    const HistoryItemRecord &at(int i) const { return m_items.at(i); }

    // A page reached other than by moving through this list: forward items go, the page becomes
    // the new current item. Repeating the current address (a reload) changes nothing.
    void visit(const QString &url, const QString &title, double lastVisit);
    // The current item takes the title, only when it is the page with this address.
    bool retitle(const QString &url, const QString &title);

    // Items behind the current one, oldest first; ahead of it, nearest first.
    QList<HistoryItemRecord> backList() const;
    QList<HistoryItemRecord> forwardList() const;
    bool canGoBack() const { return m_index > 0; }
    bool canGoForward() const { return m_index >= 0 && m_index + 1 < count(); }
    // Makes item i current; false (nothing changes) when i names no item.
    bool goToIndex(int i);
    // The index that the back menu's item k (newest first) and the forward menu's item k name.
    int indexForBackMenuItem(int k) const { return m_index - 1 - k; }
    int indexForForwardMenuItem(int k) const { return m_index + 1 + k; }

    // TabRecord: "backForwardsList" (at most kStoredPerSide each side of the current item; a tab
    // that never showed a page writes one empty item) and "listIndex" (its index).
    QVariantMap representation() const;
    // Reads a TabRecord read from a note. Items that are not dictionaries, and values of the wrong
    // type, are refused: false, and the history is left empty. A "listIndex" that names no item
    // keeps the items with no current page (nothing to load).
    // The newer pane's tab form ({"backList", "forwardList", "current"} of {"URL", "title"}) is
    // read as well.
    bool initWithRepresentation(const QVariantMap &record);
    // A TabRecord of either form as the "backForwardsList" form.
    static QVariantMap fromNewerTabRecord(const QVariantMap &record);

private:
    QList<HistoryItemRecord> m_items;
    int m_index = -1;
};
