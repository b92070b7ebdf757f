/*
 * Checks that a note's bookmark commands reach the browsing pane, the subject folder's bookmark
 * file, the user defaults and the menu host. A fake factory hands a note a pane that already shows
 * one page, and a fake host keeps what the menus were told, so a test calls a command and compares
 * both ends. Notes are locals of the test bodies, so they are destroyed before the fixture's
 * panes, host and defaults, which they were given as plain pointers. The last test uses no note
 * and checks menu validation on state alone.
 */
#include "KVQNote.h"

#include "BookmarkLists.h"
#include "NoteBookmarks.h"
#include "NoteCommandValidation.h"
#include "NoteMenuHost.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NoteStorage.h"
#include "NoteWebPane.h"
#include "PropertyList.h"
#include "TestFiles.h"
#include "UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// A browsing pane showing one page, with the lists a real one keeps.
class FakeWebPane : public NotePane, public NoteWebPane
{
public:
    explicit FakeWebPane(NotePaneKind k) : kind(k) {}
    NoteWebPane *webRole() override { return this; }
    NotePaneKind kind;
    QString url;
    QString title;
    QVariantList marks;
    QVariantList history;
    // Commands in the order they arrived, so that a test can check the order as well as the
    // content. The two list setters are not logged here; they just replace the lists above.
    QStringList calls;

    double currentTime() const override { return 0; }
    void setCurrentTime(double) override {}
    QString currentURL() const override { return url; }
    QString currentTitle() const override { return title; }
    QVariantList bookmarks() const override { return marks; }
    QVariantList historyList() const override { return history; }
    void openAddress(const QString &u) override { calls << "openAddress " + u; }
    void setBookmarks(const QVariantList &l) override { marks = l; }
    void setHistoryList(const QVariantList &l) override { history = l; }
    void newTab() override { calls << "newTab"; }
    void closeCurrentTab() override { calls << "closeCurrentTab"; }
};

// Registers itself for as long as it lives and owns the panes it makes. The destructor body runs
// before the vector is destroyed, so the factory is out of use by the time its panes are freed.
// Holding them by unique_ptr keeps a pane's address valid when the vector grows.
class Factory : public NotePaneFactory
{
public:
    Factory() { NotePanes::setFactory(this); }
    ~Factory() override { NotePanes::setFactory(nullptr); }
    NotePane *makePane(KVQNote &, NotePaneKind kind) override
    {
        made.push_back(std::make_unique<FakeWebPane>(kind));
        // Address and title have to match kToday below, which the tests compare against.
        made.back()->url = "https://news.example/today";
        made.back()->title = "Today";
        return made.back().get();
    }
    std::vector<std::unique_ptr<FakeWebPane>> made;
};

class Host : public NoteMenuHost
{
public:
    QVariantList noteList;
    QVariantList classList;
    // Counts the calls, because a global update passes no list that could be kept.
    int globalUpdates = 0;
    void updateBookmarks(const QVariantList &l) override { noteList = l; }
    void updateClassBookmarks(const QVariantList &l) override { classList = l; }
    void updateGlobalBookmarks() override { ++globalUpdates; }
};

const QVariantMap kToday = BookmarkLists::entry("Today", "https://news.example/today");

class KVQNoteBookmarksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Settings go to a file in the fixture's own temporary folder, so the bookmarks key starts
        // out absent.
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
        subject = dir.filePath("Biology.syllabind");
        ASSERT_TRUE(QDir().mkpath(subject));
    }
    // Sets exactly one of the two request flags. The note gets its pane through the registered
    // factory, so after this call the pane is the last one in panes.made.
    std::unique_ptr<KVQNote> webNote(bool universal = false)
    {
        KVQNoteRequest request;
        (universal ? request.universal : request.web) = true;
        auto note = std::make_unique<KVQNote>(request);
        note->setUserDefaults(defaults.get());
        note->setMenuHost(&host);
        return note;
    }
    // The note saved into the subject folder, which makes it the note's classPath.
    void intoSubject(KVQNote &note)
    {
        // The extension is asked of the note, since it depends on the note's kind. A failed ASSERT
        // leaves just this helper, not the test that called it.
        const QString path = subject + "/Lecture." + note.fileExtension();
        ASSERT_TRUE(
            note.saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(path), {}, Document::SaveAs))
            << note.storage().lastSaveError().toStdString();
        ASSERT_EQ(note.classPath(), QDir(subject).absolutePath());
    }
    // Reads the file from disk instead of asking the note, so it shows what was really written. A
    // missing or unreadable file comes back as an empty list.
    QVariantList subjectFile() const
    {
        return PropertyList::readFile(BookmarkLists::subjectBookmarksPath(subject))
            .value_or(QVariant())
            .toList();
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    QString subject;
    Factory panes;
    Host host;
};

} // namespace

TEST_F(KVQNoteBookmarksTest, NoteBookmarkGoesToThePaneAndTheMenuAndMarksTheNoteEdited)
{
    for (const bool universal : {false, true}) {
        SCOPED_TRACE(universal ? "universal" : "web");
        auto note = webNote(universal);
        ASSERT_FALSE(panes.made.empty());
        // The first round's pane is still in the vector during the second, so the newest one is
        // taken from the back.
        FakeWebPane *pane = panes.made.back().get();
        // One entry is put straight into the fake beforehand. A size of 2 afterwards then proves
        // that the page was appended, and the edited flag can come from addBookmark alone.
        pane->marks = {BookmarkLists::entry("Old", "https://old.example/")};
        ASSERT_FALSE(note->isDocumentEdited());
        note->bookmarks().addBookmark();
        ASSERT_EQ(pane->marks.size(), 2);
        EXPECT_EQ(pane->marks.last(), kToday);
        EXPECT_EQ(host.noteList, pane->marks);
        EXPECT_TRUE(note->isDocumentEdited());
    }
}

TEST_F(KVQNoteBookmarksTest, NothingIsAddedWithoutAPage)
{
    auto blank = webNote();
    // The title stays Today; a missing address has to be enough to refuse the entry.
    panes.made.back()->url.clear();
    blank->bookmarks().addBookmark();
    EXPECT_FALSE(blank->bookmarks().addGlobalBookmark());
    EXPECT_TRUE(panes.made.back()->marks.isEmpty());
    EXPECT_FALSE(defaults->contains("bookmarks"));

    KVQNote audio; // no pane at all
    audio.setMenuHost(&host);
    audio.bookmarks().addBookmark();
    // Nothing is compared here: with no pane to take the address, the call just has to return.
    audio.openWebURL("https://x.example/");
    EXPECT_TRUE(audio.bookmarks().currentPageEntry().isEmpty());
}

TEST_F(KVQNoteBookmarksTest, SubjectBookmarkCreatesTheFileThenAppends)
{
    auto note = webNote();
    intoSubject(*note);
    QString error;
    // The subject has no bookmark file yet, so this call has to create it. The second call below
    // passes no error pointer and adds the same page again, which gives 2 entries: duplicates are
    // kept.
    ASSERT_TRUE(note->bookmarks().addClassBookmark(&error)) << error.toStdString();
    EXPECT_EQ(subjectFile(), QVariantList{kToday});
    EXPECT_EQ(host.classList, QVariantList{kToday});
    EXPECT_TRUE(note->bookmarks().hasClassBookmarks());

    ASSERT_TRUE(note->bookmarks().addClassBookmark());
    EXPECT_EQ(subjectFile().size(), 2);
    EXPECT_EQ(note->bookmarks().classBookmarks().size(), 2);
}

TEST_F(KVQNoteBookmarksTest, SubjectBookmarkNeverReplacesAnUnreadableFile)
{
    auto note = webNote();
    intoSubject(*note);
    // A property list cut off in the middle, which cannot be parsed. The list then reads as empty
    // while hasClassBookmarks stays true, so an empty list does not mean that there is no file.
    const QByteArray damaged = "<plist><array><dict><key>url</key>";
    ASSERT_TRUE(writeBytes(BookmarkLists::subjectBookmarksPath(subject), damaged));
    EXPECT_TRUE(note->bookmarks().classBookmarks().isEmpty());
    EXPECT_TRUE(note->bookmarks().hasClassBookmarks()) << "the command stays, so that it can say what is wrong";
    QString error;
    EXPECT_FALSE(note->bookmarks().addClassBookmark(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readBytes(BookmarkLists::subjectBookmarksPath(subject)), damaged);
}

TEST_F(KVQNoteBookmarksTest, GlobalBookmarkStartsTheListWhenAbsent)
{
    auto note = webNote();
    ASSERT_TRUE(note->bookmarks().addGlobalBookmark());
    // Read back under the same key that the test without a page expects to be absent.
    EXPECT_EQ(defaults->arrayForKey("bookmarks"), QVariantList{kToday});
    EXPECT_EQ(host.globalUpdates, 1);
    ASSERT_TRUE(note->bookmarks().addGlobalBookmark());
    EXPECT_EQ(defaults->arrayForKey("bookmarks").size(), 2);
}

TEST_F(KVQNoteBookmarksTest, AddressesAndTabsReachTheBrowsingPane)
{
    auto note = webNote();
    note->openWebURL("https://a.example/");
    note->bookmarks().newTab();
    note->bookmarks().closeTab();
    EXPECT_EQ(panes.made.back()->calls,
              (QStringList{"openAddress https://a.example/", "newTab", "closeCurrentTab"}));
}

TEST_F(KVQNoteBookmarksTest, ReplacingThePaneListsMarksTheNoteEdited)
{
    auto note = webNote();
    FakeWebPane *pane = panes.made.back().get();
    const QVariantList history{BookmarkLists::entry("One", "https://one.example/")};
    note->bookmarks().setPaneHistory(history);
    EXPECT_EQ(pane->history, history);
    EXPECT_EQ(note->bookmarks().paneHistory(), history);
    EXPECT_TRUE(pane->marks.isEmpty()) << "history and bookmarks are separate lists";
    // The text was not touched, so the replaced list alone is what makes the note count as edited.
    EXPECT_TRUE(note->isDocumentEdited());
}

TEST(KVQNoteBookmarkValidationTest, ListAndTabCommandsNeedTheirPaneOrSubject)
{
    NoteMenuState none;
    NoteMenuState web;
    web.webPane = true;
    NoteMenuState universal;
    universal.universalPane = true;
    NoteMenuState inSubject;
    inSubject.classPath = "/d/Bio.syllabind";
    // The states are held by reference and so are declared first. The subject command depends on
    // classPath: a web pane without a subject leaves it disabled, and a subject without a pane
    // enables it.
    struct Case
    {
        const char *action;
        const NoteMenuState &state;
        bool enabled;
    } cases[] = {
        {"editHistory:", none, false},
        {"editHistory:", web, true},
        {"editNoteBookmarks:", universal, true},
        {"newTab:", none, false},
        {"closeTab:", web, true},
        {"editClassBookmarks:", web, false},
        {"editClassBookmarks:", inSubject, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(validateNoteMenuItem(QString(c.action), {}, c.state).enabled, c.enabled);
    }
}
