// Bookmarks in the running application: Edit Bookmarks… opens the one editor of the global list,
// whose additions are stored in the "bookmarks" setting and listed in the menu at once; a web
// note's commands add its shown page to the note's and the global lists, a bookmark chosen from the
// menu opens in the note's pane, and the note's error report names the pane; a subject's editor
// keeps the entries added to its file while it was open, and opens on the screen beside the other
// subjects' editors.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "BookmarkLists.h"
#include "NotePane.h"
#include "NoteWebPane.h"
#include "PaneFactory.h"
#include "PropertyList.h"
#include "UrlListEditor.h"
#include "UrlListModel.h"
#include "UserDefaults.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QUrlQuery>

using namespace AppTest;

namespace {

const QString kBookmarks = QStringLiteral("bookmarks");

// The global editor's window, when it is up.
UrlListEditor *shownGlobalEditor()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (UrlListEditor *editor : window->findChildren<UrlListEditor *>())
            if (editor->editingBookmarks())
                return editor;
    }
    return nullptr;
}

// Types into the cell's editor as a user does: the edit key, the text, Return.
void typeIntoCell(QTableView *table, const QModelIndex &cell, const QString &text)
{
    table->setFocus();
    table->setCurrentIndex(cell);
    QTest::keyClick(table, Qt::Key_F2);
    QLineEdit *field = nullptr;
    for (QLineEdit *candidate : table->findChildren<QLineEdit *>())
        if (candidate->isVisible())
            field = candidate;
    ASSERT_TRUE(field);
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    // The table takes the text once the key has been handled.
    QPointer<QLineEdit> closing(field);
    ASSERT_TRUE(acceptance::waitFor([closing] { return !closing || !closing->isVisible(); }));
}

// A browsing pane standing in for the web pane: it shows one page and keeps the lists.
class StandInWebPane : public QLabel, public NotePane, public NoteWebPane
{
public:
    explicit StandInWebPane(KVQNote &note) : QLabel(QStringLiteral("page")), m_note(&note) {}
    NoteWebPane *webRole() override { return this; }
    ~StandInWebPane() override
    {
        if (m_note)
            m_note->paneWillClose(this);
    }
    QString url = QStringLiteral("https://lectures.example/week1");
    QVariantList marks;
    QStringList opened;

    double currentTime() const override { return 0; }
    void setCurrentTime(double) override {}
    QString currentURL() const override { return url; }
    QString currentTitle() const override { return QStringLiteral("Week 1"); }
    QVariantList bookmarks() const override { return marks; }
    void setBookmarks(const QVariantList &list) override { marks = list; }
    void openAddress(const QString &address) override { opened << address; }

private:
    QPointer<KVQNote> m_note;
};

// Catches the mail the application hands to the desktop.
class MailCatcher : public QObject
{
    Q_OBJECT
public:
    MailCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "open"); }
    ~MailCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

class AppBookmarksTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        UserDefaults::standard().removeObjectForKey(kBookmarks);
        app()->mainMenu()->updateGlobalBookmarks();
    }
    void TearDown() override
    {
        if (UrlListEditor *editor = shownGlobalEditor())
            editor->window()->hide();
        app()->paneFactory()->setMaker(NotePaneKind::Web, {});
        UserDefaults::standard().removeObjectForKey(kBookmarks);
        AppFixture::TearDown();
    }
};

} // namespace

TEST_F(AppBookmarksTest, EditBookmarksAddsAnEntryThatIsStoredAndListed)
{
    QWidget *list = subjectList().window();
    QString why;
    const QStringList edit{"Links", "Bookmarks", "Edit Bookmarks…"};
    ASSERT_TRUE(acceptance::chooseMenu(list, edit, &why)) << acceptance::str(why);
    ASSERT_TRUE(acceptance::waitFor([] { return shownGlobalEditor() != nullptr; }));
    UrlListEditor *editor = shownGlobalEditor();
    EXPECT_EQ(editor->urlList()->rowCount(), 0);
    EXPECT_FALSE(editor->doneButton()->isVisible()) << "the global editor closes with its window";

    acceptance::click(editor->addButton());
    ASSERT_EQ(editor->urlList()->rowCount(), 1);
    typeIntoCell(editor->table(), editor->urlList()->index(0, UrlListModel::TitleColumn), "Course page");
    typeIntoCell(editor->table(), editor->urlList()->index(0, UrlListModel::URLColumn),
                 "https://course.example/physics");

    const QVariantList stored = UserDefaults::standard().arrayForKey(kBookmarks);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().toMap().value("title").toString(), "Course page");
    EXPECT_EQ(stored.first().toMap().value("url").toString(), "https://course.example/physics");
    // The menu lists it at once.
    EXPECT_TRUE(acceptance::waitFor([list] {
        return acceptance::menuItem(list, {"Links", "Bookmarks", "Course page"}) != nullptr;
    }));

    // The same editor comes back, showing what is stored.
    editor->window()->hide();
    ASSERT_TRUE(acceptance::chooseMenu(list, edit, &why)) << acceptance::str(why);
    EXPECT_EQ(shownGlobalEditor(), editor);
    EXPECT_EQ(editor->urlList()->rowCount(), 1);
}

TEST_F(AppBookmarksTest, WebNoteAddsItsPageOpensBookmarksAndReportsItsPane)
{
    QPointer<StandInWebPane> pane;
    app()->paneFactory()->setMaker(NotePaneKind::Web, [&](KVQNote &note) -> NotePane * {
        pane = new StandInWebPane(note);
        return pane.data();
    });
    MailCatcher mail;
    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Note for Web Research"));
    ASSERT_TRUE(note);
    ASSERT_TRUE(pane);
    QWidget *window = windowOf(note);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Bookmarks", "Add Bookmark"}, &why)) << acceptance::str(why);
    ASSERT_EQ(pane->marks.size(), 1);
    EXPECT_EQ(pane->marks.first().toMap().value("url").toString(), pane->url);
    EXPECT_TRUE(note->isDocumentEdited()) << "the note's bookmarks are saved with it";

    ASSERT_TRUE(acceptance::chooseMenu(window, {"Links", "Bookmarks", "Add to Bookmarks"}, &why))
        << acceptance::str(why);
    ASSERT_EQ(UserDefaults::standard().arrayForKey(kBookmarks).size(), 1);

    // Each list's menu shows the page; choosing it opens it in the pane.
    pane->url = QStringLiteral("https://elsewhere.example/");
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Bookmarks", "Week 1"}, &why)) << acceptance::str(why);
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Links", "Bookmarks", "Week 1"}, &why))
        << acceptance::str(why);
    EXPECT_EQ(pane->opened, QStringList(2, QStringLiteral("https://lectures.example/week1")));

    // The note's own error report names its pane.
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Help", "Report a Problem…"}, &why)) << acceptance::str(why);
    ASSERT_EQ(mail.opened.size(), 1);
    const QUrlQuery query(mail.opened.first());
    EXPECT_EQ(query.queryItemValue("subject"), "Mac-Error-Report");
    const QString body = query.queryItemValue("body", QUrl::FullyDecoded);
    EXPECT_TRUE(body.contains("------------Active Document Information------------"))
        << acceptance::str(body);
    EXPECT_TRUE(body.contains("------------WebView------------")) << acceptance::str(body);
}

TEST_F(AppBookmarksTest, SubjectEditorKeepsWhatTheNoteAddedMeanwhile)
{
    const QString subject = documentsFolder() + "/Optics.syllabind";
    ASSERT_TRUE(QDir().mkpath(subject));
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    QWidget *window = windowOf(note);
    const QString file = subject + "/Lecture.tonequill";
    whenModal([&](QWidget *panel) { chooseFiles(panel, {file}); }, "QFileDialog");
    ASSERT_TRUE(clickMenuItem(window, QStringLiteral("saveDocumentAs:")));
    ASSERT_TRUE(acceptance::waitFor([&] { return !note->classPath().isEmpty(); }));

    QString why;
    ASSERT_TRUE(
        acceptance::chooseMenu(window, {"Links", "Subject Bookmarks", "Edit Subject Bookmarks…"}, &why))
        << acceptance::str(why);
    UrlListEditor *editor = nullptr;
    ASSERT_TRUE(acceptance::waitFor([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (UrlListEditor *e : top->findChildren<UrlListEditor *>())
                if (top->isVisible() && !e->classPath().isEmpty())
                    editor = e;
        return editor != nullptr;
    }));
    EXPECT_EQ(editor->classPath(), QDir(subject).absolutePath());
    acceptance::click(editor->addButton());

    // The note (or another machine) adds to the file while the editor is open; the editor's next
    // change is made to what the file holds then.
    ASSERT_TRUE(BookmarkLists::changeSubjectBookmarks(
        subject, [](QVariantList &l) { l << BookmarkLists::entry("Lenses", "https://lenses.example/"); }));
    typeIntoCell(editor->table(), editor->urlList()->index(0, UrlListModel::URLColumn),
                 "https://optics.example/");
    const QVariantList stored =
        PropertyList::readFile(BookmarkLists::subjectBookmarksPath(subject)).value_or(QVariant()).toList();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).toMap().value("url").toString(), "https://optics.example/");
    EXPECT_EQ(stored.at(1).toMap().value("title").toString(), "Lenses");
    EXPECT_EQ(editor->urlList()->rowCount(), 2);
    editor->window()->hide();
}

// Each subject's editor opens whole on the screen, and a second subject's editor steps aside from
// the first instead of opening exactly over it.
TEST_F(AppBookmarksTest, EachSubjectsEditorOpensOnTheScreenBesideTheOthers)
{
    QList<QWidget *> editors;
    for (const QString &name : {QStringLiteral("Acoustics"), QStringLiteral("Botany")}) {
        SCOPED_TRACE(name.toStdString());
        const QString subject = documentsFolder() + "/" + name + ".syllabind";
        ASSERT_TRUE(QDir().mkpath(subject));
        KVQNote *note = newNoteFromPicker(subjectList().window());
        ASSERT_TRUE(note);
        QWidget *window = windowOf(note);
        const QString file = subject + "/Lecture.tonequill";
        whenModal([&](QWidget *panel) { chooseFiles(panel, {file}); }, "QFileDialog");
        ASSERT_TRUE(clickMenuItem(window, QStringLiteral("saveDocumentAs:")));
        ASSERT_TRUE(acceptance::waitFor([&] { return !note->classPath().isEmpty(); }));
        QString why;
        ASSERT_TRUE(
            acceptance::chooseMenu(window, {"Links", "Subject Bookmarks", "Edit Subject Bookmarks…"}, &why))
            << acceptance::str(why);
        QWidget *shown = nullptr;
        ASSERT_TRUE(acceptance::waitFor([&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                for (UrlListEditor *e : top->findChildren<UrlListEditor *>())
                    if (top->isVisible() && QDir(e->classPath()) == QDir(subject))
                        shown = top;
            return shown != nullptr;
        }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        const QRect area = shown->screen()->availableGeometry();
        EXPECT_TRUE(area.contains(shown->frameGeometry()));
        for (QAbstractButton *button : shown->findChildren<QAbstractButton *>()) {
            if (button->isVisible()) {
                EXPECT_TRUE(area.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
                    << acceptance::str(button->text());
            }
        }
        editors << shown;
    }
    ASSERT_EQ(editors.size(), 2);
    EXPECT_GE((editors.at(1)->frameGeometry().topLeft() - editors.at(0)->frameGeometry().topLeft())
                  .manhattanLength(),
              20)
        << "the second subject's editor opened over the first";
    for (QWidget *shown : editors)
        shown->hide();
}

#include "AppBookmarksTest.moc"
