#pragma once
#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The browser pane's side as a web note's clock: the list of visited pages (`urlList`) that a
// position's index points into, the user's editable copy of it (`historyList`), the note's own
// bookmarks, and the page icons filed per host (`iconDictionary`, PNG or TIFF data). Entries are
// BookmarkEntry dictionaries ({"url", "title"}, extra keys kept). Owned by the pane; main thread.
class WebPositions
{
public:
    enum class Added
    {
        Unchanged, // a repeat of the last page with the same title (or the title is the address)
        Retitled,  // a repeat of the last page: its title was replaced
        Appended,  // a new entry at the end
    };

    // A visited page reported by a tab. Repeats of the last page never add an entry; the last
    // history entry is retitled only when it is the same page (the user may have edited the list).
    // `extra` keys go into a new or retitled entry (the newer pane's "date").
    Added addURLToListTitle(const QString &url, const QString &title, const QVariantMap &extra = {});
    // Replaces entry i of the visited pages (a relinked local file); nothing when i names none.
    void replaceURLListEntry(int i, const QVariantMap &entry);

    // The last index of `urlList` whose "url" is `url`; -1 when none.
    int indexOfURL(const QString &url) const;
    // index + fraction for the page at `url`; -1 when it has no address or is not in the list.
    double timeFor(const QString &url, double fraction) const;
    // A scroll fraction as a position: 1.0 becomes 0.999 (index + fraction never reaches the next
    // page), -1 becomes 0, and 0/0 (a page with no height yet) is 0.
    static double fractionOf(double top, double documentHeight);
    static double clampedFraction(double fraction);

    QString urlAt(int index) const;
    // "title\nurl" of entry i; empty when i names no entry.
    QString toolTipForPage(int index) const;

    // Page icons: the first icon of a host is kept; later ones of the same host are ignored.
    bool setIconDataForURL(const QByteArray &data, const QString &url);
    QByteArray iconDataForURL(const QString &url) const;

    const QVariantList &urlList() const { return m_urlList; }
    const QVariantList &historyList() const { return m_historyList; }
    const QVariantList &bookmarks() const { return m_bookmarks; }
    const QVariantMap &iconDictionary() const { return m_iconDictionary; }
    void setHistoryList(const QVariantList &list) { m_historyList = list; }
    void setBookmarks(const QVariantList &list) { m_bookmarks = list; }

    // The pane record's lists: "history", "urlList", "bookmarks", "iconDictionary".
    void writeTo(QVariantMap &record) const;
    // Reads them back from a record read from a note. Entries that are not dictionaries are
    // skipped (logged); old records' per-entry "icon" data moves into the icon dictionary. Bookmarks
    // are appended to those the pane has.
    void readFrom(const QVariantMap &record);

private:
    QVariantList m_urlList;
    QVariantList m_historyList;
    QVariantList m_bookmarks;
    QVariantMap m_iconDictionary;
};
