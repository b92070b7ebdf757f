#include "TimelineViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "DeferredFileWrites.h"
#include "OrganizerTestSupport.h"
#include "PropertyList.h"
#include "TarLibrary.h"
#include "TestFiles.h"
#include "TimelineLayout.h"
#include "TimelineScanCache.h"
#include "TimelineTextCache.h"

namespace {

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A subject folder made in the test: items of every kind written as the program writes them.
class SubjectFixture
{
public:
    SubjectFixture()
    {
        QDir(home.docs).mkpath("Biology.syllabind");
        path = home.docs + "/Biology.syllabind";
    }

    QString memo(const QString &text, double date, QVariantMap extra = {})
    {
        extra.insert("fulltext", text);
        if (!extra.contains("myCreationDate"))
            extra.insert("myCreationDate", date);
        const QString file = path + "/" + uuid() + ".memo";
        EXPECT_TRUE(PropertyList::writeFile(file, extra));
        return file;
    }
    QString folderItem(const QString &extension, QVariantMap meta, const QString &attached = {})
    {
        const QString folder = path + "/" + uuid() + "." + extension;
        QDir().mkpath(folder);
        EXPECT_TRUE(PropertyList::writeFile(folder + "/metadata.xml", meta));
        if (!attached.isEmpty())
            writeFile(folder + "/" + attached, "attached");
        return folder;
    }
    // A note archive holding a property list, packed by our own tar writer.
    QString note(const QString &name, QVariantMap props,
                 PropertyList::KeyOrder order = PropertyList::KeyOrder::Sorted)
    {
        QTemporaryDir work;
        EXPECT_TRUE(PropertyList::writeFile(work.filePath(uuid() + ".xml"), props, nullptr, {}, nullptr, true,
                                            order));
        writeFile(work.filePath("notes.txt"), "text");
        const QString file = path + "/" + name;
        EXPECT_TRUE(TarLibrary::tarFolderTo(work.path(), file));
        return file;
    }
    static void writeFile(const QString &file, const QByteArray &data)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    OrganizerHome home{false};
    QString path;
};

struct Recorder : TimelineModelListener
{
    void itemAdded(TimelineItem *item) override { added.append(item); }
    void itemRemoved(TimelineItem *item) override { removed.append(item); }
    void itemChanged(TimelineItem *item) override { changed.append(item); }
    QList<TimelineItem *> added, removed, changed;
};

TimelineItem *byName(const std::vector<TimelineItem *> &list, const QString &name)
{
    for (TimelineItem *item : list) {
        if (item->displayName == name)
            return item;
    }
    return nullptr;
}

const double Day = 86400;
const double Base = 700000000; // a weekday afternoon in 2023, seconds since 2001

TEST(TimelineViewModelTest, ScanReadsEachKindAndIgnoresOtherEntries)
{
    SubjectFixture s;
    s.memo("Bio lab notes", Base, {{"red", 1.0}, {"green", 0.0}, {"blue", 0.0}, {"alpha", 1.0}});
    s.memo("Field trip reminder", Base + 10, {{"isAssignment", 1}});
    s.folderItem("assignment",
                 {{"title", "Essay"}, {"isAssignment", 1}, {"completed", 1}, {"myCreationDate", Base}});
    s.folderItem("link", {{"title", "Atlas"}, {"weblink", "https://example.org/"}, {"myCreationDate", Base}});
    s.folderItem("file", {{"title", "Slides"}, {"myCreationDate", Base}}, "slides.pdf");
    s.note("Lecture 1.tonequill",
           {{"myCreationDate", Base - Day}, {"textOnlyNote", true}, {"fulltext", "cells"}});
    s.note("Web reading.wharlow", {{"myCreationDate", Base - 2 * Day}});
    s.writeFile(s.path + "/icon.png", "png");
    s.writeFile(s.path + "/bookmarks.xml", "<plist/>");
    s.writeFile(s.path + "/notes.linkery.bak", "x");
    s.note("x.memos", {}); // admitted as a memo by its extension, but it is a tar: not readable
    PropertyList::writeFile(s.path + "/y.memos", QVariantMap{{"fulltext", "extension memos"}});

    TimelineViewModel model(s.path);
    Recorder rec;
    model.setListener(&rec);
    EXPECT_TRUE(model.update());
    EXPECT_EQ(model.className(), "Biology");
    EXPECT_EQ(model.documents().size(), 6u);
    EXPECT_EQ(model.assignments().size(), 2u);
    EXPECT_EQ(rec.added.size(), 8);

    TimelineItem *memo = byName(model.documents(), "Bio lab notes");
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->iconName, "memo");
    EXPECT_EQ(memo->color, QColor::fromRgbF(1, 0, 0, 1));
    EXPECT_EQ(memo->menu, QStringList({"editInfo", "", "delete"}));

    TimelineItem *essay = byName(model.assignments(), "Essay");
    ASSERT_NE(essay, nullptr);
    EXPECT_TRUE(essay->isAssignment);
    EXPECT_EQ(essay->iconName, "assignment_complete");
    EXPECT_EQ(essay->menu.first(), "markUnfinished");
    EXPECT_EQ(essay->record.value("title").toString(), "Essay"); // copied to the top
    EXPECT_NE(byName(model.assignments(), "Field trip reminder"), nullptr);

    TimelineItem *link = byName(model.documents(), "Atlas");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->record.value("weblink").toString(), "https://example.org/");
    EXPECT_EQ(link->kind, "Web link");

    TimelineItem *file = byName(model.documents(), "Slides");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->attachedFile.endsWith("/slides.pdf"));
    EXPECT_TRUE(file->menu.contains("export"));

    TimelineItem *lecture = byName(model.documents(), "Lecture 1");
    ASSERT_NE(lecture, nullptr);
    EXPECT_EQ(lecture->iconName, "scrivlet");
    EXPECT_DOUBLE_EQ(lecture->date, Base - Day);
    EXPECT_EQ(lecture->record.value("documentname").toString(), "Lecture 1");
    EXPECT_EQ(lecture->record.value("type").toString(), "tonequill");
    // A note's text is not part of the listing; a search finds it.
    EXPECT_FALSE(lecture->record.value("metadata").toMap().contains("fulltext"));
    model.searchFor("cells");
    EXPECT_TRUE(lecture->shouldHighlight);

    TimelineItem *web = byName(model.documents(), "Web reading");
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->iconName, "linkery");
    EXPECT_NE(byName(model.documents(), "extension memos"), nullptr);
}

TEST(TimelineViewModelTest, DateWindowCoversWholeDaysAroundTheItems)
{
    SubjectFixture s;
    TimelineViewModel empty(s.path);
    empty.update();
    EXPECT_TRUE(empty.isEmpty());
    if (std::abs(TimelineViewModel::gmtOffset()) < Day) {
        EXPECT_EQ(empty.startDate(), 0);
        EXPECT_EQ(empty.endDate(), Day);
    }

    s.memo("older", Base - 3 * Day + 5000);
    s.memo("newer", Base);
    TimelineViewModel model(s.path);
    model.update();
    const double g = TimelineViewModel::gmtOffset();
    // Both ends fall on local midnights, the end one day past the newest item's day.
    EXPECT_EQ(std::fmod(model.startDate(), Day), 0);
    EXPECT_EQ(std::fmod(model.endDate(), Day), 0);
    EXPECT_LE(model.startDate(), Base - 3 * Day + 5000 + g + 60);
    EXPECT_GT(model.startDate(), Base - 4 * Day + 5000 + g);
    EXPECT_GT(model.endDate(), Base + g);
    EXPECT_LE(model.endDate(), Base + g + Day);
    for (TimelineItem *item : model.documents()) {
        const double f = TimelineLayout::axisFraction(item->date, model.startDate(), model.endDate(), g);
        EXPECT_GT(f, 0);
        EXPECT_LT(f, 1);
    }
}

TEST(TimelineViewModelTest, SortIsNewestFirstAndKeepsScanOrderOnTies)
{
    SubjectFixture s;
    const QString a = s.memo("tie a", Base);
    const QString b = s.memo("tie b", Base);
    const QString c = s.memo("tie c", Base);
    s.memo("newest", Base + 100);
    s.memo("oldest", Base - 100);
    TimelineViewModel model(s.path);
    model.update();

    QStringList ties;
    for (const QString &name : QDir(s.path).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        for (const QString &p : {a, b, c}) {
            if (p.endsWith(name))
                ties.append(name);
        }
    }
    const auto &docs = model.documents();
    ASSERT_EQ(docs.size(), 5u);
    EXPECT_EQ(docs.front()->displayName, "newest");
    EXPECT_EQ(docs.back()->displayName, "oldest");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(docs[i + 1]->filename.endsWith(ties[i])) << i;

    // Date ascending in the list is the reverse of descending, ties included.
    const auto desc = model.listOrder("date", false);
    const auto asc = model.listOrder("date", true);
    EXPECT_TRUE(std::equal(desc.begin(), desc.end(), asc.rbegin()));
    EXPECT_EQ(desc.front()->displayName, "newest");
}

TEST(TimelineViewModelTest, SearchMatchesNameTextAndBookTitleAndFades)
{
    SubjectFixture s;
    s.folderItem("assignment", {{"title", "Biology essay"}, {"isAssignment", 1}, {"myCreationDate", Base}});
    s.note("Week 2.tonequill", {{"fulltext", "all about bio"}, {"myCreationDate", Base}});
    s.note("Reading.folianne", {{"offlineBookTitle", "Microbiology"}, {"myCreationDate", Base}});
    s.memo("Chemistry", Base);
    TimelineViewModel model(s.path);
    model.update();

    model.searchFor("BIO");
    EXPECT_TRUE(model.darken());
    EXPECT_EQ(model.selectedBySearch().size(), 3u);
    EXPECT_EQ(model.listOrder("title", true).size(), 3u); // only matches are listed
    TimelineItem *chem = byName(model.documents(), "Chemistry");
    EXPECT_FALSE(chem->shouldHighlight);

    int steps = 0;
    while (model.updateSearch())
        ++steps;
    EXPECT_EQ(steps, 5);
    EXPECT_FLOAT_EQ(model.darkenNum(), 1);
    TimelineItem *week = byName(model.documents(), "Week 2");
    EXPECT_FLOAT_EQ(week->highlight, 1);

    model.searchFor("");
    EXPECT_FALSE(model.darken());
    EXPECT_TRUE(model.updateSearch());
    EXPECT_NEAR(model.darkenNum(), 0.8, 1e-6); // fades step by step
    while (model.updateSearch()) {
    }
    EXPECT_FLOAT_EQ(week->highlight, 1); // matches keep their glow
    EXPECT_EQ(model.listOrder("title", true).size(), 4u);
}

TEST(TimelineViewModelTest, RescanKeepsItemsAndSurvivesDamagedMetadata)
{
    SubjectFixture s;
    const QString keep = s.memo("keep", Base);
    const QString gone = s.memo("gone", Base);
    TimelineViewModel model(s.path);
    Recorder rec;
    model.setListener(&rec);
    model.update();
    TimelineItem *kept = byName(model.documents(), "keep");
    ASSERT_NE(kept, nullptr);

    QFile::remove(gone);
    SubjectFixture::writeFile(keep, "<plist><dict><key>broken"); // damaged by a sync
    EXPECT_TRUE(model.update());
    ASSERT_EQ(model.documents().size(), 1u);
    EXPECT_EQ(model.documents().front(), kept);
    EXPECT_EQ(kept->displayName, "keep"); // the old record stays
    EXPECT_EQ(rec.removed.size(), 1);

    // A memo that turns into a reminder moves to the assignments without a new button.
    PropertyList::writeFile(keep,
                            QVariantMap{{"fulltext", "keep"}, {"isAssignment", 1}, {"myCreationDate", Base}});
    model.update();
    ASSERT_EQ(model.assignments().size(), 1u);
    EXPECT_EQ(model.assignments().front(), kept);
    EXPECT_TRUE(rec.changed.contains(kept));
    EXPECT_EQ(rec.added.size(), 2);
}

TEST(TimelineViewModelTest, ForeignValuesOfTheWrongTypeAreIgnored)
{
    SubjectFixture s;
    s.memo("wrong types", Base, {{"myCreationDate", "yesterday"}, {"isAssignment", "yes"}, {"red", "x"}});
    s.folderItem("link", {{"title", QVariantList{1, 2}}, {"myCreationDate", 1e300}});
    TimelineViewModel model(s.path);
    model.update();
    ASSERT_EQ(model.documents().size(), 2u);
    EXPECT_TRUE(model.assignments().empty());
    TimelineItem *memo = byName(model.documents(), "wrong types");
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->date, 0);
    // The far date is held to a sane range, so the day loop and the height stay bounded.
    const double span = model.endDate() - model.startDate();
    EXPECT_LT(span / Day, 200 * 366);
    const double h = TimelineLayout::minHeight(false, 2, 0, 4.0, model.startDate(), model.endDate());
    EXPECT_LE(h, TimelineLayout::MaxHeight);
    EXPECT_FALSE(TimelineLayout::dayMarks(model.startDate(), model.endDate(), h, 4.0, 0).empty());
    EXPECT_TRUE(TimelineLayout::dayMarks(0, 1e300, 500, 0.1, 0).empty());
}

} // namespace

namespace {

// A note's properties as a save writes them: the shown keys beside long per-character arrays.
QVariantMap noteProperties(const QString &text, double date, QVariantMap extra = {})
{
    QVariantList stamps, flags;
    for (int i = 0; i < 200; ++i) {
        stamps.append(i * 0.5);
        flags.append(qint64(i % 3));
    }
    extra.insert("fulltext", text);
    extra.insert("myCreationDate", date);
    extra.insert("charTimecodes", stamps);
    extra.insert("highlighting", flags);
    extra.insert("RTFData", QByteArray(3000, 'r'));
    return extra;
}

// What a listing shows of every item, in list order.
QStringList shown(const TimelineViewModel &model)
{
    QStringList lines;
    for (const auto *list : {&model.documents(), &model.assignments()}) {
        for (const TimelineItem *item : *list) {
            const QVariantMap meta = item->record.value("metadata").toMap();
            lines << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                         .arg(item->filename, item->displayName, item->kind, item->iconName)
                         .arg(item->date, 0, 'f', 3)
                         .arg(item->isAssignment)
                         .arg(QStringList(meta.keys()).join(',') + ':' + meta.value("fulltext").toString());
        }
    }
    return lines;
}

// The listing of a scan without a cache; the cache file is left as it was.
QStringList freshListing(const QString &classPath)
{
    const QString file = TimelineScanCache::cacheFileFor(classPath);
    const QString aside = file + ".aside";
    QFile::remove(aside);
    QFile::rename(file, aside);
    TimelineViewModel fresh(classPath);
    fresh.update();
    QFile::remove(file);
    QFile::rename(aside, file);
    return shown(fresh);
}

} // namespace

// Notes changed behind the timeline's back, here or by another machine through the sync, show
// what they hold now: a long-lived timeline and one opened later over the saved cache both list
// what a scan without any cache lists.
TEST(TimelineViewModelTest, CachedListingEqualsAFreshScanAfterChangesBehindItsBack)
{
    SubjectFixture s;
    const QString edited = s.note("Edited.tonequill", noteProperties("cells", Base));
    const QString synced = s.note("Synced.tonequill", noteProperties("tissue", Base + 10));
    const QString renamed = s.note("Renamed.tonequill", noteProperties("organs", Base + 20));
    const QString removed = s.note("Removed.tonequill", noteProperties("blood", Base + 30));
    s.note("Kept.tonequill", noteProperties("bones", Base + 40, {{"textOnlyNote", true}}));
    s.memo("a memo", Base);

    TimelineViewModel open(s.path);
    open.update();
    const QString cacheFile = TimelineScanCache::cacheFileFor(s.path);
    ASSERT_TRUE(QFileInfo::exists(cacheFile));
    EXPECT_EQ(shown(open), freshListing(s.path));
    {
        // Only what the timeline shows is decoded and kept.
        const TimelineItem *kept = byName(open.documents(), "Kept");
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->iconName, "scrivlet");
        EXPECT_FALSE(kept->record.value("metadata").toMap().contains("charTimecodes"));
    }

    // A save here makes a longer file; one from the sync the same size with new contents.
    s.note("Edited.tonequill", noteProperties("cells and more", Base - Day, {{"isAssignment", 1}}));
    const qint64 size = QFileInfo(synced).size();
    s.note("Synced.tonequill", noteProperties("tissux", Base + 11));
    ASSERT_EQ(QFileInfo(synced).size(), size);
    ASSERT_TRUE(QFile::rename(renamed, s.path + "/Moved.tonequill"));
    ASSERT_TRUE(QFile::remove(removed));

    const QStringList expected = freshListing(s.path);
    TimelineViewModel later(s.path); // over the cache file as the first listing left it
    later.update();
    EXPECT_EQ(shown(later), expected);
    open.update();
    EXPECT_EQ(shown(open), expected);
    const TimelineItem *synced2 = byName(later.documents(), "Synced");
    ASSERT_NE(synced2, nullptr);
    later.searchFor("tissux");
    EXPECT_TRUE(synced2->shouldHighlight);
    ASSERT_NE(byName(later.assignments(), "Edited"), nullptr);
    EXPECT_EQ(byName(later.documents(), "Renamed"), nullptr);
    EXPECT_NE(byName(later.documents(), "Moved"), nullptr);
    EXPECT_EQ(byName(later.documents(), "Removed"), nullptr);

    // The removed and renamed notes left the cache file too.
    const auto cache = PropertyList::readDictionary(cacheFile);
    ASSERT_TRUE(cache.has_value());
    EXPECT_EQ(cache->value("notes").toMap().keys(),
              QStringList({"Edited.tonequill", "Kept.tonequill", "Moved.tonequill", "Synced.tonequill"}));
}

// A large subject shows its first entries while the others are read: the preview comes once, with
// the first entries found and read, however long another takes (here a note whose save is still
// being finished, which every reader waits for), and a pass over it removes nothing.
TEST(TimelineViewModelTest, AFolderShowsItsFirstEntriesWhateverTheOthersTake)
{
    SubjectFixture s;
    const size_t count = TimelineViewModel::PreviewEntries + 20;
    for (size_t i = 0; i < count; ++i)
        s.note(QStringLiteral("Lecture %1.tonequill").arg(i),
               noteProperties("cells", Base + Day * double(i)));
    const QString saving = s.path + "/Lecture 7.tonequill";
    QSemaphore saved;
    DeferredFileWrites::start(saving, [&saved] {
        saved.acquire();
        return true;
    });

    std::mutex mutex;
    std::condition_variable shown;
    std::shared_ptr<TimelineViewModel::Listing> preview;
    int previews = 0;
    std::shared_ptr<TimelineViewModel::Listing> whole;
    std::thread reader([&] {
        whole = TimelineViewModel::readFolder(s.path, std::nullopt, nullptr,
                                              [&](std::shared_ptr<TimelineViewModel::Listing> first) {
                                                  std::lock_guard lock(mutex);
                                                  preview = std::move(first);
                                                  ++previews;
                                                  shown.notify_all();
                                              });
    });
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(shown.wait_for(lock, std::chrono::seconds(60), [&] { return preview != nullptr; }));
    }
    saved.release();
    reader.join();

    ASSERT_TRUE(preview);
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(preview->partial);
    ASSERT_EQ(preview->entries.size(), TimelineViewModel::PreviewEntries);
    EXPECT_EQ(preview->reads.size(), TimelineViewModel::PreviewEntries);
    for (const TimelineViewModel::ScannedEntry &entry : preview->entries)
        EXPECT_NE(entry.path, saving);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->partial);
    EXPECT_EQ(whole->reads.size(), count);

    // The preview's pass lists its entries and leaves the items shown before in place.
    TimelineViewModel model(s.path);
    model.update();
    const size_t all = model.documents().size() + model.assignments().size();
    EXPECT_EQ(all, count);
    model.beginListing(preview);
    EXPECT_TRUE(model.continueListing(-1));
    EXPECT_EQ(model.documents().size() + model.assignments().size(), all);
}

// A listing taken in slices (as the pane takes it, showing each) shows every slice newest first on
// each side, and ends as a whole scan does, ties included: on a first listing, and on a rescan
// where a shown item moved in time and changed side while new ones came.
TEST(TimelineViewModelTest, ListingInSlicesEndsAsAWholeScanDoes)
{
    SubjectFixture s;
    std::vector<QString> memos;
    for (int i = 0; i < 50; ++i)
        memos.push_back(s.memo(QStringLiteral("memo %1").arg(i), Base + Day * (i % 4),
                               {{"isAssignment", i % 5 == 0 ? 1 : 0}}));
    s.note("Lecture.tonequill", noteProperties("cells", Base + Day));

    auto newestFirst = [](const std::vector<TimelineItem *> &list) {
        return std::is_sorted(list.begin(), list.end(),
                              [](const TimelineItem *a, const TimelineItem *b) { return a->date > b->date; });
    };
    TimelineViewModel sliced(s.path);
    auto listInSlices = [&] {
        sliced.beginListing(TimelineViewModel::readFolder(s.path, sliced.knownNotes()));
        int slices = 1;
        // A budget of 0 takes the fewest entries a slice takes.
        while (!sliced.continueListing(0)) {
            EXPECT_TRUE(newestFirst(sliced.documents()));
            EXPECT_TRUE(newestFirst(sliced.assignments()));
            ++slices;
        }
        EXPECT_FALSE(sliced.isListing());
        return slices;
    };
    TimelineViewModel whole(s.path);
    whole.update();
    EXPECT_GT(listInSlices(), 3);
    EXPECT_EQ(shown(sliced), shown(whole));

    PropertyList::writeFile(
        memos[7], QVariantMap{{"fulltext", "memo 7"}, {"myCreationDate", Base - Day}, {"isAssignment", 1}});
    for (int i = 0; i < 20; ++i)
        s.memo(QStringLiteral("later %1").arg(i), Base + Day * (i % 3));
    whole.update();
    listInSlices();
    EXPECT_EQ(shown(sliced), shown(whole));
    ASSERT_NE(byName(sliced.assignments(), "memo 7"), nullptr);
    EXPECT_EQ(sliced.assignments().back()->displayName, "memo 7");
}

// A large subject is read on several threads: every note is listed with its own text, a damaged
// note among them is left out, and the listing over the cache it leaves shows the same.
TEST(TimelineViewModelTest, LargeSubjectListsEveryNoteOnceWithItsOwnText)
{
    SubjectFixture s;
    const int notes = 40;
    for (int i = 0; i < notes; ++i)
        s.note(QStringLiteral("Lecture %1.tonequill").arg(i),
               noteProperties(QStringLiteral("text %1.").arg(i), Base + i));
    SubjectFixture::writeFile(s.path + "/Damaged.tonequill", QByteArray(2048, 'x'));

    TimelineViewModel first(s.path);
    first.update();
    ASSERT_EQ(first.documents().size(), size_t(notes));
    for (int i = 0; i < notes; ++i) {
        const TimelineItem *item = byName(first.documents(), QStringLiteral("Lecture %1").arg(i));
        ASSERT_NE(item, nullptr) << i;
        first.searchFor(QStringLiteral("text %1.").arg(i));
        ASSERT_EQ(first.selectedBySearch().size(), 1u) << i;
        EXPECT_EQ(first.selectedBySearch().front(), item) << i;
    }
    EXPECT_EQ(byName(first.documents(), "Damaged"), nullptr);

    TimelineViewModel again(s.path);
    again.update();
    EXPECT_EQ(shown(again), shown(first));
}

// A cache file that is damaged, or belongs to another subject, or has one entry of the wrong shape,
// is set aside whole: none of what it says is shown, and a sound one replaces it.
TEST(TimelineViewModelTest, DamagedCacheIsIgnoredAndRewritten)
{
    SubjectFixture s;
    const QString note = s.note("Lecture.tonequill", noteProperties("cells", Base, {{"title", "real"}}));
    const QString cacheFile = TimelineScanCache::cacheFileFor(s.path);
    const auto stamp = TimelineScanCache::stampOf(note);
    ASSERT_TRUE(stamp.has_value());
    const QVariantMap forged{
        {"size", stamp->size},
        {"modified", stamp->modified},
        {"properties", QVariantMap{{"title", "forged"}, {"myCreationDate", Base + Day}}}};
    const QVariantMap sound{
        {"format", qint64(2)}, {"subject", s.path}, {"notes", QVariantMap{{"Lecture.tonequill", forged}}}};
    auto with = [&](const QString &key, const QVariant &value) {
        QVariantMap root = sound;
        root.insert(key, value);
        return PropertyList::toXml(root);
    };
    QVariantMap badEntry = forged;
    badEntry.insert("size", QString::number(stamp->size));
    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"cut short", PropertyList::toXml(sound).left(300)},
        {"not a property list", "\x00\x01garbage"},
        {"another subject", with("subject", s.path + "/../Chemistry.syllabind")},
        {"another format (one that held the texts)", with("format", qint64(1))},
        {"one entry of the wrong shape",
         with("notes", QVariantMap{{"Lecture.tonequill", forged}, {"Other.tonequill", badEntry}})},
        {"notes not a dictionary", with("notes", QVariantList{forged})},
    };
    // The forged entry itself would be believed: its stamp matches.
    {
        QDir().mkpath(QFileInfo(cacheFile).absolutePath());
        SubjectFixture::writeFile(cacheFile, PropertyList::toXml(sound));
        TimelineViewModel model(s.path);
        model.update();
        ASSERT_EQ(model.documents().size(), 1u);
        ASSERT_EQ(model.documents().front()->record.value("metadata").toMap().value("title"), "forged");
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SubjectFixture::writeFile(cacheFile, c.bytes);
        TimelineViewModel model(s.path);
        model.update();
        ASSERT_EQ(model.documents().size(), 1u);
        const TimelineItem *item = model.documents().front();
        EXPECT_EQ(item->record.value("metadata").toMap().value("title").toString(), "real");
        EXPECT_DOUBLE_EQ(item->date, Base);
        const auto rewritten = PropertyList::readDictionary(cacheFile);
        ASSERT_TRUE(rewritten.has_value());
        EXPECT_EQ(rewritten->value("notes").toMap().keys(), QStringList{"Lecture.tonequill"});
    }
}

// The notes' texts are kept apart from the listing: listing a subject neither reads nor writes
// them; the first search reads them from the notes and keeps them, a later timeline's search
// finds them kept (and believes them only for the note as it was read), and a text file that is
// damaged or another subject's is set aside and the texts read from the notes again.
TEST(TimelineViewModelTest, SearchReadsTextsKeptApartFromTheListing)
{
    SubjectFixture s;
    const QString lecture = s.note("Lecture.tonequill", noteProperties("photosynthesis", Base));
    s.note("Other.tonequill", noteProperties("osmosis", Base + 1));
    const QString textFile = TimelineTextCache::cacheFileFor(s.path);
    auto matches = [&](const QString &search) {
        TimelineViewModel model(s.path);
        model.update();
        model.searchFor(search);
        QStringList names;
        for (const TimelineItem *item : model.selectedBySearch())
            names << item->displayName;
        return names;
    };
    {
        TimelineViewModel model(s.path);
        model.update();
        EXPECT_FALSE(QFileInfo::exists(textFile)) << "a listing wrote the texts";
    }
    EXPECT_EQ(matches("SYNTH"), QStringList{"Lecture"});
    ASSERT_TRUE(QFileInfo::exists(textFile));

    // Kept texts are used for the note as it was read.
    const auto stamp = TimelineScanCache::stampOf(lecture);
    ASSERT_TRUE(stamp.has_value());
    const QString subject = QFileInfo(s.path).absoluteFilePath();
    SubjectFixture::writeFile(textFile, TimelineTextCache::Format::encode(
                                            subject, {{"Lecture.tonequill", {*stamp, "kept words"}}}));
    EXPECT_EQ(matches("kept words"), QStringList{"Lecture"});
    EXPECT_EQ(matches("osmosis"), QStringList{"Other"}) << "a text the file lacked was read";

    // A note saved since is read again.
    s.note("Lecture.tonequill", noteProperties("respiration and more", Base));
    EXPECT_EQ(matches("kept words"), QStringList());
    EXPECT_EQ(matches("respiration"), QStringList{"Lecture"});

    const QByteArray sound = TimelineTextCache::Format::encode(
        subject, {{"Lecture.tonequill", {*TimelineScanCache::stampOf(lecture), "forged"}}});
    const struct
    {
        const char *what;
        QByteArray bytes;
    } damaged[] = {
        {"cut short", sound.left(sound.size() - 3)},
        {"one byte too many", sound + "x"},
        {"not a text file", "\x00\x01garbage"},
        {"another subject", TimelineTextCache::Format::encode(
                                subject + "/../Chemistry.syllabind",
                                {{"Lecture.tonequill", {*TimelineScanCache::stampOf(lecture), "forged"}}})},
    };
    for (const auto &c : damaged) {
        SCOPED_TRACE(c.what);
        SubjectFixture::writeFile(textFile, c.bytes);
        EXPECT_EQ(matches("forged"), QStringList());
        EXPECT_EQ(matches("respiration"), QStringList{"Lecture"});
        EXPECT_TRUE(TimelineTextCache::Format::decode(readBytes(textFile), subject).has_value())
            << "not rewritten";
    }
}

// A note lists the same whatever the order of its list: sorted, its shown keys after long arrays
// (as an older version or another machine saved it), or with its small values first as it is saved
// now, a long title then among the values after them.
TEST(TimelineViewModelTest, NoteListsTheSameWhateverTheOrderOfItsList)
{
    SubjectFixture s;
    QVariantList stamps;
    for (int i = 0; i < 20000; ++i)
        stamps.append(i * 0.5);
    const QString text(300, QLatin1Char('t'));
    struct Case
    {
        const char *name;
        PropertyList::KeyOrder order;
        QString title;
    };
    const Case cases[] = {
        {"Sorted", PropertyList::KeyOrder::Sorted, "Week 3"},
        {"Small first", PropertyList::KeyOrder::SmallValuesFirst, "Week 3"},
        {"Long title", PropertyList::KeyOrder::SmallValuesFirst, QString(400, QLatin1Char('W'))},
    };
    std::map<QString, QVariantMap> expected;
    for (const Case &c : cases) {
        QVariantMap props = noteProperties(text, Base,
                                           {{"title", c.title},
                                            {"isAssignment", 1},
                                            {"eventID", "E-1"},
                                            {"textOnlyNote", true},
                                            {"location", "Room 1"}});
        props.insert("charTimecodes", stamps);
        const QString file = s.note(QStringLiteral("%1.tonequill").arg(c.name), props, c.order);
        QVariantMap shownKeys;
        for (const QString &key : TimelineViewModel::noteKeys()) {
            if (props.contains(key))
                shownKeys.insert(key, props.value(key));
        }
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimelineViewModel::readNoteProperties(file), shownKeys);
        EXPECT_EQ(TimelineViewModel::readNoteProperties(file, {QStringLiteral("fulltext")}),
                  (QVariantMap{{QStringLiteral("fulltext"), text}}));
        expected[c.name] = shownKeys;
    }
    TimelineViewModel model(s.path);
    model.update();
    ASSERT_EQ(model.assignments().size() + model.documents().size(), std::size(cases));
    for (const auto *list : {&model.documents(), &model.assignments()}) {
        for (const TimelineItem *item : *list) {
            SCOPED_TRACE(item->displayName.toStdString());
            EXPECT_EQ(item->record.value("metadata").toMap(), expected[item->displayName]);
            EXPECT_EQ(item->iconName, QStringLiteral("scrivlet"));
            EXPECT_EQ(item->date, Base);
            EXPECT_EQ(item->record.value("isAssignment").toLongLong(), 1);
        }
    }
}
