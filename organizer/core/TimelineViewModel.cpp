/*
 * Lists the items of one class folder, keeps them sorted and searchable, and tells a listener what
 * changed. readFolder scans the folder and reads notes on several threads without using the
 * model's state. beginListing then opens a pass over that scan, continueListing takes its entries
 * in slices, publishPass puts each slice into the shown lists, and finishPass trims the caches and
 * closes the pass. m_items owns the items while the other lists hold plain pointers to them, so an
 * item must leave those lists before removeItem destroys it. Searching works on the shown lists
 * and loads the notes' texts only when a search is set.
 */
#include "TimelineViewModel.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>
#include <QThread>
#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <thread>
#include <utility>

#include "CloudBackend.h"
#include "OrganizerLog.h"
#include "PropertyList.h"
#include "PropertyListNumber.h"
#include "TarLibrary.h"
#include "iCloudManager.h"

namespace {

// Seconds since 2001 of 1900-01-01 and 2200-01-01.
constexpr double EarliestDate = -3187296000.0;
constexpr double LatestDate = 6279897600.0;

// A substring test, not equality: the extension "linkery" also contains "link". Callers that test
// several words therefore depend on the order of their tests.
bool containsWord(const QString &extension, const char *word)
{
    return extension.contains(QLatin1String(word), Qt::CaseInsensitive);
}

// Foreign or synced metadata may hold anything: only the expected type counts.
QString stringValue(const QVariantMap &m, const char *key)
{
    // A missing key gives an invalid variant, whose type is not QString either, so absent and
    // wrongly typed values both end as an empty string.
    const QVariant v = m.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// Booleans, integers and finite doubles count; anything else is 0, including a missing key and a
// number stored as text. A double is cut toward zero, so 2.9 gives 2.
qint64 integerValue(const QVariantMap &m, const char *key)
{
    const QVariant v = m.value(QLatin1String(key));
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        // Converting a double that does not fit the integer type is undefined, so NaN, infinities
        // and anything of magnitude 1e15 or more give 0 before the cast is reached.
        return std::isfinite(d) && std::fabs(d) < 1e15 ? static_cast<qint64>(d) : 0;
    }
    default:
        return 0;
    }
}

// The fallback stands in for a missing or non-numeric value and for NaN or infinity. A finite
// number is pulled into 0 to 1, so 1.7 becomes 1 and -0.5 becomes 0.
double colourComponent(const QVariantMap &m, const char *key, double fallback)
{
    const QVariant v = m.value(QLatin1String(key));
    const auto t = v.typeId();
    if (t != QMetaType::Double && t != QMetaType::Float && t != QMetaType::Int && t != QMetaType::LongLong)
        return fallback;
    const double d = v.toDouble();
    return std::isfinite(d) ? std::clamp(d, 0.0, 1.0) : fallback;
}

QString typeDescription(const QString &path)
{
    // Listed items have an extension, which alone decides the type here; one lookup per extension
    // does (the database's matching is slow enough to show in the listing of a large subject).
    // Main thread only.
    static QMimeDatabase db;
    static QHash<QString, QString> byExtension;
    const QString fileName = QFileInfo(path).fileName();
    // The key runs from the first dot, so "a.tar.gz" is remembered under ".tar.gz" and does not
    // share an answer with "b.gz". A name without a dot is its own key.
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
    const QString extensions = dot < 0 ? fileName : fileName.mid(dot);
    const auto known = byExtension.constFind(extensions);
    if (known != byExtension.cend())
        return *known;
    QString description;
    const QMimeType type = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // The database answers an unknown extension with its default type, whose comment would say
    // nothing useful, so the text is then built from the last suffix instead.
    if (type.isValid() && !type.isDefault()) {
        description = type.comment();
    } else {
        const QString ext = QFileInfo(path).suffix();
        description = ext.isEmpty() ? QObject::tr("Document") : QObject::tr("%1 document").arg(ext);
    }
    byExtension.insert(extensions, description);
    return description;
}

bool readDictionary(const QString &file, QVariantMap *out)
{
    // The callback reads from the path it is handed, not from the one asked for. *out is written
    // only after the whole dictionary has parsed, so a failed read leaves the caller's map as it
    // was.
    return iCloudManager::theManager().coordinateReadBlockOfURL(
        [out](const QString &p) {
            QString why;
            const std::optional<QVariantMap> dict = PropertyList::readDictionary(p, &why);
            if (!dict) {
                qCWarning(lcOrganizer) << "item metadata unreadable" << p << why;
                return false;
            }
            *out = *dict;
            return true;
        },
        file);
}

// The entries of a folder other than "metadata.xml", in listing order.
QStringList otherEntries(const QString &folder)
{
    // Hidden entries are included. The order matters to updateButtonMetaForEntry, which takes the
    // last name returned as the attached file.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.removeAll(QStringLiteral("metadata.xml"));
    return names;
}

} // namespace

TimelineViewModel::TimelineViewModel(const QString &classPath)
    : m_classPath(classPath), m_cache(classPath), m_texts(classPath)
{
}

// "fulltext" is left out of this set on purpose of size: a listing gets along without it, and
// readTextsForSearch asks for it with a key set of its own.
const QSet<QString> &TimelineViewModel::noteKeys()
{
    // A local static is set up once even when several reading threads arrive together, and after
    // that it is only read.
    static const QSet<QString> keys{
        QStringLiteral("title"),     QStringLiteral("myCreationDate"), QStringLiteral("isAssignment"),
        QStringLiteral("completed"), QStringLiteral("eventID"),        QStringLiteral("weblink"),
        QStringLiteral("red"),       QStringLiteral("green"),          QStringLiteral("blue"),
        QStringLiteral("alpha"),     QStringLiteral("textOnlyNote"),   QStringLiteral("offlineBookTitle")};
    return keys;
}

// Worker threads of readFolder and readTextsForSearch call this at the same time, so it must go on
// working with its arguments and locals alone. The result is nullopt both when no XML could be
// extracted and when it could not be parsed.
std::optional<QVariantMap> TimelineViewModel::readNoteProperties(const QString &path,
                                                                 const QSet<QString> &keys)
{
    // A note saved with its small values first holds every key wanted here in the start of its
    // list; any other (an older note, one from elsewhere) is read whole.
    QString member;
    std::optional<QVariantMap> properties;
    // The callback tries to get the dictionary from the head of the data and returns whether it
    // did. When it succeeds, properties is already filled and the bytes returned are not parsed
    // again.
    const std::optional<QByteArray> bytes =
        TarLibrary::extractXMLBytesFromTARNamed(path, &member, [&](const QByteArray &head) {
            properties = PropertyList::dictionaryHeadKeeping(head, keys);
            return properties.has_value();
        });
    if (!bytes)
        return std::nullopt;
    if (properties)
        return properties;
    QString why;
    // Reached only when the head was not enough: the same keys are now picked from the complete
    // XML.
    properties = PropertyList::dictionaryFromXmlKeeping(*bytes, keys, &why);
    if (!properties)
        qCWarning(lcOrganizer) << "note properties unreadable" << path << member << why;
    return properties;
}

TimelineViewModel::~TimelineViewModel() = default;

QString TimelineViewModel::className() const
{
    // Only the last suffix is dropped: a folder "Physics.v2.abc" gives "Physics.v2".
    return QFileInfo(m_classPath).completeBaseName();
}

// An empty result means the entry is not listed at all; readFolder uses it as its filter. The
// first word found in the last suffix wins, so "linkery" has to stand before "link", which it
// contains.
QString TimelineViewModel::admittedKind(const QString &fileName)
{
    const QString ext = QFileInfo(fileName).suffix();
    // "wharlow" files are web notes too, listed after the other note kinds.
    for (const char *word : {"tonequill", "folianne", "reelquist", "omfld", "linkery", "wharlow", "memo",
                             "assignment", "file", "link"}) {
        if (containsWord(ext, word))
            return QLatin1String(word);
    }
    return {};
}

// The offset in seconds that holds now, daylight saving included. The same offset is applied to
// every date, whatever the season of that date.
double TimelineViewModel::gmtOffset()
{
    return QDateTime::currentDateTime().offsetFromUtc();
}

// Booleans, other types, and NaN or infinity give 0, the reference date itself. All other values
// are clamped, so a wild date in one note cannot stretch the date window without limit.
double TimelineViewModel::saneDate(const QVariant &value)
{
    const auto t = value.typeId();
    double d = 0;
    if (PropertyListNumber::isNumber(value) && t != QMetaType::Bool)
        d = value.toDouble();
    else if (t == QMetaType::QDateTime)
        d = PropertyList::secondsSinceReferenceDate(value.toDateTime());
    if (!std::isfinite(d))
        return 0;
    return std::clamp(d, EarliestDate, LatestDate);
}

// Everything is gathered in a fresh item that replaces the old one only at the very end. On any
// false return the caller's item is therefore untouched, and takeEntry can go on showing its
// earlier state.
bool TimelineViewModel::updateButtonMetaForEntry(TimelineItem &item, const ScannedEntry &entry)
{
    const QString &path = entry.path;
    const QFileInfo info(path); // names only: the scan's stat says what the entry is
    const bool isFolder = entry.isDir;
    const QString ext = info.suffix();
    iCloudManager &manager = iCloudManager::theManager();
    if (!manager.isItemReady(path)) {
        qCInfo(lcOrganizer) << "Skipping" << path << "because iCloud says it isn't ready";
        return false;
    }

    TimelineItem next;
    // The search highlight belongs to the shown item, not to the file, so it is carried over;
    // otherwise a rescan would restart the fading that updateSearch steps through.
    next.shouldHighlight = item.shouldHighlight;
    next.highlight = item.highlight;
    QVariantMap meta;
    bool read = false;
    bool copyToTop = false;
    using namespace ItemMenuCommand;

    // The order of the branches decides: folders are told apart by their extension first, any
    // other folder counts as an attached file, and only then come memos and notes that are single
    // files.
    if (isFolder && containsWord(ext, "assignment")) {
        read = readDictionary(path + QStringLiteral("/metadata.xml"), &meta);
        next.displayName = stringValue(meta, "title");
        next.kind = QObject::tr("Assignment");
        next.iconName = integerValue(meta, "completed") ? QStringLiteral("assignment_complete")
                                                        : QStringLiteral("assignment");
        next.menu = {QLatin1String(integerValue(meta, "completed") ? MarkUnfinished : MarkCompleted),
                     QLatin1String(EditInfo), QString(), QLatin1String(Delete)};
        copyToTop = true;
    } else if (isFolder && containsWord(ext, "link")) {
        read = readDictionary(path + QStringLiteral("/metadata.xml"), &meta);
        next.displayName = stringValue(meta, "title");
        next.kind = QObject::tr("Web link");
        next.iconName = QStringLiteral("link");
        next.menu = {QLatin1String(EditInfo), QString(), QLatin1String(Delete)};
        copyToTop = true;
    } else if (isFolder && containsWord(ext, "tonequill")) {
        // A note saved as a package: the last ".xml" entry read wins.
        const QStringList xmls = QDir(path).entryList({QStringLiteral("*")}, QDir::Files);
        for (const QString &name : xmls) {
            if (QFileInfo(name).suffix() != QLatin1String("xml"))
                continue;
            QVariantMap one;
            if (readDictionary(path + QLatin1Char('/') + name, &one)) {
                meta = one;
                read = true;
            }
        }
        next.displayName = info.completeBaseName();
        next.kind = typeDescription(path);
        next.iconName = QStringLiteral("tonequill");
        next.menu = {QLatin1String(EditInfo), QLatin1String(Export), QString(), QLatin1String(Delete)};
    } else if (isFolder) {
        read = readDictionary(path + QStringLiteral("/metadata.xml"), &meta);
        const QStringList others = otherEntries(path);
        // The last entry beside metadata.xml is taken as the attachment. With none, attachedFile
        // stays empty and the kind falls back to the plain "File".
        if (!others.isEmpty())
            next.attachedFile = path + QLatin1Char('/') + others.last();
        next.displayName = stringValue(meta, "title");
        next.kind = next.attachedFile.isEmpty() ? QObject::tr("File") : typeDescription(next.attachedFile);
        next.iconName = QStringLiteral("file");
        next.menu = {QLatin1String(EditInfo), QLatin1String(Export), QString(), QLatin1String(Delete)};
    } else if (containsWord(ext, "memo")) {
        read = readDictionary(path, &meta);
        // A memo is named by its whole text. The text stays in its metadata, where searchText
        // finds it, as textApart is not set here.
        next.displayName = stringValue(meta, "fulltext");
        next.kind = QObject::tr("Memo");
        next.iconName = QStringLiteral("memo");
        next.menu = {QLatin1String(EditInfo), QString(), QLatin1String(Delete)};
        // Missing components fall back to 0 and a missing alpha to 1, so a memo without colour
        // values is opaque black.
        next.color = QColor::fromRgbF(colourComponent(meta, "red", 0), colourComponent(meta, "green", 0),
                                      colourComponent(meta, "blue", 0), colourComponent(meta, "alpha", 1));
    } else {
        // Without a stamp the cache is neither asked nor filled, since nothing could tell later
        // whether its entry still fits the file. The note is then read anew at each listing.
        const std::optional<TimelineScanCache::Stamp> &stamp = entry.stamp;
        std::optional<QVariantMap> cached;
        if (stamp)
            cached = m_cache.lookup(entry.name, *stamp);
        if (cached) {
            meta = *cached;
            read = true;
        } else {
            // Taken for notes readFolder left alone, such as those in the synced container, and
            // for those its workers could not read. takeEntry has already put the others into the
            // cache.
            read = manager.coordinateReadBlockOfURL(
                [&meta](const QString &p) {
                    const std::optional<QVariantMap> dict = readNoteProperties(p);
                    if (dict)
                        meta = *dict;
                    return dict.has_value();
                },
                path);
            // Stamped before the read: a note saved meanwhile differs from the stamp at the next scan.
            if (read && stamp)
                m_cache.store(entry.name, *stamp, meta);
        }
        // Tells searchText and readTextsForSearch that this item's text is held in m_texts and not
        // in its metadata.
        next.textApart = true;
        if (read && stamp) {
            // The stamp recorded here is the one m_texts is asked with, so a text read from an
            // older state of the note is not taken for the current one.
            m_listedStamps.insert(entry.name, *stamp);
            if (m_pass)
                ++m_pass->stampedNotes; // its cache entry is kept
        }
        next.displayName = info.completeBaseName();
        // Another machine's version kept beside a note is listed under the name it opens with.
        m_awaitingNames.remove(path);
        // The path was taken off m_awaitingNames just above and returns only while the version's
        // machine is still pending, so an entry goes away by itself once the name is known.
        if (const auto version = CloudBackend::current().conflictVersionAtPath(path)) {
            next.displayName = QFileInfo(version->titledFileName()).completeBaseName();
            if (version->machinePending)
                m_awaitingNames.insert(path);
        }
        next.kind = typeDescription(path);
        next.iconName = QStringLiteral("tonequill");
        next.menu = {QLatin1String(EditInfo), QLatin1String(Export), QString(), QLatin1String(Delete)};
    }
    // Checked after the branches, so an item whose metadata cannot be read is not listed, even
    // though its folder exists.
    if (!read) {
        qCInfo(lcOrganizer) << "Skipping" << path;
        return false;
    }

    // Icons by extension, each match overriding the last.
    if (containsWord(ext, "tonequill"))
        next.iconName = meta.contains(QStringLiteral("textOnlyNote")) ? QStringLiteral("scrivlet")
                                                                      : QStringLiteral("tonequill");
    if (containsWord(ext, "reelquist"))
        next.iconName = QStringLiteral("reelquist");
    if (containsWord(ext, "folianne"))
        next.iconName = QStringLiteral("folianne");
    if (containsWord(ext, "linkery") || containsWord(ext, "wharlow"))
        next.iconName = QStringLiteral("linkery");
    if (containsWord(ext, "omfld"))
        next.iconName = QStringLiteral("omnifold");
    if (containsWord(ext, "memo"))
        next.iconName = QStringLiteral("memo");
    if (containsWord(ext, "assignment"))
        next.iconName = integerValue(meta, "completed") ? QStringLiteral("assignment_complete")
                                                        : QStringLiteral("assignment");

    QVariantMap record;
    if (copyToTop)
        record = meta;
    // These keys are inserted after the metadata was copied in, so a "path" or "type" found in the
    // metadata of an assignment or link cannot replace the real one.
    record.insert(QStringLiteral("documentname"), info.completeBaseName());
    record.insert(QStringLiteral("path"), path);
    record.insert(QStringLiteral("type"), ext);
    // The metadata is also kept whole under its own key for every kind; searchText and searchFor
    // read it from there.
    record.insert(QStringLiteral("metadata"), meta);
    // Stored as a plain integer, 0 when absent, which is the form the sorting code and takeEntry
    // read back to decide the side.
    record.insert(QStringLiteral("isAssignment"), integerValue(meta, "isAssignment"));
    next.record = record;
    next.filename = path;
    next.date = saneDate(meta.value(QStringLiteral("myCreationDate")));
    next.isAssignment = item.isAssignment; // the sort decides the side
    item = next;
    return true;
}

// With known given, notes are compared with those entries; without it, the cache file is read here
// and handed on in the listing for beginListing to adopt. The result is null only when cancelled.
// The preview callback may run on any of the reading threads.
std::shared_ptr<TimelineViewModel::Listing> TimelineViewModel::readFolder(
    const QString &classPath, const std::optional<TimelineScanCache::Entries> &known,
    const std::atomic<bool> *cancelled, const std::function<void(std::shared_ptr<Listing>)> &preview)
{
    auto stop = [cancelled] { return cancelled && cancelled->load(); };
    auto listing = std::make_shared<Listing>();
    listing->names =
        QDir(classPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    if (!known)
        listing->cacheFile = TimelineScanCache::readFile(classPath);
    static const TimelineScanCache::Entries none;
    // Bound by reference, without copying the entries: they live in the caller's known or in the
    // listing, and both outlast the workers, which are joined below.
    const TimelineScanCache::Entries &cached =
        known ? *known : (listing->cacheFile->entries ? *listing->cacheFile->entries : none);

    // The vector is complete before a thread starts and does not grow afterwards, so the workers
    // can hold references into it, each to its own element.
    listing->entries.reserve(size_t(listing->names.size()));
    for (const QString &name : std::as_const(listing->names)) {
        if (admittedKind(name).isEmpty())
            continue;
        ScannedEntry entry;
        entry.name = name;
        entry.path = classPath + QLatin1Char('/') + name;
        listing->entries.push_back(std::move(entry));
    }

    // Each admitted entry is stat'ed once, and read when the cache does not hold it with that stamp
    // (the stamp is taken before the read, so a note saved meanwhile differs from it at the next
    // scan), on several threads: from a cold disk each stat and read mostly waits. Notes in the
    // synced container are left to the listing, which reads them coordinated.
    std::vector<ScannedEntry> &entries = listing->entries;
    std::vector<std::optional<QVariantMap>> properties(entries.size());
    // The trailing parentheses start every flag as false. A flag turns true once its entry is
    // finished, and from then on no worker writes to that entry or its properties.
    std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[entries.size()]());
    std::atomic<size_t> finished{0};
    const bool wantsPreview = preview && entries.size() > PreviewEntries;
    // Builds a partial listing from entries whose flag is set and skips those still being worked
    // on. It copies instead of moving, because the full listing needs the same data later. All
    // names go along, though only some entries do.
    auto sendPreview = [&] {
        auto first = std::make_shared<Listing>();
        first->partial = true;
        first->names = listing->names;
        first->cacheFile = listing->cacheFile;
        for (size_t i = 0; i < entries.size() && first->entries.size() < PreviewEntries; ++i) {
            if (!done[i].load())
                continue;
            first->entries.push_back(entries[i]);
            if (properties[i]) {
                // The index is the place the next push_back fills, so the insert has to come
                // first.
                first->readAt.insert(entries[i].name, qsizetype(first->reads.size()));
                first->reads.push_back(Listing::Read{entries[i].name, *entries[i].stamp, *properties[i]});
            }
        }
        preview(std::move(first));
    };
    std::atomic<size_t> next{0};
    auto work = [&] {
        // next++ hands each index to exactly one thread. Cancellation is looked at before each
        // entry, so a read already begun is completed; the entries left over do not matter, as the
        // listing is then dropped.
        for (size_t i = next++; i < entries.size() && !stop(); i = next++) {
            ScannedEntry &entry = entries[i];
            entry.stamp = TimelineScanCache::stampOf(entry.path, &entry.isDir);
            if (!entry.isDir && entry.stamp && !containsWord(QFileInfo(entry.name).suffix(), "memo") &&
                !iCloudManager::isICloudPath(entry.path)) {
                const auto it = cached.constFind(entry.name);
                // Read only when the note is new or its stamp differs. For a note the cache holds
                // unchanged, properties stays empty and takeEntry uses the cached values.
                if (it == cached.cend() || !(it->stamp == *entry.stamp))
                    properties[i] = readNoteProperties(entry.path);
            }
            // Set last, after stamp, folder flag and properties: a thread that sees true also sees
            // those values.
            done[i].store(true);
            // Only one thread can bring the counter to exactly PreviewEntries, so the preview goes
            // out at most once. Flags are set before counting, so at least that many entries are
            // ready by then.
            if (++finished == PreviewEntries && wantsPreview)
                sendPreview();
        }
    };
    // Waits for the disk more than it computes: more threads than processors.
    const int threads = std::clamp(int(entries.size() / 8), 1, std::max(1, 2 * QThread::idealThreadCount()));
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads - 1));
    // Counting starts at 1 because the calling thread takes its share through its own call of
    // work().
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(work);
    work();
    // The workers hold references to this function's locals, so all must have ended before
    // anything below moves the results or the function returns.
    for (std::thread &worker : workers)
        worker.join();
    if (stop())
        return nullptr;
    // A note that could not be read is read again by the listing, which reports it.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!properties[i])
            continue;
        // Filled in scan order after the join, whatever order the threads finished in.
        // beginListing compares the size of this index with that of reads to see whether the index
        // can be relied on.
        listing->readAt.insert(entries[i].name, qsizetype(listing->reads.size()));
        listing->reads.push_back(
            Listing::Read{entries[i].name, *entries[i].stamp, std::move(*properties[i])});
    }
    return listing;
}

// Brings m_texts up to date for the notes now shown. Candidates are collected first, then read,
// and stored only when all reading is over, so just the calling thread touches the caches. An
// unchanged listing whose texts are all held costs one lookup per note.
void TimelineViewModel::readTextsForSearch()
{
    struct Read
    {
        QString name;
        QString path;
        TimelineScanCache::Stamp stamp;
        std::optional<QVariantMap> properties;
    };
    std::vector<Read> reads;
    QSet<QString> names;
    for (const auto *list : {&m_documents, &m_assignments}) {
        for (const TimelineItem *item : *list) {
            if (!item->textApart)
                continue;
            const QString name = QFileInfo(item->filename).fileName();
            // Names are collected for every note, also those whose text is up to date, because
            // keepOnly below drops whatever is not in this set.
            names.insert(name);
            const auto listed = m_listedStamps.constFind(name);
            if (listed != m_listedStamps.cend() && m_texts.lookup(name, *listed))
                continue;
            // Stamped before the read: a note saved meanwhile is read again at the next search.
            if (const std::optional<TimelineScanCache::Stamp> stamp =
                    TimelineScanCache::stampOf(item->filename))
                reads.push_back(Read{name, item->filename, *stamp, std::nullopt});
        }
    }
    // With nothing to read, the trimming and saving below are left out too; texts of removed notes
    // then stay until a later search reads something.
    if (reads.empty())
        return;
    static const QSet<QString> textKey{QStringLiteral("fulltext")};
    iCloudManager &manager = iCloudManager::theManager();
    // Pointers into reads, which must not grow from here on.
    std::vector<Read *> local;
    for (Read &read : reads) {
        // Notes in the synced container are read coordinated, one at a time.
        if (iCloudManager::isICloudPath(read.path)) {
            manager.coordinateReadBlockOfURL(
                [&read](const QString &p) {
                    read.properties = readNoteProperties(p, textKey);
                    return read.properties.has_value();
                },
                read.path);
        } else {
            local.push_back(&read);
        }
    }
    // At least 1 even when local is empty, so the subtraction below cannot go under zero. As an
    // example, 40 notes give 5 threads if there are that many processors.
    const int threads = std::clamp(int(local.size() / 8), 1, std::max(1, QThread::idealThreadCount()));
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < local.size(); i = next++)
            local[i]->properties = readNoteProperties(local[i]->path, textKey);
    };
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads - 1));
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(work);
    work();
    for (std::thread &worker : workers)
        worker.join();
    for (const Read &read : reads) {
        // A note that could not be read gets no text, matches by name or book title only, and is
        // tried again at the next search.
        if (!read.properties)
            continue;
        m_texts.store(read.name, read.stamp, stringValue(*read.properties, "fulltext"));
        // The text was stored under this stamp, so the listed stamp has to move to it as well;
        // with the older one, searchText's lookup would miss the text just read.
        m_listedStamps.insert(read.name, read.stamp);
    }
    m_texts.keepOnly(names);
    m_texts.save();
}

// Relies on readTextsForSearch having run for the current lists, as searchFor arranges. A note
// without a listed stamp or a matching text gives an empty string, not an error.
QString TimelineViewModel::searchText(const TimelineItem &item)
{
    if (!item.textApart)
        return stringValue(item.record.value(QStringLiteral("metadata")).toMap(), "fulltext");
    const QString name = QFileInfo(item.filename).fileName();
    const auto listed = m_listedStamps.constFind(name);
    if (listed == m_listedStamps.cend())
        return {};
    return m_texts.lookup(name, *listed).value_or(QString());
}

// A bound of 0 means not set yet. The end is kept as it is, while the start is cut to a day: with
// an offset of 3600, a date of 200000 gives 203660 / 86400, cut to 2, so the start is 172800.
void TimelineViewModel::widenDateWindow(Pass &pass, double d)
{
    if (pass.endDate == 0 || d > pass.endDate)
        pass.endDate = d;
    if (pass.startDate == 0 || d < pass.startDate)
        pass.startDate = std::trunc((pass.gmtOffset + d + 60) / 86400) * 86400;
}

// The listener is told while the item still exists; the erase then destroys it. The caller must
// already have taken the pointer out of the shown lists, as beginListing does.
void TimelineViewModel::removeItem(TimelineItem *item)
{
    if (m_listener)
        m_listener->itemRemoved(item);
    std::erase_if(m_items, [item](const std::unique_ptr<TimelineItem> &p) { return p.get() == item; });
}

// The whole listing in one call on the current thread, without slices. It returns whether the pass
// changed anything, which continueListing leaves in m_passChanged.
bool TimelineViewModel::update()
{
    beginListing(readFolder(m_classPath, m_cache.loadedEntries()));
    if (!m_pass)
        return false;
    m_pass->deferSave = false;
    continueListing(-1);
    return m_passChanged;
}

void TimelineViewModel::beginListing(std::shared_ptr<const Listing> listing)
{
    // An unfinished pass is run to its end first, so that its added items reach the shown lists.
    // This happens even when the new listing turns out to be null.
    if (m_pass)
        continueListing(-1);
    if (!listing)
        return;
    if (listing->cacheFile)
        m_cache.adopt(*listing->cacheFile);
    // The notes read on the worker go into the cache as the listing takes them (takeEntry), so
    // that a large subject costs the GUI thread no pass over all of them here. A listing made
    // without its index stores them all now.
    if (listing->readAt.size() != qsizetype(listing->reads.size())) {
        for (const Listing::Read &read : listing->reads)
            m_cache.store(read.name, read.stamp, read.properties);
    }

    m_pass = std::make_unique<Pass>();
    Pass &pass = *m_pass;
    pass.listing = std::move(listing);
    pass.deferSave = true;
    pass.gmtOffset = gmtOffset();
    // Documents first, then assignments: a pass works on one joint list, and sortDocuments or
    // mergeIntoLists divides it again.
    pass.items = m_documents;
    pass.items.insert(pass.items.end(), m_assignments.begin(), m_assignments.end());
    // Nothing is shown yet, so there is nothing to remove or to find by name; published stays at
    // its initial value and takeEntry adds every entry.
    if (pass.items.empty())
        return;
    if (pass.listing->partial) {
        // Nothing is known gone from the first entries alone.
        pass.published = pass.items.size();
        for (TimelineItem *item : pass.items)
            pass.byName.insert(QFileInfo(item->filename).fileName(), item);
        return;
    }

    // Compared with all names in the folder, not just the entries read, so an item whose file is
    // there but fails to load is not taken for a deleted one.
    const QSet<QString> present(pass.listing->names.cbegin(), pass.listing->names.cend());
    std::vector<TimelineItem *> gone;
    for (auto it = pass.items.begin(); it != pass.items.end();) {
        if (!present.contains(QFileInfo((*it)->filename).fileName())) {
            gone.push_back(*it);
            it = pass.items.erase(it);
        } else {
            ++it;
        }
    }
    // Shown no longer from here on: the lists keep only what stays.
    for (TimelineItem *item : gone) {
        // All three lists must lose the pointer before removeItem frees the item. pass.items lost
        // it in the loop above.
        for (auto *list : {&m_documents, &m_assignments, &m_selectedBySearch})
            std::erase(*list, item);
        removeItem(item);
    }
    pass.removed = int(gone.size());
    // Marks how many of pass.items the shown lists already hold. takeEntry appends behind this
    // point, and publishPass merges only what lies there.
    pass.published = pass.items.size();

    // By entry name; when several items carry the same name, the last one.
    pass.byName.reserve(qsizetype(pass.items.size()));
    for (TimelineItem *item : pass.items)
        pass.byName.insert(QFileInfo(item->filename).fileName(), item);
}

// Needs an open pass. A name already shown updates its item in place, so pointers held by the
// listener stay valid; any other name makes a new item.
void TimelineViewModel::takeEntry(const ScannedEntry &entry)
{
    Pass &pass = *m_pass;
    const QString &path = entry.path;
    // Properties read by the workers go into the cache before updateButtonMetaForEntry looks
    // there, which saves reading the file a second time.
    const auto fresh = pass.listing->readAt.constFind(entry.name);
    if (fresh != pass.listing->readAt.cend()) {
        const Listing::Read &read = pass.listing->reads[size_t(*fresh)];
        m_cache.store(read.name, read.stamp, read.properties);
    }
    TimelineItem *existing = pass.byName.value(entry.name);
    if (existing) {
        // A copy of the old state, as the call below overwrites the item and the comparison needs
        // both.
        const TimelineItem before = *existing;
        if (!updateButtonMetaForEntry(*existing, entry)) {
            if (iCloudManager::isICloudPath(path))
                ++pass.stillLoading;
            qCWarning(lcOrganizer) << "Failed to load" << path;
            // The item stays shown with its old data, so its date must still count for the window.
            widenDateWindow(pass, existing->date);
            return;
        }
        widenDateWindow(pass, existing->date);
        // Taken from the record, because the item's own flag still holds the old side until the
        // lists are sorted again.
        const bool assignmentNow = existing->record.value(QStringLiteral("isAssignment")).toLongLong() != 0;
        if (before.date != existing->date)
            pass.datesChanged = true;
        // Only a new date or a change of side moves an item. Any other change leaves the order
        // alone, and publishPass can do without a full sort.
        if (before.date != existing->date || before.isAssignment != assignmentNow)
            pass.resort = true;
        // Everything its button shows: the view brings only the buttons of changed items up to date.
        if (before.date != existing->date || before.displayName != existing->displayName ||
            before.filename != existing->filename || before.isAssignment != assignmentNow ||
            before.kind != existing->kind || before.iconName != existing->iconName ||
            before.color != existing->color || before.menu != existing->menu) {
            if (m_listener)
                m_listener->itemChanged(existing);
        }
        return;
    }
    // If loading fails, the new item is simply discarded on return. Otherwise the listener hears
    // of it here, before publishPass has put it into a shown list.
    auto added = std::make_unique<TimelineItem>();
    if (!updateButtonMetaForEntry(*added, entry)) {
        if (iCloudManager::isICloudPath(path))
            ++pass.stillLoading;
        qCWarning(lcOrganizer) << "Failed to load" << path;
        return;
    }
    widenDateWindow(pass, added->date);
    ++pass.added;
    pass.items.push_back(added.get());
    m_items.push_back(std::move(added));
    if (m_listener)
        m_listener->itemAdded(pass.items.back());
}

// Takes entries until the budget in milliseconds is used up; a negative budget runs to the end. It
// returns true when the pass is finished or none is open, false when it has to be called again.
bool TimelineViewModel::continueListing(qint64 budgetMs)
{
    if (!m_pass)
        return true;
    QElapsedTimer clock;
    clock.start();
    const std::vector<ScannedEntry> &entries = m_pass->listing->entries;
    const size_t first = m_pass->next;
    // The clock is read every few entries: most take microseconds.
    while (m_pass->next < entries.size()) {
        takeEntry(entries[m_pass->next++]);
        // Looked at after entries 16, 32, 48 and so on, so a slice can overrun by a few entries.
        // Even a budget of 0 gets some entries done, so repeated calls do reach the end.
        if (budgetMs >= 0 && m_pass->next % 16 == 0 && clock.elapsed() >= budgetMs)
            break;
    }
    // A slice that took entries leaves the end of the scan to the next one: finishing goes over
    // every item once more, and the two together would hold the GUI thread twice as long.
    if (m_pass->next < entries.size() || (budgetMs >= 0 && m_pass->next > first)) {
        publishPass();
        return false;
    }
    m_passChanged = finishPass();
    return true;
}

// Makes the state of the pass visible, after each slice and at its end. The window bounds are
// copied afresh each time, and rounding them in the model does not alter those of the pass.
void TimelineViewModel::publishPass()
{
    Pass &pass = *m_pass;
    m_selectedBySearch.clear();
    m_startDate = pass.startDate;
    m_endDate = pass.endDate;
    m_stillLoading = pass.stillLoading;
    if (pass.resort) {
        // After a change of date or side the old order is no use: all items go into one list and
        // sortDocuments divides and sorts them anew.
        m_documents = pass.items;
        m_assignments.clear();
        sortDocuments();
    } else {
        // Each slice of a large listing costs the GUI thread its own items, not the whole list's.
        const auto all = pass.items.cbegin();
        mergeIntoLists(all + qsizetype(pass.published), pass.items.cend());
    }
    pass.resort = false;
    // The next slice starts here: with 200 items published and 16 added, only items 200 to 215 are
    // merged.
    pass.published = pass.items.size();
}

// Closes the pass, so m_pass is null afterwards and anything needed from it must be read before
// the reset.
bool TimelineViewModel::finishPass()
{
    // A partial listing has visited only some entries. Trimming the caches by it would throw away
    // notes that merely had not been reached, so it is published and nothing more.
    if (m_pass->listing->partial) {
        publishPass();
        m_pass.reset();
        return true;
    }
    // Notes no longer listed leave the cache and the listed stamps. Every note the pass listed
    // from the cache is in both: when they hold no more than those, there is nothing to drop,
    // and a large subject is spared a pass over all its names.
    const qsizetype stamped = m_pass->stampedNotes;
    // If the pass counted 300 stamped notes and both stores hold 300, they hold just those. Any
    // other size, or names still awaited, calls for the slower comparison by name.
    if (m_cache.size() != stamped || m_listedStamps.size() != stamped || !m_awaitingNames.isEmpty()) {
        QSet<QString> listed;
        listed.reserve(qsizetype(m_pass->items.size()));
        for (const TimelineItem *item : m_pass->items)
            listed.insert(item->filename.mid(item->filename.lastIndexOf(QLatin1Char('/')) + 1));
        m_cache.keepOnly(listed);
        for (auto it = m_listedStamps.begin(); it != m_listedStamps.end();)
            it = listed.contains(it.key()) ? std::next(it) : m_listedStamps.erase(it);
        for (auto it = m_awaitingNames.begin(); it != m_awaitingNames.end();)
            it = listed.contains(QFileInfo(*it).fileName()) ? std::next(it) : m_awaitingNames.erase(it);
    }
    m_cache.save(m_pass->deferSave);

    publishPass();
    // Items still loading count as a change too, even if nothing shown differs. A new title or
    // icon alone does not; the listener has heard of that through itemChanged.
    const bool changed =
        m_pass->datesChanged || m_pass->removed > 0 || m_pass->added > 0 || m_pass->stillLoading > 0;
    m_pass.reset();
    return changed;
}

// Widens the window to whole days. With an offset of 3600, an end of 200000 gives 203600 / 86400,
// cut to 2, and one day more makes 259200. Both bounds are expected to have been set from the pass
// just before.
void TimelineViewModel::roundDateWindow()
{
    const double g = gmtOffset();
    m_startDate = std::trunc((g + m_startDate + 60) / 86400) * 86400;
    m_endDate = std::trunc((g + m_endDate) / 86400) * 86400 + 86400;
}

// Expects both shown lists to be newest first already, since std::merge needs sorted input; only
// the new items are sorted here.
void TimelineViewModel::mergeIntoLists(std::vector<TimelineItem *>::const_iterator first,
                                       std::vector<TimelineItem *>::const_iterator last)
{
    roundDateWindow();
    std::vector<TimelineItem *> documents, assignments;
    for (auto it = first; it != last; ++it) {
        TimelineItem *item = *it;
        item->isAssignment = item->record.value(QStringLiteral("isAssignment")).toLongLong() != 0;
        (item->isAssignment ? assignments : documents).push_back(item);
    }
    const auto newer = [](const TimelineItem *a, const TimelineItem *b) { return a->date > b->date; };
    for (auto [shown, more] :
         {std::pair{&m_documents, &documents}, std::pair{&m_assignments, &assignments}}) {
        if (more->empty())
            continue;
        std::stable_sort(more->begin(), more->end(), newer);
        std::vector<TimelineItem *> merged;
        merged.reserve(shown->size() + more->size());
        // On equal dates std::merge takes the first range's item first: those shown before.
        std::merge(shown->begin(), shown->end(), more->begin(), more->end(), std::back_inserter(merged),
                   newer);
        *shown = std::move(merged);
    }
    // publishPass emptied the selection, so the current search is run again, which also marks the
    // items just merged. With no search set this costs next to nothing.
    searchFor(m_lastSearch);
}

// Expects every item in m_documents: m_assignments is not read, and whatever it holds is replaced.
void TimelineViewModel::sortDocuments()
{
    roundDateWindow();

    // Newest first, ties in scan order.
    std::vector<TimelineItem *> documents, assignments;
    for (TimelineItem *item : m_documents) {
        const bool assignment = item->record.value(QStringLiteral("isAssignment")).toLongLong() != 0;
        item->isAssignment = assignment;
        (assignment ? assignments : documents).push_back(item);
    }
    for (auto *list : {&documents, &assignments})
        std::stable_sort(list->begin(), list->end(),
                         [](const TimelineItem *a, const TimelineItem *b) { return a->date > b->date; });
    m_documents = std::move(documents);
    m_assignments = std::move(assignments);
    searchFor(m_lastSearch);
}

// Also run by each sort and merge with the last search, so it must give the same result when
// repeated; the selection is therefore rebuilt from nothing.
void TimelineViewModel::searchFor(const QString &search)
{
    m_selectedBySearch.clear();
    m_lastSearch = search;
    if (search.isEmpty()) {
        m_darken = false;
        return;
    }
    m_darken = true;
    // Has to come before the loop, as searchText only looks texts up and does not read files. The
    // first search of a large subject pays for the reading here.
    readTextsForSearch();
    for (const auto *list : {&m_documents, &m_assignments}) {
        for (TimelineItem *item : *list) {
            const QVariantMap meta = item->record.value(QStringLiteral("metadata")).toMap();
            const bool match = item->displayName.contains(search, Qt::CaseInsensitive) ||
                               searchText(*item).contains(search, Qt::CaseInsensitive) ||
                               stringValue(meta, "offlineBookTitle").contains(search, Qt::CaseInsensitive);
            if (match)
                m_selectedBySearch.push_back(item);
            item->shouldHighlight = match;
        }
    }
}

// One step of the fading: every level moves by 0.2 toward 1 or 0 and is held inside that range, so
// a full fade takes about five calls. The result is false once everything has arrived and no more
// steps are needed.
bool TimelineViewModel::updateSearch()
{
    bool moved = false;
    auto step = [&moved](float &level, bool up) {
        if (up && level < 1) {
            level = std::min(1.0f, level + 0.2f);
            moved = true;
        } else if (!up && level > 0) {
            level = std::max(0.0f, level - 0.2f);
            moved = true;
        }
    };
    step(m_darkenNum, m_darken);
    for (const auto *list : {&m_documents, &m_assignments}) {
        for (TimelineItem *item : *list) {
            const float before = item->highlight;
            step(item->highlight, item->shouldHighlight);
            // Only items whose level moved are reported, so a settled list causes no redrawing.
            if (before != item->highlight && m_listener)
                m_listener->itemChanged(item);
        }
    }
    return moved;
}

// The item is compared by address and not looked into, so a pointer that is no longer listed just
// gives null. The map returned belongs to the item: the next update may change it, and removal
// destroys it.
const QVariantMap *TimelineViewModel::metadataForClassButton(const TimelineItem *item) const
{
    for (const auto *list : {&m_documents, &m_assignments}) {
        for (TimelineItem *candidate : *list) {
            if (candidate == item)
                return &candidate->record;
        }
    }
    return nullptr;
}

std::vector<TimelineItem *> TimelineViewModel::listOrder(const QString &key, bool ascending) const
{
    std::vector<TimelineItem *> source;
    // While a search is set only the matches are listed, which may be none; otherwise documents
    // come first and assignments after them.
    if (m_darken) {
        source = m_selectedBySearch;
    } else {
        source = m_documents;
        source.insert(source.end(), m_assignments.begin(), m_assignments.end());
    }
    auto smaller = [&key](const TimelineItem *a, const TimelineItem *b) {
        if (key == QLatin1String("title"))
            return a->displayName.compare(b->displayName, Qt::CaseInsensitive) < 0;
        if (key == QLatin1String("date"))
            return a->date < b->date;
        if (key == QLatin1String("kind"))
            return a->kind.compare(b->kind, Qt::CaseInsensitive) < 0;
        // For an unknown key no item is smaller than another, so the stable sort keeps the source
        // order.
        return false;
    };
    // Descending, ties in source order: each item goes before the first one smaller than it.
    std::vector<TimelineItem *> result = source;
    // The arguments are swapped to sort largest first: dates 3, 1, 2 become 3, 2, 1.
    std::stable_sort(result.begin(), result.end(),
                     [&](const TimelineItem *a, const TimelineItem *b) { return smaller(b, a); });
    // Ascending is the exact reverse of the descending list, so items that tie appear in reversed
    // source order as well.
    if (ascending)
        std::reverse(result.begin(), result.end());
    return result;
}
