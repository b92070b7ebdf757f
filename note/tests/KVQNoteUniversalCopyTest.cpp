// "Make Universal Copy": a note written as a universal note into a new working folder, the note
// itself left exactly as it was.
#include "KVQNote.h"
#include "NoteCommands.h"

#include "CharacterStamps.h"
#include "NoteBookPane.h"
#include "NoteKindFlags.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NoteStorage.h"
#include "NoteTestSupport.h"
#include "NoteUniversalCopy.h"
#include "NoteVideoPane.h"
#include "PropertyList.h"
#include "UserDefaults.h"
#include "NoteAudio.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// A pane of any kind that answers what the copy reads and counts what it is asked to do.
class CopyPane : public NotePane, public NoteBookPane, public NoteVideoPane
{
public:
    explicit CopyPane(NotePaneKind k) : kind(k) {}
    // Both roles lead back to this one object whatever kind was asked for, so a book, video or web
    // note finds the calls it needs here, and offering a role says nothing about the pane's kind.
    NoteBookPane *bookRole() override { return this; }
    NoteVideoPane *videoRole() override { return this; }
    NotePaneKind kind;
    QVariantMap record;
    QString book;
    QVariantList marks;
    QVariantList pageInk;
    QVariantList list;
    int changes = 0;

    double currentTime() const override { return 0; }
    void setCurrentTime(double) override { ++changes; }
    // Returns the map last given to loadRepresentation, unchanged. The web case relies on this to
    // see whether copying altered the pane's record.
    QVariantMap representation() const override { return record; }
    bool loadRepresentation(const QVariantMap &map) override
    {
        record = map;
        return true;
    }
    bool openFile(const QString &path) override
    {
        book = path;
        return true;
    }
    QString filePath() const override { return book; }
    QVariantList highlights() const override { return marks; }
    void setHighlights(const QVariantList &h) override { marks = h; }
    QVariantList drawingsRepresentation() const override { return pageInk; }
    void loadDrawingsRepresentation(const QVariantList &d) override { pageInk = d; }
    void loadPlayList(const QVariantList &l) override { list = l; }
    QVariantList playList() const override { return list; }
};

class CopyPanes : public NotePaneFactory
{
public:
    // Registers itself for its own lifetime and owns the panes it makes. It has to be declared
    // ahead of the notes that use those panes, so that it is destroyed after them.
    CopyPanes() { NotePanes::setFactory(this); }
    ~CopyPanes() override { NotePanes::setFactory(nullptr); }
    CopyPane *last() const { return made.empty() ? nullptr : made.back().get(); }
    NotePane *makePane(KVQNote &, NotePaneKind kind) override
    {
        // The vector may move its unique_ptrs as it grows, but the panes stay where they are. A
        // raw pane pointer held by a test therefore stays valid while opening a copy makes further
        // panes.
        made.push_back(std::make_unique<CopyPane>(kind));
        return made.back().get();
    }
    std::vector<std::unique_ptr<CopyPane>> made;
};

// The application's side: the folders it was asked to open, and the alerts.
class OpeningApp : public FakeApp
{
public:
    QStringList opened;
    bool applicationOpenFile(const QString &path) override
    {
        // Only records the path and reports success. Nothing is opened, so a test that wants to
        // look inside the copy has to read the folder itself through open().
        opened << path;
        return true;
    }
};

// A page whose ink is converted by a rule the test can see: each call is recorded.
class InkPage : public FakePage
{
public:
    mutable QStringList conversions;
    QVariantMap universalDrawingRepresentation(bool fromWeb, bool fromAudio, int urlIndex) const override
    {
        // The flags are written as 0 or 1, so "0 1 0" means not from the web, from audio, URL
        // index 0.
        conversions << QString("%1 %2 %3").arg(fromWeb).arg(fromAudio).arg(urlIndex);
        // The mark goes into a copy of the map. The page's own drawing can only gain "converted"
        // if the caller writes the result back.
        QVariantMap converted = drawing;
        converted.insert("converted", true);
        return converted;
    }
};

// Every file below a folder with its bytes, by path relative to it.
QMap<QString, QByteArray> folderContents(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    // Hidden files count too, so a stray dot file would show up as a difference. Folders are not
    // listed themselves, so an added empty folder would go unnoticed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        contents.insert(QDir(folder).relativeFilePath(path), readBytes(path));
    }
    return contents;
}

// Gives each test its own folder, defaults file and recording application. Notes receive plain
// pointers to the defaults and the application, which works because the notes are locals of the
// test body and are gone before these members are destroyed.
class KVQNoteUniversalCopyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works with a folder
        // that could not be created.
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
    }

    // A saved note's folder form holding one property list.
    QString noteFolder(const QString &name, QVariantMap d)
    {
        const QString folder = dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        // Set after the caller's values, so it replaces any "platform" entry passed in. The map
        // was taken by value and the caller's own stays unchanged.
        d.insert("platform", "Mac");
        EXPECT_TRUE(PropertyList::writeFile(folder + "/4D2C.xml", d));
        return folder;
    }
    std::unique_ptr<KVQNote> open(const QString &path)
    {
        auto note = std::make_unique<KVQNote>();
        note->setUserDefaults(defaults.get());
        note->setAppServices(&app);
        QString error;
        // A failed read is reported but does not stop the test; the caller still gets a note,
        // though its contents may not be what the folder held.
        EXPECT_TRUE(note->readFromURLOfTypeError(QUrl::fromLocalFile(path), {}, &error))
            << error.toStdString();
        return note;
    }
    // Puts the text into the note with one recording time per unit.
    static void type(KVQNote &note, const QString &text, const QList<double> &times)
    {
        // The text comes first, then stamps for its length, and the times replace the seeded
        // column last. The list needs one entry per UTF-16 unit, line breaks included: "Hi\nyou"
        // takes six.
        note.textDocument()->setPlainText(text);
        note.stamps().seed(text.size(), 800000000);
        note.stamps().charTimecodes = StampColumn<double>(times);
    }
    // The copy the note makes from the menu: the folder the application was asked to open.
    QString copyOf(KVQNote &note)
    {
        // Opened folders pile up over a test, so the check is for one more than before and not for
        // a total of one.
        const qsizetype before = app.opened.size();
        note.universalCopy().createUniversalCopy();
        EXPECT_EQ(app.opened.size(), before + 1) << "the application was not asked to open the copy";
        // Alerts pile up as well. One left over from an earlier step of the same test fails here
        // too, so this helper does not suit a case that expects an alert.
        EXPECT_TRUE(app.alerts.isEmpty()) << app.alerts.join("\n").toStdString();
        // Gives an empty string when nothing was opened, because constLast() must not be called on
        // an empty list.
        return app.opened.size() > before ? app.opened.constLast() : QString();
    }
    static QVariantMap paneOf(const KVQNote &copy) { return copy.dict().value("universalView").toMap(); }
    static QVariantMap firstTab(const KVQNote &copy)
    {
        // Without tabs, value(0) yields an invalid variant and then an empty map, so the caller's
        // comparisons fail in the ordinary way instead of reading past the end.
        return paneOf(copy).value("tabs").toList().value(0).toMap();
    }

    // Declared first and so destroyed last: the defaults object, whose file lies in this folder,
    // is gone before the folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    OpeningApp app;
};

} // namespace

TEST_F(KVQNoteUniversalCopyTest, AudioNoteCopyOpensAsAUniversalNoteAndTheNoteStaysAsItWas)
{
    KVQNote note;
    note.setUserDefaults(defaults.get());
    note.setAppServices(&app);
    InkPage page;
    page.drawing = QVariantMap{{"strokeGroups", QVariantList{"stroke"}}};
    note.setPage(&page);
    note.pageModel().setEditor(&page);
    // Six times for six units, with repeated values and a closing -1, so equal neighbours and a
    // unit without a time both have to come through the copy.
    type(note, "Hi\nyou", {1.5, 1.5, 2.0, 3.25, 3.25, -1});
    const QString take = note.autoSavePath() + "/take1.caf";
    ASSERT_TRUE(writeBytes(take, fakeRecording(4000, 1)));
    note.audio().audioFullPaths() << take;
    ASSERT_TRUE(writeBytes(note.autoSavePath() + "/photos/p1.png", "png"));
    // Put in so that its absence from the copy means something; the copy must drop this key while
    // the note keeps it.
    note.mutableDict().insert("textOnlyNote", true);
    // Saving first puts a property list into the working folder, so the later byte comparison
    // covers the list as well as the recording and the photo.
    ASSERT_TRUE(note.executeSave(MyDocument::AutosaveIntoWorkingFolder))
        << note.storage().lastSaveError().toStdString();
    // Marked as edited after the save, the note gives any save made on the way a reason to rewrite
    // its list, which the comparison of the folder could then reveal.
    note.setHasEdited(true);

    const QMap<QString, QByteArray> folderBefore = folderContents(note.autoSavePath());
    const QVariantMap dictBefore = note.dict();
    const StampSlice stampsBefore = note.stamps().slice(0, note.stamps().count());
    const QList<UniversalTimecode> universalBefore = note.stamps().universalTCs.toList();
    const quint64 generationBefore = note.stamps().generation();
    const QString workingFolder = note.autoSavePath();
    const QString listPath = note.storage().autosavXmlPath();

    const QString folder = copyOf(note);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_NE(folder, workingFolder);
    EXPECT_TRUE(folder.endsWith(".tonequill"));
    EXPECT_EQ(QFileInfo(folder).absolutePath(), note.storage().tmpDirectory());

    // The note: its folder (property list bytes included), list, stamps and page as they were.
    EXPECT_EQ(note.autoSavePath(), workingFolder);
    EXPECT_EQ(note.storage().autosavXmlPath(), listPath);
    EXPECT_EQ(folderContents(workingFolder), folderBefore);
    EXPECT_EQ(note.dict(), dictBefore);
    EXPECT_EQ(note.stamps().slice(0, note.stamps().count()), stampsBefore);
    EXPECT_EQ(note.stamps().universalTCs.toList(), universalBefore);
    EXPECT_EQ(note.stamps().generation(), generationBefore);
    EXPECT_FALSE(note.universalMode());
    EXPECT_EQ(note.fileExtension(), "tonequill");
    EXPECT_EQ(note.audio().audioFullPaths(), QStringList{take});
    EXPECT_EQ(page.drawing.value("converted"), QVariant()) << "the page's ink is not converted";
    // The list must match in full, so the ink is converted exactly once for a copy.
    EXPECT_EQ(page.conversions, QStringList{"0 1 0"}) << "audio ink: recording times";

    // The copy: a universal note with the same text, the recording times in its records, its
    // files beside it and the bars shown.
    auto copy = open(folder);
    // The folder's name ends in .tonequill, so this extension cannot come from the name; the kind
    // has to come from what the copy holds.
    EXPECT_EQ(copy->fileExtension(), "omfld");
    EXPECT_TRUE(copy->universalMode());
    EXPECT_EQ(copy->plainText(), "Hi\nyou");
    EXPECT_FALSE(copy->kind().hideAudioControls());
    // Fatal on purpose, since the loop below indexes six records.
    ASSERT_EQ(copy->stamps().universalTCs.size(), 6);
    const QList<double> times{1.5, 1.5, 2.0, 3.25, 3.25, -1};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const UniversalTimecode &r = copy->stamps().universalTCs[i];
        // An audio character belongs to no page, so its time sits in audiotimecode alone. The line
        // break at index 2, for example, has urlIndex -1, no timecode and audiotimecode 2.0.
        EXPECT_EQ(r.urlIndex, -1);
        EXPECT_FALSE(r.has(UniversalTimecode::HasTimecode));
        EXPECT_DOUBLE_EQ(r.audiotimecode, times[i]);
        EXPECT_DOUBLE_EQ(copy->stamps().charTimecodes[i], times[i]);
        EXPECT_EQ(copy->stamps().systemTimecodes[i], stampsBefore.systemTimecodes[i]);
    }
    // The list has to name the file in the opened copy's own working folder; a path still leading
    // to the note's take would fail here.
    EXPECT_EQ(copy->audio().audioFullPaths(), QStringList{copy->autoSavePath() + "/take1.caf"});
    EXPECT_EQ(readBytes(copy->autoSavePath() + "/take1.caf"), fakeRecording(4000, 1));
    EXPECT_TRUE(QFileInfo::exists(copy->autoSavePath() + "/photos/p1.png"));
    // Only InkPage's conversion sets this key, so finding it shows that the converted map, and not
    // the page's own drawing, was written.
    EXPECT_TRUE(copy->dict().value("drawing").toMap().value("converted").toBool());
    EXPECT_TRUE(paneOf(*copy).value("tabs").toList().isEmpty());
    EXPECT_FALSE(copy->dict().contains("textOnlyNote"));
    // The copy's list takes the file name of the note's list. Had the note's list been copied
    // along under another name, two would be found.
    const QStringList lists = QDir(copy->autoSavePath()).entryList({"*.xml"}, QDir::Files);
    EXPECT_EQ(lists, QStringList{QFileInfo(listPath).fileName()}) << "the copy holds one property list";
}

// The three cases share one factory and one page. Conversions therefore accumulate across them,
// and each check looks at the last entry only.
TEST_F(KVQNoteUniversalCopyTest, BookVideoAndWebPanesBecomeTheFirstTab)
{
    CopyPanes panes;
    InkPage page;

    // A book: the PDF with its highlights and page ink; characters keep their page.
    {
        auto book = open(noteFolder("book.folianne", {{"PDFBookFile", "/old/place/Reader.pdf"},
                                                      {"BookHighlights", QVariantList{"h"}}}));
        // The stored path leads to another folder, while the PDF lies in the working folder under
        // the same file name. The copy has to go by that name and write a link without any folder.
        ASSERT_TRUE(writeBytes(book->autoSavePath() + "/Reader.pdf", "%PDF-1.4"));
        CopyPane *pane = static_cast<CopyPane *>(book->panes().spv);
        ASSERT_NE(pane, nullptr);
        // These differ from the single "h" in the stored list, so a copy that took the highlights
        // from the list and not from the pane would fail.
        pane->marks = {"h1", "h2"};
        pane->pageInk = {"ink"};
        book->setPage(&page);
        book->pageModel().setEditor(&page);
        type(*book, "ab", {4, 19});
        const QVariantList marksBefore = pane->marks;

        auto copy = open(copyOf(*book));
        const QVariantMap tab = firstTab(*copy);
        EXPECT_EQ(tab.value("packageFileURL").toString(), "localfile://Reader.pdf");
        EXPECT_EQ(tab.value("BookHighlights").toList(), marksBefore);
        EXPECT_EQ(tab.value("BookDrawings").toList(), QVariantList{"ink"});
        EXPECT_EQ(paneOf(*copy).value("urlList").toList().value(0).toMap().value("title"), "Reader.pdf");
        EXPECT_TRUE(QFileInfo::exists(copy->autoSavePath() + "/Reader.pdf"));
        for (const char *key : {"PDFBookFile", "BookHighlights", "BookDrawings"})
            EXPECT_FALSE(copy->dict().contains(key)) << key;
        ASSERT_EQ(copy->stamps().universalTCs.size(), 2);
        // A book character is recorded the other way round from an audio one: 19 becomes timecode
        // 19 on URL 0, the PDF, and audiotimecode is -1.
        EXPECT_EQ(copy->stamps().universalTCs[1].urlIndex, 0);
        EXPECT_DOUBLE_EQ(copy->stamps().universalTCs[1].timecode, 19);
        EXPECT_DOUBLE_EQ(copy->stamps().universalTCs[1].audiotimecode, -1);
        EXPECT_EQ(page.conversions.constLast(), "0 0 0");
        EXPECT_EQ(pane->marks, marksBefore);
        EXPECT_EQ(book->dict().value("PDFBookFile").toString(), "/old/place/Reader.pdf");
    }

    // A video kept outside the working folder is copied in beside the copy's other files.
    {
        const QString movie = dir.filePath("elsewhere/talk.mov");
        ASSERT_TRUE(writeBytes(movie, "moov"));
        auto video = open(noteFolder("video.reelquist", {{"videoPlayList", QVariantList{}}}));
        CopyPane *pane = static_cast<CopyPane *>(video->panes().svv);
        ASSERT_NE(pane, nullptr);
        // The stored play list is empty, so the movie can only be found by asking the pane. The
        // entry is a file URL, not a plain path.
        pane->list = {QUrl::fromLocalFile(movie).toString()};
        type(*video, "x", {83.5});

        auto copy = open(copyOf(*video));
        EXPECT_EQ(firstTab(*copy).value("packageFileURL").toString(), "localfile://talk.mov");
        // The pane answers as a book too, yet a video's tab must carry no book keys.
        EXPECT_FALSE(firstTab(*copy).contains("BookHighlights"));
        EXPECT_EQ(readBytes(copy->autoSavePath() + "/talk.mov"), "moov");
        EXPECT_TRUE(QFileInfo::exists(movie)) << "the video was copied, not moved";
        EXPECT_FALSE(copy->dict().contains("videoPlayList"));
        EXPECT_EQ(copy->stamps().universalTCs[0].urlIndex, 0);
        EXPECT_DOUBLE_EQ(copy->stamps().universalTCs[0].timecode, 83.5);
    }

    // A web note: its pane's tabs and lists; a time in memory is split into page and position,
    // and a character read back without one keeps its own record.
    {
        // Three entries are needed because the first character's time points at index 2.
        const QVariantList urls{QVariantMap{{"url", "https://a.example/"}, {"title", "A"}},
                                QVariantMap{{"url", "https://b.example/"}, {"title", "B"}},
                                QVariantMap{{"url", "https://c.example/"}, {"title", "C"}}};
        const QVariantMap webView{{"tabs", QVariantList{QVariantMap{{"listIndex", qint64(0)}}}},
                                  {"currentTab", qint64(0)},
                                  {"urlList", urls},
                                  {"history", urls}};
        const QVariantMap stored{
            {"webView", webView},
            {"app_version", "3.0"},
            {"fulltext", "ab"},
            {"charTimecodes", QVariantList{-1.0, -1.0}},
            {"universalTCs",
             QVariantList{QVariantMap{}, QVariantMap{{"urlIndex", qint64(1)}, {"timecode", 0.5}}}}};
        auto web = open(noteFolder("web.linkery", stored));
        CopyPane *pane = static_cast<CopyPane *>(web->panes().swv);
        ASSERT_NE(pane, nullptr);
        web->setPage(&page);
        web->pageModel().setEditor(&page);
        // Only the first character gets a time: 2.25 splits into URL index 2 and position 0.25.
        // The second stays at -1, so its stored record, index 1 and position 0.5, has to survive
        // as it is.
        web->stamps().charTimecodes.set(0, 2.25);
        const QVariantMap recordBefore = pane->record;

        auto copy = open(copyOf(*web));
        EXPECT_EQ(paneOf(*copy).value("tabs"), webView.value("tabs"));
        EXPECT_EQ(paneOf(*copy).value("urlList").toList(), urls);
        EXPECT_FALSE(copy->dict().contains("webView"));
        const UniversalTimecode &first = copy->stamps().universalTCs[0];
        EXPECT_EQ(first.urlIndex, 2);
        EXPECT_DOUBLE_EQ(first.timecode, 0.25);
        EXPECT_DOUBLE_EQ(first.audiotimecode, -1);
        EXPECT_EQ(copy->stamps().universalTCs[1].urlIndex, 1);
        EXPECT_DOUBLE_EQ(copy->stamps().universalTCs[1].timecode, 0.5);
        EXPECT_EQ(page.conversions.constLast(), "1 0 0");
        EXPECT_EQ(pane->record, recordBefore);
        EXPECT_EQ(web->fileExtension(), "linkery");
        // The first stored record was empty, so -1 here shows that the split of 2.25 was made for
        // the copy alone.
        EXPECT_EQ(web->stamps().universalTCs[0].urlIndex, -1) << "the web note keeps its own records";
    }
}

TEST_F(KVQNoteUniversalCopyTest, TwoCopiesInOneSecondGetFoldersOfTheirOwn)
{
    KVQNote note;
    note.setUserDefaults(defaults.get());
    type(note, "a", {1});
    // The names the next copies would take are taken already.
    const auto n = qint64(PropertyList::nowSinceReferenceDate() + MyDocument::NoteCounter);
    QStringList taken;
    // Three numbers in a row are taken, so the clock or the counter may move on a little before
    // the copies are made and still hit a used name. With n = 100 these are Autosave_100,
    // Autosave_101 and Autosave_102.
    for (qint64 k = n; k < n + 3; ++k) {
        taken << QString("%1/Autosave_%2.tonequill").arg(note.storage().tmpDirectory()).arg(k);
        ASSERT_TRUE(QDir().mkpath(taken.constLast()));
    }
    // Calls the writing step directly: it returns the folder, so this note needs no application
    // services.
    const QString first = note.universalCopy().writeUniversalCopy();
    const QString second = note.universalCopy().writeUniversalCopy();
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_FALSE(taken.contains(first));
    EXPECT_FALSE(taken.contains(second));
    for (const QString &folder : taken)
        EXPECT_TRUE(QDir(folder).isEmpty()) << "nothing is written into a folder that was there";
}

TEST_F(KVQNoteUniversalCopyTest, FilesThatCannotBeCopiedAreNamedAndTheCopyIsMadeWithoutThem)
{
    KVQNote note;
    note.setUserDefaults(defaults.get());
    note.setAppServices(&app);
    type(note, "a", {1});
    ASSERT_TRUE(writeBytes(note.autoSavePath() + "/keep.caf", "caf"));
    // A named pipe is no file that can be copied.
    ASSERT_EQ(::mkfifo(QFile::encodeName(note.autoSavePath() + "/pipe").constData(), 0600), 0);

    // Called directly and not through copyOf(), which would fail on the alert this case expects.
    note.universalCopy().createUniversalCopy();
    ASSERT_EQ(app.opened.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(app.opened.first() + "/keep.caf"));
    EXPECT_FALSE(QFileInfo::exists(app.opened.first() + "/pipe"));
    ASSERT_EQ(app.alerts.size(), 1);
    EXPECT_TRUE(app.alerts.first().contains("pipe")) << app.alerts.first().toStdString();
}

TEST_F(KVQNoteUniversalCopyTest, NoCopyOfAUniversalNoteNorWhileRecording)
{
    auto universal = open(noteFolder("all.omfld", {{"universalView", QVariantMap{}}}));
    EXPECT_FALSE(universal->universalCopy().canCreateUniversalCopy());
    EXPECT_FALSE(
        universal->commands().validateMenuItem("createUniversalCopy:", "Make Universal Copy", {}).enabled);
    // Listed after the note was opened, so that its own working folder is already in the list and
    // cannot pass for a new copy.
    const QStringList before = QDir(universal->storage().tmpDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Run although the menu item is disabled: the command itself must also do nothing for a
    // universal note.
    universal->universalCopy().createUniversalCopy();
    EXPECT_TRUE(app.opened.isEmpty());
    EXPECT_EQ(QDir(universal->storage().tmpDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);

    KVQNote audio;
    audio.setUserDefaults(defaults.get());
    EXPECT_TRUE(audio.commands().validateMenuItem("createUniversalCopy:", "Make Universal Copy", {}).enabled);
    TakeInput input;
    FakeBars bars;
    audio.audio().setAudioBars(&bars);
    bars.startTake(&audio);
    EXPECT_FALSE(audio.universalCopy().canCreateUniversalCopy()) << "a take still being written is not copied";
    audio.audio().endTake();
    // Only the take has ended since the refusal above, so the running take was what blocked the
    // copy.
    EXPECT_TRUE(audio.universalCopy().canCreateUniversalCopy());
    // The bars are declared after the note and destroyed before it, so the note must let go of
    // them first.
    audio.audio().setAudioBars(nullptr);
}
