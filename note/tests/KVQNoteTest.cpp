/*
 * Exercises a note end to end: which kind it takes from a request or from stored keys, what it
 * saves and reads back, and how its commands, modes, window and menu answers behave. Fake panes, a
 * fake window and a fake menu host stand in for the user interface and record what the note asks
 * of them. The usual path writes a property list into a temporary folder, opens it, drives the
 * note, saves it and compares the list on disk. Panes are made through a global factory, so a test
 * that wants them installs it before creating or opening a note.
 */
#include "KVQNote.h"
#include "NoteCommands.h"

#include "CharacterStamps.h"
#include "DocumentController.h"
#include "KVQNoteWindowInterface.h"
#include "NoteAudio.h"
#include "NoteBookPane.h"
#include "NoteKind.h"
#include "NoteKindFlags.h"
#include "NoteMenuHost.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NotePrintPane.h"
#include "NoteStorage.h"
#include "NoteTabsPane.h"
#include "NoteTestSupport.h"
#include "NoteVideoPane.h"
#include "NoteWebPane.h"
#include "PropertyList.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

namespace {

// A pane that remembers what the note asked of it, in every role a pane may have.
class FakePane : public NotePane,
                 public NoteBookPane,
                 public NoteVideoPane,
                 public NoteWebPane,
                 public NoteTabsPane,
                 public NotePrintPane
{
public:
    explicit FakePane(NotePaneKind k) : kind(k) {}
    // The fake answers to every role with itself, whatever its kind, so a note that asks a pane
    // for a role gets an object whose calls land in the fields below.
    NoteBookPane *bookRole() override { return this; }
    NoteVideoPane *videoRole() override { return this; }
    NoteWebPane *webRole() override { return this; }
    NoteTabsPane *tabsRole() override { return this; }
    NotePrintPane *printRole() override { return this; }
    NotePaneKind kind;
    // One number serves as the position for all kinds: the video tests step it like a playing
    // time, the counter tests like a page number.
    double time = 0;
    QVariantMap record;
    // Kept apart from record, so a test can tell what the note handed over at opening from what
    // the pane offers at saving.
    QVariantMap loaded;
    QVariantList list;
    QString recordPath;
    QString url;
    QString titleText;
    QString opened;
    bool recordModeOn = false;
    bool recording = false;
    // Stays empty until the note first sends a mode, which tells "never told" apart from any real
    // mode.
    std::optional<NoteMode> noteMode;
    int toggles = 0;
    int ffwds = 0;
    int rwds = 0;
    int verticals = 0;
    int horizontals = 0;

    double currentTime() const override { return time; }
    // Stepping back from page 0 asks for -1 and max(0, -1) leaves 0. Other kinds take the value as
    // it comes, so a test of those sees exactly what the note computed.
    void setCurrentTime(double t) override
    {
        // The page counter, like the real one, never goes below page 0.
        time = kind == NotePaneKind::PageCounter ? std::max(0.0, t) : t;
    }
    // A fixed answer of index 2 and time 0.5. A test that finds index 2 in the note's own
    // universal time knows that it came from the pane.
    UniversalTimecode getUniversalTimeCode() const override
    {
        UniversalTimecode r;
        r.setUrlIndex(2);
        r.setTimecode(0.5);
        return r;
    }
    QVariantMap representation() const override { return record; }
    bool loadRepresentation(const QVariantMap &map) override
    {
        loaded = map;
        return true;
    }
    void setNoteMode(NoteMode mode) override { noteMode = mode; }
    void horizontal() override { ++horizontals; }
    void vertical() override { ++verticals; }
    void ffwdPressed() override { ++ffwds; }
    void rwdPressed() override { ++rwds; }
    void playPauseToggle() override { ++toggles; }
    QString currentURL() const override { return url; }
    bool openFile(const QString &path) override
    {
        opened = path;
        return true;
    }
    void loadPlayList(const QVariantList &l) override { list = l; }
    QVariantList playList() const override { return list; }
    bool recordMode() const override { return recordModeOn; }
    // Both arguments are kept, since the path tells where new takes would be written and a test
    // compares it with the note's working folder.
    void setRecordModePath(bool on, const QString &path) override
    {
        recordModeOn = on;
        recordPath = path;
    }
    bool isRecording() const override { return recording; }
    // A real toggle, not a stop: called on a running take it ends it, but a second call would
    // start it again. The saving test relies on this to see that a take was stopped.
    void recordPauseToggle() override { recording = !recording; }
    // An empty string means that no take is being written. Tests set and clear the field directly
    // to play both situations.
    QString takeInProgress() const override { return inProgress; }
    void recoverTake(const QString &u) override { recovered << u; }
    QString inProgress;
    QStringList recovered;
    QString title() const override { return titleText; }
    void setTitle(const QString &t) override { titleText = t; }
    void printDocument() override { ++prints; }
    int prints = 0;
};

// Owns the panes it makes, in the order they were asked for. Holding them by unique_ptr keeps the
// pointers given to notes valid when the vector grows, and the panes live until the factory itself
// goes.
class FakeFactory : public NotePaneFactory
{
public:
    std::vector<std::unique_ptr<FakePane>> made;
    NotePane *makePane(KVQNote &, NotePaneKind kind) override
    {
        made.push_back(std::make_unique<FakePane>(kind));
        return made.back().get();
    }
};

// Installs a factory for one test and takes it away again.
class FactoryScope
{
public:
    // The factory is global, so a note made while this object lives gets fake panes. Declare it
    // before the notes of a test: locals are destroyed in reverse order, so the notes go first and
    // the panes they point to are still there.
    FactoryScope() { NotePanes::setFactory(&factory); }
    // The destructor body runs before the factory member is destroyed, so the global pointer is
    // cleared before the factory and its panes disappear.
    ~FactoryScope() { NotePanes::setFactory(nullptr); }
    // Panes are numbered by creation, starting at 0. An index past the end gives null, which lets
    // a test assert that the pane was made before using it.
    FakePane *pane(std::size_t i = 0) { return i < factory.made.size() ? factory.made[i].get() : nullptr; }
    FakeFactory factory;
};

// A window without a screen. It holds the geometry that a note may read when saving or change when
// restoring, and keeps the modes and find requests it receives in order.
class FakeWindow : public KVQNoteWindowInterface
{
public:
    // The starting frame doubles as the "left alone" value: the restore test expects exactly these
    // numbers where a stored position is turned down.
    QRectF frame{100, 100, 800, 600};
    QSizeF screen{1920, 1080};
    PaneArrangement arrangement = PageOnly;
    // -1 lies outside any real fraction, so it shows that no divider position was ever set.
    double divider = -1;
    QList<NoteMode> modes;
    QStringList calls;

    QRectF windowFrame() const override { return frame; }
    void setWindowFrame(const QRectF &f) override { frame = f; }
    QSizeF screenSize() const override { return screen; }
    PaneArrangement paneArrangement() const override { return arrangement; }
    // Horizontal puts the panes side by side and vertical stacks them. The stored key
    // "horizontalSplit" with value 1 goes with the stacked arrangement, which is easy to get
    // backwards.
    void horizontal() override { arrangement = SideBySide; }
    void vertical() override { arrangement = Stacked; }
    double dividerFraction() const override { return divider; }
    void setDividerFraction(double f) override { divider = f; }
    void applyMode(NoteMode mode) override { modes << mode; }
    void performFindPanelAction(int) override { calls << "find"; }
};

// Writes one word per call into a list, so a test can compare which calls came and also their
// order.
class FakeHost : public NoteMenuHost
{
public:
    QStringList calls;
    void audioBecameMain() override { calls << "audio"; }
    void videoBecameMain() override { calls << "video"; }
    void bookBecameMain() override { calls << "book"; }
    void offlineBookBecameMain() override { calls << "offlineBook"; }
    void webBecameMain() override { calls << "web"; }
    void universalBecameMain(int) override { calls << "universal"; }
    void updateBookmarks(const QVariantList &) override { calls << "bookmarks"; }
    void updateClassBookmarks(const QVariantList &) override { calls << "classBookmarks"; }
    void setHistory(const QVariantList &) override { calls << "history"; }
};

// Gives each test its own temporary folder and its own defaults file, so nothing leaks between
// tests or into the user's settings. Notes get a bare pointer to the defaults; they are locals of
// the test body and so are gone before the fixture is.
class KVQNoteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // against a folder that does not exist.
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
    }

    // A saved note's folder form: a folder named with the kind's extension holding one property
    // list (the document copies such a folder into the working folder when it opens it).
    QString noteFolder(const QString &name, QVariantMap d)
    {
        // The map comes in by value, so the additions below do not touch the caller's copy. That
        // matters where a test compares its own keys with the saved ones afterwards.
        const QString folder = dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        d.insert("platform", "Mac");
        // An empty text is filled in only when the test brought none; the conversion test passes
        // "ab" because it needs one stamp for each of two characters.
        if (!d.contains("fulltext"))
            d.insert("fulltext", QString());
        EXPECT_TRUE(PropertyList::writeFile(folder + "/4D2C.xml", d));
        return folder;
    }
    std::unique_ptr<KVQNote> open(const QString &path)
    {
        // The defaults go in before the read, so they are already in place while the note loads.
        // The check is a non-fatal one because a fatal assertion cannot be used in a function that
        // returns a value.
        auto note = std::make_unique<KVQNote>();
        note->setUserDefaults(defaults.get());
        QString error;
        EXPECT_TRUE(note->readFromURLOfTypeError(QUrl::fromLocalFile(path), {}, &error))
            << error.toStdString();
        return note;
    }
    // Saves as a new file and then parses the property list from disk, so tests check what was
    // really written and not what the note holds in memory. A list that cannot be read comes back
    // as an empty map.
    static QVariantMap savedAs(KVQNote &note, const QString &file)
    {
        EXPECT_TRUE(
            note.saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs))
            << note.storage().lastSaveError().toStdString();
        return PropertyList::readDictionary(note.storage().xmlFilePath()).value_or(QVariantMap());
    }

    // Declared before the defaults, so it is destroyed after them and the folder is removed last.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
};

TEST(KVQNoteKindTest, RequestDecidesTheKind)
{
    // Request flags can be combined, and the table fixes who wins: video comes before web and
    // universal, which then lose their universal mode as well. The offline book flag still turns
    // the page counter on beside video, though the file kind becomes the video one.
    struct Case
    {
        const char *name;
        // Fields not named in an initialiser keep their defaults, so {} is the plain audio note.
        KVQNoteRequest request;
        const char *kind;
        // The flags are not opposites of one another: a web note is in universal mode but not
        // audio mode, while a universal note is in both.
        bool audioMode, hideBars, pageCounter, universal, videoRecordMode;
    } cases[] = {
        {"default", {}, "tonequill", true, false, false, false, false},
        {"text only", {.textOnly = true}, "tonequill", true, true, false, false, false},
        {"offline book", {.offlineBook = true}, "folianne", true, false, true, false, false},
        {"video", {.videoRecording = true}, "reelquist", false, false, false, false, true},
        {"web", {.web = true}, "linkery", false, false, false, true, false},
        {"universal", {.universal = true}, "omfld", true, false, false, true, false},
        {"video wins",
         {.videoRecording = true, .web = true, .universal = true},
         "reelquist",
         false,
         false,
         false,
         false,
         true},
        {"book and video",
         {.offlineBook = true, .videoRecording = true},
         "reelquist",
         false,
         false,
         true,
         false,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVQNote note(c.request);
        EXPECT_EQ(note.fileExtension(), QString(c.kind));
        EXPECT_EQ(note.fileType(), NoteKind::fileTypeForKind(c.kind));
        EXPECT_EQ(note.kind().audioMode(), c.audioMode);
        EXPECT_EQ(note.kind().hideAudioControls(), c.hideBars);
        EXPECT_EQ(note.kind().showPageCounter(), c.pageCounter);
        EXPECT_EQ(note.universalMode(), c.universal);
        // The flag is stored as a number. A missing key converts to 0 and so counts as off.
        EXPECT_EQ(note.dict().value("videoRecordMode").toInt() == 1, c.videoRecordMode);
        // A note made from a request has no tool chosen yet; only a later mode change leaves
        // Initial.
        EXPECT_EQ(note.currentMode(), NoteMode::Initial);
    }
    KVQNoteRequest subject;
    subject.assignedClass = "/subjects/Biology.syllabind";
    EXPECT_EQ(KVQNote(subject).kind().assignedClass(), subject.assignedClass);
}

TEST(KVQNoteKindTest, RequestMakesThePaneWhenPanesCanBeMade)
{
    // The constructor itself makes the pane, so the factory has to be installed before the first
    // note is built.
    FactoryScope panes;
    KVQNote web({.web = true});
    ASSERT_NE(web.panes().swv, nullptr);
    EXPECT_TRUE(web.kind().webMode());
    KVQNote video({.videoRecording = true, .screenRecording = true});
    // The cast down is valid because the factory above makes nothing but FakePane objects. The
    // same holds for the other casts of this kind in the tests.
    auto *svv = static_cast<FakePane *>(video.panes().svv);
    ASSERT_NE(svv, nullptr);
    EXPECT_TRUE(svv->recordModeOn);
    EXPECT_EQ(svv->recordPath, video.autoSavePath()) << "takes land in the working folder";
    // A plain note needs no side pane, so none is made even though a factory is ready.
    KVQNote plain;
    EXPECT_EQ(plain.panes().first(), nullptr);
}

TEST_F(KVQNoteTest, KindKeysSurviveSaveAndLoad)
{
    KVQNote note({.textOnly = true});
    note.setUserDefaults(defaults.get());
    note.kind().setShowSystemTime(true);
    const QVariantMap saved = savedAs(note, dir.filePath("text.tonequill"));
    EXPECT_TRUE(saved.value("textOnlyNote").toBool());
    EXPECT_TRUE(saved.value("showSystemTime").toBool());
    // This holds both for a stored false and for a missing key, so the test does not fix which of
    // the two is written.
    EXPECT_FALSE(saved.value("showPageCounter").toBool());
    // With no pane and no recording to take a time from, the note stores -1. Zero would be a real
    // position at the start.
    EXPECT_EQ(saved.value("lastTimecode").toDouble(), -1.0);

    auto reopened = open(dir.filePath("text.tonequill"));
    EXPECT_EQ(reopened->fileExtension(), "tonequill");
    EXPECT_TRUE(reopened->kind().hideAudioControls());
    EXPECT_TRUE(reopened->kind().showSystemTime());
    EXPECT_TRUE(reopened->kind().audioMode());

    // Showing the bars again removes the key.
    reopened->audio().hideVolume();
    // The note was opened with its bars hidden, so this one call shows them. The key is then left
    // out of the file and not stored as false.
    EXPECT_FALSE(savedAs(*reopened, dir.filePath("text2.tonequill")).contains("textOnlyNote"));
}

TEST_F(KVQNoteTest, PaperBookKeepsItsCounterAndTitle)
{
    KVQNote book({.offlineBook = true});
    book.setUserDefaults(defaults.get());
    book.kind().setOfflineBookTitle("Moby-Dick");
    savedAs(book, dir.filePath("paper.folianne"));

    auto reopened = open(dir.filePath("paper.folianne"));
    EXPECT_EQ(reopened->fileExtension(), "folianne");
    EXPECT_TRUE(reopened->kind().showPageCounter());
    EXPECT_TRUE(reopened->kind().bookMode());
    EXPECT_EQ(reopened->kind().offlineBookTitle(), "Moby-Dick");
    // Contrast with a paper book just made from a request, which is still in the Initial mode.
    EXPECT_EQ(reopened->currentMode(), NoteMode::Text) << "a paper book opens in the text tool";
}

// Pane state of a kind whose pane cannot be made here stays exactly as it was read, so nothing
// the user saved is lost until the panes exist.
TEST_F(KVQNoteTest, PaneKeysWithoutTheirPaneAreKeptUnchanged)
{
    // Nested on purpose, with a list of maps inside a map, so that the comparison after saving
    // covers the inner values too.
    const QVariantMap webView{{"tabs", QVariantList{QVariantMap{{"url", "https://example.org/a"}}}},
                              {"activeTab", qint64(0)},
                              {"bookmarks", QVariantList{}}};
    const QVariantList playList{"file:///elsewhere/take1.mov", "https://example.org/v.mp4"};
    struct Case
    {
        const char *name;
        // The keys are what decide the kind. The folder "old.wharlow" carries a web key and must
        // come out as "linkery", its extension notwithstanding.
        QVariantMap keys;
        const char *kind;
    } cases[] = {
        {"web.linkery", {{"webView", webView}, {"app_version", "2.1"}}, "linkery"},
        {"old.wharlow", {{"webView", webView}, {"app_version", "2.5"}}, "linkery"},
        {"all.omfld", {{"universalView", webView}}, "omfld"},
        {"clip.reelquist",
         {{"videoPlayList", playList}, {"videoRecordMode", qint64(1)}, {"fixedVideoQuality", qint64(2)}},
         "reelquist"},
        {"one.reelquist", {{"videoFile", "/Movies/lecture.mov"}}, "reelquist"},
        {"book.folianne",
         {{"PDFBookFile", "/Users/x/book.pdf"},
          {"BookHighlights", QVariantList{"h1"}},
          {"BookDrawings", QVariantList{"d1"}}},
         "folianne"},
    };
    // These keys belong to the window and not to the pane, yet they too must survive a save made
    // while there is no window to ask.
    const QStringList arrangementKeys{"windowPosition", "horizontalSplit", "dividerPercent"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy of the row, which then serves as both the input and the expected output.
        QVariantMap keys = c.keys;
        keys.insert("windowPosition", "10.000000,20.000000,900.000000,700.000000");
        keys.insert("horizontalSplit", qint64(1));
        keys.insert("dividerPercent", 0.4);
        keys.insert("lastTimecode", 12.5);
        auto note = open(noteFolder(c.name, keys));
        EXPECT_EQ(note->fileExtension(), QString(c.kind));
        EXPECT_EQ(note->fileType(), NoteKind::fileTypeForKind(c.kind));
        // No factory is installed in this test, so the note has nowhere to hand its pane keys and
        // must carry them itself.
        EXPECT_EQ(note->panes().first(), nullptr);

        const QVariantMap saved = savedAs(*note, dir.filePath(QString("saved-") + c.name));
        for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
            // The version is left out of the comparison, so a save is free to write another one.
            if (it.key() == "app_version")
                continue;
            EXPECT_EQ(saved.value(it.key()), it.value()) << it.key().toStdString();
        }
        // The second open starts from what the note wrote, which proves that the saved keys are
        // enough to find the kind again.
        auto again = open(dir.filePath(QString("saved-") + c.name));
        EXPECT_EQ(again->fileExtension(), QString(c.kind)) << "the keys decide the kind at the next open";
    }
}

TEST_F(KVQNoteTest, KindKeysPrecedence)
{
    // A book key wins over a web key; a book without recordings hides its bars.
    {
        // The inner block limits the factory to the two book notes; the audio note further down is
        // opened without it.
        FactoryScope panes;
        auto book =
            open(noteFolder("both.folianne", {{"PDFBookFile", "/a/b/book.pdf"}, {"webView", QVariantMap{}}}));
        EXPECT_EQ(book->fileExtension(), "folianne");
        EXPECT_TRUE(book->kind().hideAudioControls());
        EXPECT_TRUE(book->kind().bookMode());
        ASSERT_NE(book->panes().spv, nullptr);
        // Of the stored "/a/b/book.pdf" only "book.pdf" is kept and looked for in the working
        // folder, so a note still finds its book after it was moved or came from another machine.
        EXPECT_EQ(static_cast<FakePane *>(book->panes().spv)->opened, book->autoSavePath() + "/book.pdf")
            << "only the stored file name counts";
        EXPECT_EQ(book->panes().swv, nullptr) << "the web key is ignored";
        EXPECT_FALSE(book->universalMode());
        // A single recorded file name is enough to keep the audio bars, because that recording
        // must still be playable.
        auto recorded = open(noteFolder(
            "rec.folianne", {{"PDFBookFile", "b.pdf"}, {"recordFileNames", QVariantList{"A.caf"}}}));
        EXPECT_FALSE(recorded->kind().hideAudioControls()) << "a book with recordings keeps its bars";
    }
    // A property list without kind keys makes an audio note, whatever the extension said.
    auto audio = open(noteFolder("plain.reelquist", {}));
    // The extension given at opening is kept, but the behaviour follows the keys: without any kind
    // key the note works as an audio note.
    EXPECT_EQ(audio->fileExtension(), "reelquist");
    EXPECT_TRUE(audio->kind().audioMode());
}

TEST_F(KVQNoteTest, OldWebNotePositionsBecomeUniversalRecords)
{
    // Old web notes packed two things into one number: the whole part is the tab index and the
    // fraction is the position. So 3.25 becomes index 3 with time 0.25, and 0.5 becomes index 0.
    const QVariantMap old{{"webView", QVariantMap{}},
                          {"fulltext", "ab"},
                          {"charTimecodes", QVariantList{3.25, 0.5}},
                          {"app_version", "1.9"}};
    auto converted = open(noteFolder("old.linkery", old));
    ASSERT_EQ(converted->stamps().universalTCs.size(), 2);
    const UniversalTimecode &first = converted->stamps().universalTCs[0];
    EXPECT_EQ(first.urlIndex, 3);
    EXPECT_DOUBLE_EQ(first.timecode, 0.25);
    // The old number held no recording time, so the record says -1 for it.
    EXPECT_EQ(first.audiotimecode, -1.0);
    EXPECT_EQ(converted->stamps().universalTCs[1].urlIndex, 0);
    // The text stamps are converted while reading, but drawings need the same treatment, and this
    // flag tells that it is still due.
    EXPECT_TRUE(converted->kind().needsInkUniversalConversion());

    QVariantMap current = old;
    // Version 1.9 is converted and 2.0 is not, so here the 3.25 must not be split into index 3.
    current["app_version"] = "2.0";
    auto kept = open(noteFolder("new.linkery", current));
    EXPECT_NE(kept->stamps().universalTCs[0].urlIndex, 3);
    EXPECT_FALSE(kept->kind().needsInkUniversalConversion());

    // Our own saves carry "universalTCs": such a note is never converted again, whatever version
    // wrote it.
    current["app_version"] = "";
    // One record for each of the two characters, the second one empty. The presence of this key
    // settles the matter before any look at the version, and the stored index 7 must come through
    // untouched.
    current["universalTCs"] = QVariantList{QVariantMap{{"urlIndex", qint64(7)}}, QVariantMap{}};
    auto ours = open(noteFolder("ours.linkery", current));
    EXPECT_EQ(ours->stamps().universalTCs[0].urlIndex, 7);
}

TEST_F(KVQNoteTest, PanesLoadAndSaveTheirState)
{
    FactoryScope panes;
    const QVariantMap webView{{"tabs", QVariantList{"a"}}};
    auto web = open(noteFolder("web.linkery", {{"webView", webView}, {"app_version", "3.0"}}));
    auto *swv = static_cast<FakePane *>(web->panes().swv);
    ASSERT_NE(swv, nullptr);
    // The pane receives the stored map whole; the note does not interpret what is inside.
    EXPECT_EQ(swv->loaded, webView);
    // Changed to differ from what was loaded, so the save below proves that the note asks the pane
    // again and does not write back the old map.
    swv->record = QVariantMap{{"tabs", QVariantList{"b"}}};
    swv->time = 1.5;
    EXPECT_EQ(web->timecode(), 1.5) << "a web note's time is its pane position";
    const UniversalTimecode u = web->currentUniversalTime();
    // The index is the fake pane's fixed answer, while the -1 says that no recording time belongs
    // to it.
    EXPECT_EQ(u.urlIndex, 2);
    EXPECT_EQ(u.audiotimecode, -1.0);
    const QVariantMap saved = savedAs(*web, dir.filePath("web2.linkery"));
    EXPECT_EQ(saved.value("webView").toMap(), swv->record);
    EXPECT_EQ(saved.value("lastTimecode").toDouble(), 1.5);
}

TEST_F(KVQNoteTest, VideoTakesFollowTheWorkingFolder)
{
    FactoryScope panes;
    auto video = open(noteFolder(
        "v.reelquist",
        {{"videoPlayList", QVariantList{"file:///old/folder/take1.mov", "https://example.org/v.mp4"}},
         {"videoRecordMode", qint64(1)}}));
    auto *svv = static_cast<FakePane *>(video->panes().svv);
    ASSERT_NE(svv, nullptr);
    // A stored file address keeps only its file name and is pointed at this note's working folder,
    // since that folder differs from one open to the next. A web address has no local file and
    // stays as it is.
    EXPECT_EQ(svv->list.value(0).toString(),
              QUrl::fromLocalFile(video->autoSavePath() + "/take1.mov").toString());
    EXPECT_EQ(svv->list.value(1).toString(), "https://example.org/v.mp4");
    EXPECT_TRUE(svv->recordModeOn);

    // A take recorded elsewhere is copied into the working folder at the next save.
    const QString outside = dir.filePath("scratch/take2.mov");
    ASSERT_TRUE(writeBytes(outside, "movie"));
    svv->list.append(QUrl::fromLocalFile(outside).toString());
    const QVariantMap saved = savedAs(*video, dir.filePath("v2.reelquist"));
    EXPECT_EQ(readBytes(video->autoSavePath() + "/take2.mov"), "movie");
    // The list still names the outside file although the copy now exists. Opening maps file
    // addresses to the working folder by name, as checked above, so the name is what counts.
    EXPECT_EQ(saved.value("videoPlayList").toList(), svv->list) << "the stored list is not changed";
    EXPECT_EQ(saved.value("videoRecordMode").toInt(), 1);
    // The play list replaces the older single-file key, so the two are not written side by side.
    EXPECT_FALSE(saved.contains("videoFile"));
}

TEST_F(KVQNoteTest, ATakeStillBeingWrittenIsStoredApartAndOfferedForRecoveryAtTheNextOpen)
{
    FactoryScope panes;
    auto video = open(noteFolder("r.reelquist", {{"videoPlayList", QVariantList{"file:///old/take1.mov"}}}));
    auto *svv = static_cast<FakePane *>(video->panes().svv);
    ASSERT_NE(svv, nullptr);
    // Nothing was stored about an unfinished take, so the pane must not be asked to recover one.
    EXPECT_TRUE(svv->recovered.isEmpty());
    // Puts the running take where a real one would lie, in the note's working folder, without
    // adding it to the play list.
    svv->inProgress = QUrl::fromLocalFile(video->autoSavePath() + "/running.mov").toString();
    QVariantMap saved = savedAs(*video, dir.filePath("r2.reelquist"));
    EXPECT_EQ(saved.value("videoPlayList").toList().size(), 1) << "the running take is not a finished one";
    EXPECT_EQ(saved.value("videoTakeInProgress").toString(), svv->inProgress);
    // Once the take has ended, the next save must drop the key. If it stayed, the following open
    // would offer to recover a take that was finished long ago.
    svv->inProgress.clear();
    saved = savedAs(*video, dir.filePath("r3.reelquist"));
    EXPECT_FALSE(saved.contains("videoTakeInProgress"));

    // Reopened: the pane is asked about the take of its own working folder, and of nothing else.
    struct Case
    {
        // The folder in the stored address is out of date by the time of the next open, so only
        // "running.mov" is used. An address that is not a local file yields no question at all.
        const char *stored;
        bool asked;
    } cases[] = {{"file:///old/folder/running.mov", true}, {"https://example.org/running.mov", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        // The flag becomes 1 or 0 in the name, which gives the two cases separate folders,
        // "again-1" and "again-0".
        auto again = open(noteFolder(QStringLiteral("again-%1.reelquist").arg(c.asked),
                                     {{"videoPlayList", QVariantList{}}, {"videoTakeInProgress", c.stored}}));
        auto *pane = static_cast<FakePane *>(again->panes().svv);
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->recovered,
                  c.asked
                      ? QStringList{QUrl::fromLocalFile(again->autoSavePath() + "/running.mov").toString()}
                      : QStringList{});
    }
}

TEST_F(KVQNoteTest, SavingStopsAVideoTakeOnlyWhenItMust)
{
    FactoryScope panes;
    struct Case
    {
        // A plain int, because the operations come from two enumerations, the general document's
        // and this program's own.
        int op;
        bool terminating;
        // An explicit save ends the take, so that the file is complete. Autosaves leave it running
        // unless the program is quitting, and the autosave into the working folder leaves it
        // running even then.
        bool stops;
    } cases[] = {
        {MyDocument::AutosaveIntoWorkingFolder, true, false},
        {Document::Save, false, true},
        {Document::SaveAs, false, true},
        {Document::AutosaveInPlace, false, false},
        {Document::AutosaveInPlace, true, true},
        {Document::AutosaveElsewhere, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " terminating " << c.terminating);
        // A new note for each row, so that no state left by one save can influence the next.
        KVQNote note({.videoRecording = true});
        auto *svv = static_cast<FakePane *>(note.panes().svv);
        ASSERT_NE(svv, nullptr);
        svv->recording = true;
        AppTerminating = c.terminating;
        note.executeSave(c.op);
        // The flag is global. It is put back right after the save so that neither the next row nor
        // another test believes the program is quitting.
        AppTerminating = false;
        EXPECT_EQ(!svv->recording, c.stops);
    }
}

TEST(KVQNoteCommandTest, TransportTable)
{
    using T = NoteCommandTarget;
    using C = NoteCommand;
    // Fixes where a transport command goes and how far it steps, without any real note. A shown
    // page counter takes page steps ahead of a video or a book, but playing is not its business
    // and goes on to the document.
    struct Case
    {
        const char *name;
        C command;
        // Tells which panes the note has at that moment. Several may be set together, and those
        // rows test which one comes first.
        NoteCommandPanes panes;
        T target;
        // The sign gives the direction. The amount is in the target's own unit: a video moves by
        // 15 or 3, a book or counter by 1 page. It is 0 where the target does not move by a fixed
        // amount.
        double step;
    } cases[] = {
        {"audio ffwd", C::FfwdPressed, {}, T::Document, 0},
        {"audio forward page", C::ForwardPage, {}, T::Nothing, 0},
        {"video ffwd", C::FfwdPressed, {.video = true}, T::Video, 15},
        {"video rwd", C::RwdPressed, {.video = true}, T::Video, -15},
        {"video ffwd3", C::Ffwd3Pressed, {.video = true}, T::Video, 3},
        {"video rwd3", C::Rwd3Pressed, {.video = true}, T::Video, -3},
        {"video play", C::PlayMenuItem, {.video = true}, T::Video, 0},
        {"book ffwd", C::FfwdPressed, {.book = true}, T::Book, 1},
        {"book ffwd3", C::Ffwd3Pressed, {.book = true}, T::Document, 0},
        {"book back page", C::BackwardPage, {.book = true}, T::Book, -1},
        {"web rwd", C::RwdPressed, {.web = true}, T::Web, -1},
        {"web forward page", C::ForwardPage, {.web = true}, T::Nothing, 0},
        {"counter beats video", C::FfwdPressed, {.pageCounterShown = true, .video = true}, T::PageCounter, 1},
        {"counter rwd", C::RwdPressed, {.pageCounterShown = true}, T::PageCounter, -1},
        {"counter play", C::PlayMenuItem, {.pageCounterShown = true}, T::Document, 0},
        {"counter next page", C::ForwardPage, {.pageCounterShown = true}, T::PageCounter, 1},
        {"counter back page", C::BackwardPage, {.pageCounterShown = true, .book = true}, T::PageCounter, -1},
        {"universal ffwd", C::FfwdPressed, {.universal = true}, T::Document, 0},
        {"universal forward page", C::ForwardPage, {.universal = true}, T::Universal, 1},
        {"universal back page", C::BackwardPage, {.universal = true}, T::Universal, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NoteCommandDispatch d = dispatchNoteCommand(c.command, c.panes);
        EXPECT_EQ(d.target, c.target);
        EXPECT_EQ(d.step, c.step);
    }
    // Goes through the real rule table, so a new rule is checked without touching this test. Two
    // rules with the same action name but different commands would fail here, as the name can lead
    // back to only one of them.
    for (const NoteCommandRule &rule : noteCommandRules()) {
        NoteCommand back;
        ASSERT_TRUE(noteCommandFromAction(rule.action, &back));
        EXPECT_EQ(back, rule.command);
    }
}

TEST(KVQNoteCommandTest, CommandsReachThePanes)
{
    FactoryScope panes;
    KVQNote video({.videoRecording = true});
    auto *svv = static_cast<FakePane *>(video.panes().svv);
    ASSERT_NE(svv, nullptr);
    svv->time = 10;
    video.commands().performCommand(NoteCommand::FfwdPressed);
    // 10 plus the long step of 15 gives 25. The position is then reset, so the short step of 3 can
    // be read off as 13.
    EXPECT_EQ(svv->time, 25);
    svv->time = 10;
    video.commands().performCommand(NoteCommand::Ffwd3Pressed);
    EXPECT_EQ(svv->time, 13);
    video.commands().performCommand(NoteCommand::PlayMenuItem);
    EXPECT_EQ(svv->toggles, 1);

    KVQNote paper({.offlineBook = true});
    // Owned by the test and not by the factory, as the counter is handed to the note from outside.
    FakePane counter(NotePaneKind::PageCounter);
    counter.time = 1;
    paper.setPageCounterPane(&counter);
    paper.commands().performCommand(NoteCommand::RwdPressed);
    EXPECT_EQ(counter.time, 0);
    paper.commands().performCommand(NoteCommand::RwdPressed);
    // The note still asks for a step from 0 to -1; it is the pane that holds the value at 0, like
    // the real counter.
    EXPECT_EQ(counter.time, 0) << "the counter stays at the first page";
    EXPECT_EQ(paper.timecode(), 0);
    // The note must forget the pane here. The counter is declared after the note and so is
    // destroyed before it, which would leave the note with a dead pointer.
    paper.paneWillClose(&counter);
    // The counter is gone: nothing to step, nothing breaks.
    paper.commands().performCommand(NoteCommand::FfwdPressed);

    KVQNote audio;
    audio.commands().performCommand(NoteCommand::ForwardPage);
    audio.commands().zoomIn();
    audio.commands().findInPDF();
    // The commands above must also not create a pane as a side effect, although a factory is
    // installed and could make one.
    EXPECT_EQ(audio.panes().first(), nullptr);
}

TEST_F(KVQNoteTest, PrintBookPrintsWhatTheSidePaneShows)
{
    FactoryScope panes;
    KVQNote web;
    // Here the pane comes from a call on an existing note and not from the request. The web note
    // is set up first, so its pane has number 0 and the universal one number 1.
    web.setUpWebBrowsing();
    KVQNote universal;
    universal.setUpUniversalBrowsing();
    ASSERT_NE(panes.pane(0), nullptr);
    ASSERT_NE(panes.pane(1), nullptr);
    web.commands().printBook();
    universal.commands().printBook();
    universal.commands().printBook();
    // Different counts for the two panes, 1 and 2, show that each request reached the pane of its
    // own note.
    EXPECT_EQ(panes.pane(0)->prints, 1);
    EXPECT_EQ(panes.pane(1)->prints, 2);

    KVQNote audio;
    audio.commands().printBook(); // no pane: nothing to print, nothing breaks
}

TEST_F(KVQNoteTest, ModesAndViewToggles)
{
    FactoryScope panes;
    KVQNote web({.web = true});
    FakeWindow window;
    web.setNoteWindow(&window);
    web.commands().updateMode();
    EXPECT_TRUE(window.modes.isEmpty()) << "nothing to apply before the first switch";
    web.setMode(NoteMode::Drawing);
    EXPECT_EQ(web.currentMode(), NoteMode::Drawing);
    // One mode change has to reach both the side pane and the window, since each has tools of its
    // own to switch.
    EXPECT_EQ(static_cast<FakePane *>(web.panes().swv)->noteMode, NoteMode::Drawing);
    web.commands().performFindPanelAction(1);
    EXPECT_EQ(web.currentMode(), NoteMode::Text) << "find switches to the text tool first";
    // The whole history is compared: the find command added Text after Drawing, and the update
    // before the first switch left no entry.
    EXPECT_EQ(window.modes, (QList<NoteMode>{NoteMode::Drawing, NoteMode::Text}));
    EXPECT_EQ(window.calls, QStringList{"find"});
    web.commands().changeMode(9);
    EXPECT_EQ(web.currentMode(), NoteMode::Text) << "no such segment";

    KVQNote paper({.offlineBook = true});
    // A paper book starts with the counter shown, so the first call hides it and the second brings
    // it back.
    paper.commands().toggleShowPageCounter();
    paper.commands().toggleShowPageCounter();
    EXPECT_TRUE(paper.kind().showPageCounter());
    EXPECT_TRUE(paper.kind().bookMode()) << "the page view stays in book mode";

    web.setUserDefaults(defaults.get());
    QList<qint64> seen;
    for (int i = 0; i < 3; ++i) {
        web.commands().resetWidthMatchingPreference();
        seen << defaults->integerForKey("matchWidths");
    }
    // With nothing stored the first call writes 1000; after that the value alternates between 1000
    // and 1001.
    EXPECT_EQ(seen, (QList<qint64>{1000, 1001, 1000}));
    // A value outside that pair is not turned into one of them: the key is removed, which brings
    // back the state of never having chosen.
    defaults->setIntegerForKey(7, "matchWidths");
    web.commands().resetWidthMatchingPreference();
    EXPECT_FALSE(defaults->contains("matchWidths"));
    // The window is declared after the note and is destroyed first, so the note has to let go of
    // it here.
    web.setNoteWindow(nullptr);
}

TEST_F(KVQNoteTest, WindowPositionIsRestoredWithinLimits)
{
    FactoryScope panes;
    struct Case
    {
        const char *name;
        // The order is x, y, width, height. A width of 300 is turned down altogether. At x 1500 a
        // width of 1000 would reach 2500 on a screen 1920 wide, so the size is used but the window
        // keeps its place at 100, 100.
        const char *stored;
        // Restoring is all or nothing for the pane layout: when the frame is turned down, the
        // split and the divider stay as they were too.
        bool applied;
        QRectF frame;
    } cases[] = {
        {"too narrow", "10,10,300,900", false, {100, 100, 800, 600}},
        {"on screen", "50,60,1000,700", true, {50, 60, 1000, 700}},
        {"past the screen", "1500,60,1000,700", true, {100, 100, 1000, 700}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto note = open(noteFolder(QString(c.name) + ".linkery", {{"webView", QVariantMap{}},
                                                                   {"app_version", "3"},
                                                                   {"windowPosition", c.stored},
                                                                   {"horizontalSplit", qint64(1)},
                                                                   {"dividerPercent", 0.3}}));
        FakeWindow window;
        note->setNoteWindow(&window);
        EXPECT_EQ(note->restoreWindowPosition(), c.applied);
        EXPECT_EQ(window.frame, c.frame);
        EXPECT_EQ(window.arrangement == FakeWindow::Stacked, c.applied);
        // Despite the name of its key, the stored divider is a fraction, and 0.3 arrives in the
        // window as 0.3.
        EXPECT_EQ(window.divider, c.applied ? 0.3 : -1.0);
        // The flag must be down again after a refused position as well as after a successful one.
        EXPECT_FALSE(note->kind().restoring());
        note->setNoteWindow(nullptr);
    }
    // Without a window nothing is restored.
    auto lone =
        open(noteFolder("lone.linkery", {{"webView", QVariantMap{}}, {"windowPosition", "0,0,900,900"}}));
    EXPECT_FALSE(lone->restoreWindowPosition());
}

TEST_F(KVQNoteTest, ArrangementIsSavedFromTheWindow)
{
    FactoryScope panes;
    KVQNote web({.web = true});
    FakeWindow window;
    // Values unlike the fake's defaults, so the saved keys can only have come from this window.
    window.arrangement = FakeWindow::Stacked;
    window.divider = 0.25;
    window.frame = QRectF(5, 6, 1100, 800);
    web.setNoteWindow(&window);
    const QVariantMap saved = savedAs(web, dir.filePath("arranged.linkery"));
    web.setNoteWindow(nullptr);
    // Numbers are written with six decimals and no spaces, in the order x, y, width, height, which
    // is the form the restore reads.
    EXPECT_EQ(saved.value("windowPosition").toString(), "5.000000,6.000000,1100.000000,800.000000");
    EXPECT_EQ(saved.value("horizontalSplit").toInt(), 1);
    EXPECT_EQ(saved.value("dividerPercent").toDouble(), 0.25);
}

TEST_F(KVQNoteTest, ClassPathIsTheSubjectFolder)
{
    struct Case
    {
        // The folder that holds the note decides by its extension, without regard to case:
        // "Chem.Syllabind" counts, while "x.syllabus" does not.
        const char *folder;
        bool subject;
    } cases[] = {
        {"Biology.syllabind", true}, {"Chem.Syllabind", true}, {"Notes", false}, {"x.syllabus", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        KVQNote note;
        ASSERT_TRUE(QDir().mkpath(dir.filePath(c.folder)));
        savedAs(note, dir.filePath(QString(c.folder) + "/n.tonequill"));
        EXPECT_EQ(note.classPath(),
                  c.subject ? QFileInfo(dir.filePath(c.folder)).absoluteFilePath() : QString());
    }
    EXPECT_EQ(KVQNote().classPath(), QString()) << "an unsaved note is in no subject";

    KVQNoteRequest request;
    request.assignedClass = dir.filePath("Biology.syllabind");
    KVQNote assigned(request);
    // The working folder is not a subject folder. If an autosave there decided the subject, the
    // assignment would be lost before the user ever chose a place for the note.
    assigned.executeSave(MyDocument::AutosaveIntoWorkingFolder);
    EXPECT_EQ(assigned.kind().assignedClass(), request.assignedClass) << "autosaves keep the subject";
    // A real save settles the place, so the location takes over from the assignment. This file
    // lies outside any subject folder and the assigned subject is cleared.
    savedAs(assigned, dir.filePath("elsewhere.tonequill"));
    EXPECT_TRUE(assigned.kind().assignedClass().isEmpty());
}

TEST_F(KVQNoteTest, BecomingMainTellsTheKind)
{
    FactoryScope panes;
    struct Case
    {
        const char *name;
        KVQNoteRequest request;
        // Order counts in this comparison. A web note first names its kind and then hands over its
        // bookmarks, subject bookmarks and history; the other kinds here send a single call.
        QStringList calls;
    } cases[] = {
        {"audio", {}, {"audio"}},
        {"video", {.videoRecording = true}, {"video"}},
        {"paper book", {.offlineBook = true}, {"offlineBook"}},
        {"web", {.web = true}, {"web", "bookmarks", "classBookmarks", "history"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVQNote note(c.request);
        FakeHost host;
        note.setMenuHost(&host);
        note.windowDidBecomeMain();
        EXPECT_EQ(host.calls, c.calls);
    }
}

TEST(KVQNoteValidationTest, MenuItems)
{
    using A = NoteMenuAction;
    // The states are plain values, so the answers can be checked without a note or a menu. Some
    // are built by copying a simpler one and adding a field, which keeps what they have in common
    // in one place.
    NoteMenuState recording;
    recording.recording = true;
    NoteMenuState webBlank;
    webBlank.webPane = true;
    NoteMenuState webPage = webBlank;
    webPage.webURL = "https://example.org";
    NoteMenuState subjectPage = webPage;
    // Both the pane's bookmarks and a subject folder are set here; the row with the web page alone
    // shows that an address by itself is not enough for a subject bookmark.
    subjectPage.hasClassBookmarks = true;
    subjectPage.classPath = "/s/Bio.syllabind";
    NoteMenuState counter;
    counter.showPageCounter = true;
    counter.hideAudioControls = true;
    NoteMenuState seek2;
    // The menu titles use other units for speed: a speed of 1.5 ticks the title "150" and leaves
    // "100" without a tick.
    seek2.seekOffset = 2.0f;
    seek2.playbackSpeed = 1.5f;
    seek2.mode = NoteMode::Drawing;
    NoteMenuState recordingVideo;
    recordingVideo.videoPane = true;
    recordingVideo.videoRecordMode = true;
    NoteMenuState width1000;
    width1000.matchWidths = 1000;
    NoteMenuState plainText;
    plainText.wasPlainText = true;
    NoteMenuState none;

    struct Case
    {
        const char *name;
        const char *action;
        const char *title;
        // A reference, so the states above must outlive the table; being declared earlier in the
        // same function, they do.
        const NoteMenuState &state;
        bool enabled;
        // Empty means that the answer says nothing about a tick, while false means explicitly
        // unticked. The two compare as different, so a row must choose the right one.
        std::optional<bool> checked;
    } cases[] = {
        {"ffwd while recording", "ffwdPressed:", "", recording, false, {}},
        {"rwd3 while idle", "rwd3Pressed:", "", none, true, {}},
        {"selection while recording", "selectionMode:", "", recording, false, false},
        {"camera never checked", "cameraMode:", "", none, true, {}},
        {"drawing mode checked", "drawingMode:", "", seek2, true, true},
        {"seek offset 2", "setSeekOffset:", "2", seek2, true, true},
        {"seek offset 0 when absent", "setSeekOffset:", "0", none, true, true},
        {"speed 150", "setPlaybackSpeed:", "150", seek2, true, true},
        {"speed 100", "setPlaybackSpeed:", "100", seek2, true, false},
        {"highlight nothing selected", "highlightSelected:", "", none, false, {}},
        {"revert without file", "revertDocumentToSaved:", "", none, false, {}},
        {"lined paper", "setBackgroundLined:", "", none, true, true},
        {"bookmark blank tab", "addBookmark:", "", webBlank, false, {}},
        {"bookmark page", "addGlobalBookmark:", "", webPage, true, {}},
        {"subject bookmark not in subject", "addClassBookmark:", "", webPage, false, {}},
        {"subject bookmark", "addClassBookmark:", "", subjectPage, true, {}},
        {"web video everywhere", "advanceWebVideo:", "", none, true, {}},
        {"wrap while video records", "wrapToPage:", "", recordingVideo, false, {}},
        {"wrap", "wrapToPage:", "", none, true, {}},
        {"bars shown", "hideVolume:", "", none, true, true},
        {"bars hidden", "hideVolume:", "", counter, true, false},
        {"print book with counter", "printBook:", "", counter, false, {}},
        {"print book", "printBook:", "", none, true, {}},
        {"counter checked", "showPageCounter:", "", counter, true, true},
        {"width matching", "resetWidthMatchingPreference:", "", width1000, true, true},
        {"width matching absent", "resetWidthMatchingPreference:", "", none, true, false},
        {"rich text", "makeRichText:", "", none, false, true},
        {"plain text", "makeRichText:", "", plainText, true, false},
        {"unknown", "frobnicate:", "", recording, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The title matters only for items that share one action, such as the seek offsets and
        // speeds, where the number in it picks the entry.
        const NoteMenuAnswer a = validateNoteMenuItem(QString(c.action), c.title, c.state);
        EXPECT_EQ(a.enabled, c.enabled);
        EXPECT_EQ(a.checked, c.checked);
        EXPECT_FALSE(a.removeItem);
    }
    // This desktop's file dialogs cannot show the shared folder's state, so the note offers its own.
    for (const A action : {A::SaveToiCloud, A::ShowIcloud}) {
        const NoteMenuAnswer icloud = validateNoteMenuItem(action, "Save to Shared Folder…", none);
        EXPECT_FALSE(icloud.removeItem);
        EXPECT_TRUE(icloud.enabled);
    }
    // The title "NSMenuItem" on an item of no known action is treated as a placeholder and
    // replaced by a real one.
    EXPECT_EQ(validateNoteMenuItem(A::Other, "NSMenuItem", none).title, "Revert Document...");
    EXPECT_EQ(noteMenuActionFromName(noteMenuActionName(A::PrintBook)), A::PrintBook);

    // Leading blanks and anything after the number are ignored, and a title without a number gives
    // 0.
    EXPECT_EQ(menuTitleNumber(" 150%"), 150);
    EXPECT_EQ(menuTitleNumber("0.5 s"), 0.5);
    EXPECT_EQ(menuTitleNumber("Normal"), 0);
}

} // namespace

namespace {

TEST_F(KVQNoteTest, WharlowFileOpensAsWebNote)
{
    KVQNote web({.web = true});
    // The older extension is only a name here: the note writes its usual web keys, and opening it
    // turns the kind back into "linkery".
    savedAs(web, dir.filePath("page.wharlow"));
    auto reopened = open(dir.filePath("page.wharlow"));
    EXPECT_EQ(reopened->fileExtension(), "linkery");
    EXPECT_EQ(reopened->fileType(), "com.Quorvane.Linkery");
    EXPECT_TRUE(reopened->universalMode());
    EXPECT_TRUE(reopened->kind().webMode());
    // A file that names no kind is not read as a note.
    EXPECT_TRUE(NoteKind::kindForExtension(QFileInfo(dir.filePath("song.caf")).suffix()).isEmpty());
}

TEST_F(KVQNoteTest, DrawingNearThePageBottomAddsLinesOncePerInterval)
{
    KVQNote note;
    auto length = [&] { return note.plainText().size(); };
    note.setMode(NoteMode::Drawing);
    const qsizetype start = length();
    // One step beyond the reach, so nothing may happen. The refused calls must not start the
    // waiting interval either, or the accepted one further down would add no lines.
    note.commands().boundsDidChangeNotification(NoteCommands::kEndlineReach + 1);
    EXPECT_EQ(length(), start) << "far from the bottom";
    // At distance 0 the lines would be due, so only the second argument can be what holds them
    // back.
    note.commands().boundsDidChangeNotification(0, true);
    EXPECT_EQ(length(), start) << "the printing copy";
    note.commands().boundsDidChangeNotification(40);
    const qsizetype grown = length();
    EXPECT_GT(grown, start);
    // Text and stamps must keep the same length, one stamp per character, or later characters
    // would be matched with the wrong times.
    EXPECT_EQ(note.stamps().charTimecodes.size(), grown) << "the new lines have stamps";
    note.commands().boundsDidChangeNotification(40);
    EXPECT_EQ(length(), grown) << "not again within the interval";
    note.setMode(NoteMode::Text);
    note.commands().boundsDidChangeNotification(0);
    EXPECT_EQ(length(), grown) << "text mode adds none";
}

TEST(KVQNotePaneTest, UniversalPaneTimesAndPenSettings)
{
    FactoryScope panes;
    KVQNote note({.universal = true});
    auto *suv = static_cast<FakePane *>(note.panes().suv);
    ASSERT_NE(suv, nullptr);
    // Set only to show that it is not used: the note's time below stays -1, unlike a web note,
    // which reports its pane's position.
    suv->time = 4;
    EXPECT_EQ(note.timecode(), -1.0) << "a universal note's time is its recording time";
    const UniversalTimecode u = note.currentUniversalTime();
    EXPECT_EQ(u.urlIndex, 2);
    EXPECT_EQ(u.audiotimecode, -1.0);
    note.commands().performCommand(NoteCommand::ForwardPage);
    note.commands().performCommand(NoteCommand::BackwardPage);
    // A universal note's transport is the recording's.
    note.commands().performCommand(NoteCommand::FfwdPressed);
    // Still 1 after a page step and a fast forward: the page step went to the pane and the fast
    // forward to the document. Sending both to the pane would give 2.
    EXPECT_EQ(suv->ffwds, 1);
    EXPECT_EQ(suv->rwds, 1);
    note.setMode(NoteMode::Highlight);
    EXPECT_EQ(suv->noteMode, NoteMode::Highlight);

    KVQNote audio;
    // Without a pane or a recording there is nothing to fill in, so the note returns the agreed
    // empty record.
    EXPECT_EQ(audio.currentUniversalTime(), MakeEmptyUniversalTimecode());
}

} // namespace
