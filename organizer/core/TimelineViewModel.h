#pragma once
#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "TimelineScanCache.h"
#include "TimelineTextCache.h"
#include <vector>

// The commands of an item's contextual menu, in menu order; empty entries are separators.
namespace ItemMenuCommand {
inline constexpr const char *MarkCompleted = "markCompleted";
inline constexpr const char *MarkUnfinished = "markUnfinished";
inline constexpr const char *EditInfo = "editInfo";
inline constexpr const char *Export = "export";
inline constexpr const char *Delete = "delete";
} // namespace ItemMenuCommand

// One item of a subject as the timeline shows it: its ItemRecord ("documentname", "path",
// "type", "metadata", "isAssignment", and for assignments and links every metadata key on top)
// and the state its item button draws from. Owned by TimelineViewModel; a widget keeps a
// non-owning pointer between itemAdded and itemRemoved.
struct TimelineItem
{
    QVariantMap record;
    QString filename;     // full path of the entry
    QString displayName;  // title, memo text or note name
    QString kind;         // kind text of the list mode
    QString iconName;     // "memo", "assignment", "assignment_complete", "link", "file", "tonequill", ...
    QString attachedFile; // the file inside a "<UUID>.file" folder; empty otherwise
    QColor color = Qt::black;
    QStringList menu; // ItemMenuCommand values; "" is a separator
    double date = 0;  // seconds since 1 January 2001
    bool isAssignment = false;
    bool shouldHighlight = false;
    float highlight = 0; // glow opacity 0..1
    // A note file whose text the record leaves out: a search reads it through the subject's
    // text cache. Other items carry their text ("fulltext") in their record.
    bool textApart = false;
};

// Told about item changes so the widget half can keep one button per item. Main thread.
class TimelineModelListener
{
public:
    virtual ~TimelineModelListener() = default;
    virtual void itemAdded(TimelineItem *item) = 0;
    virtual void itemRemoved(TimelineItem *item) = 0; // the item is destroyed right after
    virtual void itemChanged(TimelineItem *item) = 0; // redraw its button
};

// The model of one subject's timeline: the incremental scan of the subject folder by item kind,
// the date window, the newest-first order of ordinary items and assignments, the search and its
// dimming animation. The widget TimelineView owns it. Main thread only, except readFolder().
//
// A scan is either whole (update()) or split so that the main thread never waits on the folder:
// readFolder() lists, stats and reads the notes on a worker, then beginListing() and
// continueListing() take what it found in slices, showing the items listed so far after each.
class TimelineViewModel
{
public:
    // An admitted entry of the subject folder as one stat found it at the start of a scan.
    struct ScannedEntry
    {
        QString name;
        QString path;
        bool isDir = false;
        std::optional<TimelineScanCache::Stamp> stamp; // nullopt: the stat failed
    };
    // What readFolder found: the folder's entries, each admitted one stat'ed once, and the listed
    // properties of the notes that the cache did not hold with their stamp.
    struct Listing
    {
        QStringList names;
        std::vector<ScannedEntry> entries;
        // Only the first entries found, shown before the rest is read: a scan over it removes no
        // item, and keeps the cache as it is.
        bool partial = false;
        // The cache file as the worker read it, when the model had not loaded it yet.
        std::optional<TimelineScanCache::FileRead> cacheFile;
        struct Read
        {
            QString name;
            TimelineScanCache::Stamp stamp;
            QVariantMap properties;
        };
        std::vector<Read> reads;
        // Where each note read above lies in `reads`, by name.
        QHash<QString, qsizetype> readAt;
    };

    explicit TimelineViewModel(const QString &classPath);
    ~TimelineViewModel();

    void setListener(TimelineModelListener *listener) { m_listener = listener; }
    QString classPath() const { return m_classPath; }
    // The subject's name: the folder name without its extension.
    QString className() const;

    // The scan. Answers whether the layout must be redone (dates changed, items came or went, or
    // some are still downloading).
    bool update();

    // The cache's notes when it is loaded, for readFolder; nullopt when the worker is to read
    // the cache file itself.
    std::optional<TimelineScanCache::Entries> knownNotes() const { return m_cache.loadedEntries(); }
    // Lists `classPath` as update() does and reads the notes not in `known` (nullopt: read the
    // cache file for them), on several threads at once; any thread. Stops early, answering
    // null, once `cancelled` holds. When the folder holds more than PreviewEntries entries,
    // `preview` is called once, on one of the reading threads, with a partial listing of the first
    // PreviewEntries of them found and read, whatever the others take (a cold disk, a note that
    // cannot be read yet).
    static constexpr size_t PreviewEntries = 64;
    static std::shared_ptr<Listing>
    readFolder(const QString &classPath, const std::optional<TimelineScanCache::Entries> &known,
               const std::atomic<bool> *cancelled = nullptr,
               const std::function<void(std::shared_ptr<Listing>)> &preview = {});
    // Starts a scan over what readFolder found; a scan still running is finished first.
    void beginListing(std::shared_ptr<const Listing> listing);
    // Takes the started scan's entries for about `budgetMs` milliseconds, then shows what is
    // listed so far (the lists sorted, the date window around them). True once the scan is over;
    // listingChanged() then answers what update() would have. With a budget, the call after the
    // one that took the last entries ends the scan; with -1 (no budget) one call does it all.
    bool continueListing(qint64 budgetMs);
    bool isListing() const { return m_pass != nullptr; }
    bool listingChanged() const { return m_passChanged; }
    // The keys of a note's own properties the timeline shows; the rest (its text, text runs and
    // per-character arrays) is never decoded for the listing. A search reads the text on its own.
    static const QSet<QString> &noteKeys();
    // A note file's properties restricted to `keys`, read from the archive; nullopt (logged) when
    // the archive or its property list cannot be read.
    static std::optional<QVariantMap> readNoteProperties(const QString &path,
                                                         const QSet<QString> &keys = noteKeys());
    void sortDocuments();

    void searchFor(const QString &search);
    // One step of the dimming animation; false when nothing moved (the animation is over).
    bool updateSearch();

    const std::vector<TimelineItem *> &documents() const { return m_documents; }
    const std::vector<TimelineItem *> &assignments() const { return m_assignments; }
    const std::vector<TimelineItem *> &selectedBySearch() const { return m_selectedBySearch; }
    bool hasAssignments() const { return !m_assignments.empty(); }
    bool isEmpty() const { return m_documents.empty() && m_assignments.empty(); }
    // The record of the item, searched in the ordinary items and then the assignments.
    const QVariantMap *metadataForClassButton(const TimelineItem *item) const;

    QString lastSearch() const { return m_lastSearch; }
    bool darken() const { return m_darken; }
    float darkenNum() const { return m_darkenNum; }
    double startDate() const { return m_startDate; }
    double endDate() const { return m_endDate; }
    int stillLoading() const { return m_stillLoading; }
    // Whether a listed item's name waits on the sync tool (who wrote a kept version): the
    // backend posts CloudBackend::StatusChangedNotification when it answers, and a scan then
    // shows the right name.
    bool awaitsCloudAnswers() const { return !m_awaitingNames.isEmpty(); }

    // List order by "title" (ascending by default), "date" or "kind": the search matches while
    // dimmed, else every item; descending with ties in source order, reversed when ascending.
    std::vector<TimelineItem *> listOrder(const QString &key, bool ascending) const;

    // Which kind word admits a directory entry; empty when it is not an item.
    static QString admittedKind(const QString &fileName);
    // The local time zone's current offset from GMT in seconds.
    static double gmtOffset();
    // Dates are kept within 1900..2200 so a damaged value cannot stretch the timeline.
    static double saneDate(const QVariant &value);

private:
    // A scan under way: the items it has so far and their date window.
    struct Pass
    {
        std::shared_ptr<const Listing> listing;
        size_t next = 0;      // the next entry to take
        double gmtOffset = 0; // seconds east of UTC, read once a pass (each reading asks the system)
        std::vector<TimelineItem *> items;
        QHash<QString, TimelineItem *> byName;
        double startDate = 0, endDate = 0;
        int stillLoading = 0;
        int added = 0, removed = 0;
        bool datesChanged = false;
        // items[0, published) are in the shown lists already, in order; the next publish merges
        // the rest in. A shown item whose date or side changed has them all sorted again instead.
        size_t published = 0;
        bool resort = false;
        // Notes listed with their stamp, each with an entry in the cache and the listed stamps.
        qsizetype stampedNotes = 0;
        bool deferSave = false; // the cache file is written on a worker
    };
    void takeEntry(const ScannedEntry &entry);
    // Sets the date window from the pass's dates, rounded out to whole days.
    void roundDateWindow();
    // Merges items not shown yet into the newest-first lists, each on its side, as a whole sort
    // of every item would place them: on equal dates, those shown before come first.
    void mergeIntoLists(std::vector<TimelineItem *>::const_iterator first,
                        std::vector<TimelineItem *>::const_iterator last);
    void publishPass();
    bool finishPass();
    // Reads one item from what the scan's stat found (a listing stats each entry once); on success
    // its record and button state replace those of `item` (search highlight kept), on failure `item`
    // is left as it was. A note file is read only when it changed since the subject's cache last saw
    // it, and then only for the keys in noteKeys().
    bool updateButtonMetaForEntry(TimelineItem &item, const ScannedEntry &entry);
    // Makes sure the text cache holds the text of every listed note whose text the listing left
    // out, reading those it lacks (several at a time, as readUncachedNotes does).
    void readTextsForSearch();
    // The text a search looks in.
    QString searchText(const TimelineItem &item);
    static void widenDateWindow(Pass &pass, double d);
    void removeItem(TimelineItem *item);

    QString m_classPath;
    TimelineModelListener *m_listener = nullptr;
    std::vector<std::unique_ptr<TimelineItem>> m_items; // owns every listed item
    std::vector<TimelineItem *> m_documents, m_assignments, m_selectedBySearch;
    QString m_lastSearch;
    bool m_darken = false;
    float m_darkenNum = 0;
    double m_startDate = 0, m_endDate = 0;
    int m_stillLoading = 0;
    TimelineScanCache m_cache;
    TimelineTextCache m_texts;
    std::unique_ptr<Pass> m_pass;
    bool m_passChanged = false;
    // Note file name -> its stamp when the listing last read it (notes whose text is apart only).
    QHash<QString, TimelineScanCache::Stamp> m_listedStamps;
    // Paths of listed items named from what was known while the sync tool is asked for more.
    QSet<QString> m_awaitingNames;
};
