// A universal note in the running application: made from the subject pane's picker, it shows a
// web page, a PDF and a picture in tabs of its pane, stamps what is typed with the tab and the
// position it was typed at, brings them back on a click, and keeps its tabs across a reopening.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "BookTestFiles.h"
#include "EpubTestBook.h"
#include "LoopbackHttpServer.h"
#include "ModalWatcher.h"
#include "NotePanes.h"

#include "ClassProj.h"
#include "ClassTableView.h"
#include "IconDelegate.h"
#include "NotePage.h"
#include "PaneFrame.h"
#include "ProgressTextField.h"
#include "QLPreviewView.h"
#include "RichTextView.h"
#include "SimplePDFView.h"
#include "UISegmentedControl.h"
#include "UniversalMarginLabel.h"
#include "UniversalTab.h"
#include "UniversalTabbedView.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMenuBar>
#include <QMimeData>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QUrlQuery>
#include <QWebEnginePage>

using namespace AppTest;

namespace {

using AppUniversalNoteTest = AppFixture;

UniversalTabbedView *universalPane(KVQNote *note)
{
    return note ? dynamic_cast<UniversalTabbedView *>(note->panes().suv) : nullptr;
}

// Drops files on the pane as the desktop's file manager does.
bool dropFiles(QWidget *pane, const QStringList &paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint at = pane->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane, &drop);
    return drop.isAccepted();
}

// Whether the window's menu bar shows the top-level menu of that title.
bool hasTopMenu(QWidget *window, const QString &title)
{
    QMenuBar *bar = menuBarOf(window);
    if (!bar)
        return false;
    for (QAction *a : bar->actions())
        if (a->isVisible() && QString(a->text()).remove(QLatin1Char('&')) == title)
            return true;
    return false;
}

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

// The layout buttons ("Side by side") the user sees in a window.
int visibleLayoutButtons(QWidget *window)
{
    int n = 0;
    for (QToolButton *b : window->findChildren<QToolButton *>())
        if (b->toolTip() == QStringLiteral("Side by side") && b->isVisible())
            ++n;
    return n;
}

// Closes a tab with a click on its close box.
void clickCloseBox(TabButton *tab)
{
    QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(10, 12));
}

} // namespace

TEST_F(AppUniversalNoteTest, TabsOfEachKindStampWhatIsTypedAndComeBackOnAClickAndAfterReopening)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setPage("/a", LoopbackHttpServer::page("Leaves", "<p>photosynthesis</p>", 300));
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString pdf = files.filePath(QStringLiteral("Botany.pdf"));
    ASSERT_TRUE(writeBook(pdf, 5));
    const QString picture = files.filePath(QStringLiteral("Diagram.png"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(picture));

    // The subject pane's New Note, then "Universal Note".
    const QString subject = openFirstSubjectPane();
    ASSERT_FALSE(subject.isEmpty());
    KVQNote *note = newNoteFromSubjectPane(QStringLiteral("Universal Note"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    UniversalTabbedView *pane = universalPane(note);
    ASSERT_TRUE(pane) << "the universal note has no universal pane";
    ASSERT_TRUE(pane->isVisible());
    EXPECT_EQ(window->page()->playText()->iconDelegate(), static_cast<IconDelegate *>(pane))
        << "the pane draws the margin labels";
    ASSERT_TRUE(pane->currentUniversalTab() && pane->currentUniversalTab()->isBlank());

    // A web page typed into the address field; the user reads down the page and types.
    QTest::mouseClick(pane->browser()->urlField(), Qt::LeftButton);
    QTest::keyClicks(pane->browser()->urlField(), server.url("/a"));
    QTest::keyClick(pane->browser()->urlField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane->currentURL() == server.url("/a") && !pane->currentTab()->isLoading(); }, 60000));
    UniversalTab *webTab = pane->currentUniversalTab();
    webTab->page()->runJavaScript("window.scrollTo(0, document.documentElement.scrollHeight * 0.4);");
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(webTab->getCurrentTimecode() - 0.4) < 0.01; }, 60000));
    acceptance::typeIntoNote(window, QStringLiteral("Chlorophyll "));
    EXPECT_TRUE(acceptance::waitFor([&] { return hasTopMenu(window, QStringLiteral("Browser")); }))
        << "a web tab has the browser menus";

    // A PDF dropped on the pane opens in a tab of its own; the user turns to its third page.
    ASSERT_TRUE(dropFiles(pane, {pdf}));
    UniversalTab *pdfTab = pane->currentUniversalTab();
    ASSERT_NE(pdfTab, webTab);
    ASSERT_TRUE(pdfTab->spv());
    pane->forward();
    pane->forward();
    EXPECT_DOUBLE_EQ(pdfTab->spv()->currentTime(), 2.0);
    acceptance::typeIntoNote(window, QStringLiteral("Xylem "));
    EXPECT_TRUE(acceptance::waitFor([&] {
        return hasTopMenu(window, QStringLiteral("Book")) && !hasTopMenu(window, QStringLiteral("Browser"));
    })) << "a PDF tab has the book menu";

    // A picture in a third tab.
    ASSERT_TRUE(dropFiles(pane, {picture}));
    UniversalTab *pictureTab = pane->currentUniversalTab();
    ASSERT_TRUE(pictureTab->qpv());
    EXPECT_EQ(pictureTab->qpv()->shown(), QLPreviewView::Shown::Image);
    acceptance::typeIntoNote(window, QStringLiteral("Stomata"));
    EXPECT_TRUE(acceptance::waitFor([&] {
        return hasTopMenu(window, QStringLiteral("Audio")) && !hasTopMenu(window, QStringLiteral("Book"));
    })) << "a preview tab has the audio menu only";
    ASSERT_EQ(pane->browser()->tabs().size(), 3);

    const QString text = note->plainText();
    const int chlorophyll = int(text.indexOf(QStringLiteral("Chlorophyll")));
    const int xylem = int(text.indexOf(QStringLiteral("Xylem")));
    const int stomata = int(text.indexOf(QStringLiteral("Stomata")));
    ASSERT_TRUE(chlorophyll >= 0 && xylem >= 0 && stomata >= 0);
    const UniversalTimecode onWeb = note->stamps().universalTCs.at(chlorophyll + 2);
    const UniversalTimecode onPDF = note->stamps().universalTCs.at(xylem + 2);
    const UniversalTimecode onPicture = note->stamps().universalTCs.at(stomata + 2);
    EXPECT_EQ(onWeb.urlIndex, pane->browser()->indexOfURL(webTab->url()));
    EXPECT_NEAR(onWeb.timecode, 0.4, 0.01);
    EXPECT_EQ(onPDF.urlIndex, pane->browser()->indexOfURL(pdfTab->url()));
    EXPECT_DOUBLE_EQ(onPDF.timecode, 2.0);
    EXPECT_EQ(onPicture.urlIndex, pane->browser()->indexOfURL(pictureTab->url()));
    EXPECT_TRUE(onPicture.has(UniversalTimecode::HasAudiotimecode)) << "the note adds its recording time";

    // The user goes back to the web tab's top and to the PDF's first page, then, in selection
    // mode, clicks words: each shows the tab and the position it was typed at.
    QTest::mouseClick(webTab, Qt::LeftButton, {}, webTab->rect().center());
    ASSERT_EQ(pane->currentTab(), webTab);
    webTab->page()->runJavaScript("window.scrollTo(0, 0);");
    ASSERT_TRUE(QTest::qWaitFor([&] { return webTab->getCurrentTimecode() < 0.01; }, 60000));
    pdfTab->spv()->setCurrentTime(0);
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Selection Mode"}, &why)) << why.toStdString();
    acceptance::clickCharacter(window, xylem + 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->currentTab() == pdfTab; }, 60000));
    EXPECT_DOUBLE_EQ(pdfTab->spv()->currentTime(), 2.0);
    acceptance::clickCharacter(window, chlorophyll + 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane->currentTab() == webTab && std::abs(webTab->getCurrentTimecode() - 0.4) < 0.01; },
        60000))
        << "the web tab is at " << webTab->getCurrentTimecode();
    acceptance::clickCharacter(window, stomata + 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->currentTab() == pictureTab; }, 60000));

    // Save into the subject, close, reopen.
    const QString saved = QDir(subject).filePath(QStringLiteral("Plant notes.omfld"));
    acceptance::ModalWatcher watcher;
    watcher.expect(
        QStringLiteral("save to subject"),
        acceptance::ModalWatcher::titled(QStringLiteral("Save to Subject")),
        acceptance::ModalWatcher::typeAndPress(QStringLiteral("Plant notes"), QStringLiteral("Save")));
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Save"}, &why)) << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(saved) && !note->isDocumentEdited(); }, 60000))
        << "not saved; unexpected: " << watcher.unexpected.join('\n').toStdString();
    const QVariantList urlList = pane->browser()->positions().urlList();
    QPointer<KVQNote> closing(note);
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Close"}, &why)) << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closing; }, 60000));

    ASSERT_TRUE(delegate()->applicationOpenFile(saved));
    ASSERT_EQ(openNotes().size(), 1);
    note = openNotes().first();
    window = windowOf(note);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    pane = universalPane(note);
    ASSERT_TRUE(pane);
    EXPECT_EQ(window->page()->playText()->iconDelegate(), static_cast<IconDelegate *>(pane));
    EXPECT_EQ(pane->browser()->positions().urlList(), urlList);
    ASSERT_EQ(pane->browser()->tabs().size(), 3);
    const QList<UniversalTab *> tabs = pane->universalTabs();
    EXPECT_TRUE(tabs.at(0)->isWebpage());
    ASSERT_TRUE(tabs.at(1)->spv());
    EXPECT_TRUE(QTest::qWaitFor([&] { return tabs.at(1)->spv()->pageCount() == 5; }, 60000))
        << "the PDF travelled inside the note";
    ASSERT_TRUE(tabs.at(2)->qpv());
    EXPECT_EQ(tabs.at(2)->qpv()->shown(), QLPreviewView::Shown::Image)
        << "the picture travelled inside the note";
    EXPECT_EQ(pane->currentTab(), tabs.at(2));

    // The words keep their stamps, and a click still finds the PDF's page.
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Selection Mode"}, &why)) << why.toStdString();
    acceptance::clickCharacter(window, int(note->plainText().indexOf(QStringLiteral("Xylem"))) + 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->currentTab() == tabs.at(1); }, 60000));
    EXPECT_DOUBLE_EQ(tabs.at(1)->spv()->currentTime(), 2.0);
    // The restored web tab has not been shown yet: a click on its word shows that tab with its
    // page at the place it was typed, and opens no second copy of it.
    acceptance::clickCharacter(window, int(note->plainText().indexOf(QStringLiteral("Chlorophyll"))) + 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return pane->currentTab() == tabs.at(0) && pane->currentURL() == server.url("/a") &&
                   !tabs.at(0)->isLoading() && std::abs(tabs.at(0)->getCurrentTimecode() - 0.4) < 0.01;
        },
        60000))
        << pane->browser()->tabs().size() << " tabs; the current one shows "
        << acceptance::str(pane->currentURL()) << " at " << pane->currentTab()->getCurrentTimecode();
    EXPECT_EQ(pane->browser()->tabs().size(), 3);
}

TEST_F(AppUniversalNoteTest, AnEpubDroppedOnThePaneConvertsAndShowsItsPagesInReadingOrder)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString book = files.filePath(QStringLiteral("Ecology.epub"));
    ASSERT_TRUE(epubtest::writeFile(book, epubtest::storedZip(epubtest::twoChapterBook())));

    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Universal Note"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    UniversalTabbedView *pane = universalPane(note);
    ASSERT_TRUE(pane);

    ASSERT_TRUE(dropFiles(pane, {book}));
    UniversalTab *tab = pane->currentUniversalTab();
    ASSERT_TRUE(tab);
    // The book converts while the user waits, then its pages show in the tab.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->spv() && tab->spv()->pageCount() >= 3; }, 120000))
        << "no pages; the tab says: " << tab->problem().toStdString();
    EXPECT_TRUE(tab->problem().isEmpty());
    EXPECT_TRUE(tab->url().startsWith(QStringLiteral("localfile://")));
    EXPECT_TRUE(tab->url().endsWith(QStringLiteral(".pdf")));
    const QString pdf = QDir(note->autoSavePath()).filePath(tab->url().mid(int(qstrlen("localfile://"))));
    ASSERT_TRUE(QFileInfo::exists(pdf)) << "the converted book lives in the note's working folder";
    QPdfDocument document;
    ASSERT_EQ(document.load(pdf), QPdfDocument::Error::None);
    EXPECT_TRUE(document.getAllText(0).text().contains(QStringLiteral("CHAPTERONE")));
    EXPECT_TRUE(document.getAllText(document.pageCount() - 1).text().contains(QStringLiteral("CHAPTERTWO")));

    // What is typed now carries the book's page.
    tab->spv()->setCurrentTime(1);
    acceptance::typeIntoNote(window, QStringLiteral("Biomes"));
    const int at = int(note->plainText().indexOf(QStringLiteral("Biomes")));
    ASSERT_GE(at, 0);
    const UniversalTimecode stamp = note->stamps().universalTCs.at(at + 2);
    EXPECT_EQ(stamp.urlIndex, pane->browser()->indexOfURL(tab->url()));
    EXPECT_DOUBLE_EQ(stamp.timecode, 1.0);
}

TEST_F(AppUniversalNoteTest, APdfTabLendsItsToolsToThePaneAndTheBugButtonMailsTheNotesReport)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString pdf = files.filePath(QStringLiteral("Anatomy.pdf"));
    ASSERT_TRUE(writeBook(pdf, 4));
    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Universal Note"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    UniversalTabbedView *pane = universalPane(note);
    ASSERT_TRUE(pane);

    // The blank tab points at the bug button in the bottom right: it is there, and it mails the
    // note's problem report with the pane's tabs.
    QToolButton *bug = pane->browser()->bugButton();
    ASSERT_TRUE(bug);
    EXPECT_TRUE(bug->isVisible());
    EXPECT_EQ(bug->geometry().right(), pane->width() - 1);
    EXPECT_EQ(bug->geometry().bottom(), pane->height() - 1);
    MailCatcher mail;
    acceptance::click(bug);
    ASSERT_TRUE(acceptance::waitFor([&] { return mail.opened.size() == 1; }));
    const QUrlQuery query(mail.opened.first());
    EXPECT_EQ(query.queryItemValue("subject"), "Mac-Error-Report");
    const QString body = query.queryItemValue("body", QUrl::FullyDecoded);
    EXPECT_TRUE(body.contains("------------Active Document Information------------"))
        << acceptance::str(body);
    EXPECT_TRUE(body.contains("------------UniversalView------------")) << acceptance::str(body);
    EXPECT_EQ(visibleLayoutButtons(window), 1);

    // A PDF tab: one pair of layout buttons (the pane's), the PDF's own tools in the pane's strip,
    // its search row at the top of the tab.
    ASSERT_TRUE(dropFiles(pane, {pdf}));
    UniversalTab *tab = pane->currentUniversalTab();
    ASSERT_TRUE(tab && tab->spv());
    SimplePDFView *book = tab->spv();
    ASSERT_TRUE(QTest::qWaitFor([&] { return book->pageCount() == 4; }, 60000))
        << book->problem().toStdString();
    EXPECT_TRUE(book->isResidentInTab());
    EXPECT_EQ(visibleLayoutButtons(window), 1) << "the tab shows layout buttons of its own";
    EXPECT_TRUE(pane->browser()->horizontalButton()->isVisible());
    QWidget *strip = book->background();
    EXPECT_EQ(pane->browser()->residentBackground(), strip);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->parentWidget(), pane->browser());
    EXPECT_LE(strip->geometry().right(), pane->browser()->horizontalButton()->x());
    EXPECT_EQ(book->search()->y(), 0);
    EXPECT_TRUE(book->search()->isVisible());
    // The lent tools work the book: its forward button turns the page.
    QList<QToolButton *> directions = book->directions()->findChildren<QToolButton *>();
    ASSERT_EQ(directions.size(), 2);
    acceptance::click(directions.at(1));
    EXPECT_DOUBLE_EQ(book->currentTime(), 1.0);
    // A change of the note's tool keeps the tab's layout buttons away.
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Drawing Mode"}, &why)) << why.toStdString();
    EXPECT_EQ(visibleLayoutButtons(window), 1);

    // Back on a web tab, the pane's own tools come back.
    pane->newTab();
    EXPECT_FALSE(strip->isVisible());
    EXPECT_EQ(pane->browser()->residentBackground(), nullptr);
    EXPECT_EQ(visibleLayoutButtons(window), 1);
}

TEST_F(AppUniversalNoteTest, APdfTabTurnsPagesByTheBookMenuAndAStampReopensItsSourceInATabOfItsKind)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setPage("/cells", LoopbackHttpServer::page("Cells", "<p>membrane</p>", 300));
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString pdf = files.filePath(QStringLiteral("Histology.pdf"));
    ASSERT_TRUE(writeBook(pdf, 5));
    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Universal Note"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    UniversalTabbedView *pane = universalPane(note);
    ASSERT_TRUE(pane);

    QTest::mouseClick(pane->browser()->urlField(), Qt::LeftButton);
    QTest::keyClicks(pane->browser()->urlField(), server.url("/cells"));
    QTest::keyClick(pane->browser()->urlField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane->currentURL() == server.url("/cells") && !pane->currentTab()->isLoading(); },
        60000));
    UniversalTab *webTab = pane->currentUniversalTab();
    acceptance::typeIntoNote(window, QStringLiteral("Epithelium "));

    // The PDF fills its tab under its search row, with the note's tool mode.
    ASSERT_TRUE(dropFiles(pane, {pdf}));
    UniversalTab *pdfTab = pane->currentUniversalTab();
    ASSERT_TRUE(pdfTab && pdfTab->spv());
    SimplePDFView *book = pdfTab->spv();
    ASSERT_TRUE(QTest::qWaitFor([&] { return book->pageCount() == 5 && book->pdfview(); }, 60000))
        << book->problem().toStdString();
    EXPECT_EQ(book->geometry(), pdfTab->view()->rect());
    EXPECT_EQ(book->pdfview()->widget()->geometry(), QRect(0, PaneFrame::kSearchRowHeight, book->width(),
                                                           book->height() - PaneFrame::kSearchRowHeight));
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Drawing Mode"}, &why)) << why.toStdString();
    EXPECT_EQ(book->noteMode(), NoteMode::Drawing) << "the note's pen reaches the PDF tab";
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Text Mode"}, &why)) << why.toStdString();
    EXPECT_EQ(book->noteMode(), NoteMode::Text);

    // The Book menu turns the tab's pages, one at a time and never past either end.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(acceptance::chooseMenu(window, {"Book", "Next Page"}, &why)) << why.toStdString();
    EXPECT_DOUBLE_EQ(book->currentTime(), 4.0);
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Book", "Previous Page"}, &why)) << why.toStdString();
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Book", "Previous Page"}, &why)) << why.toStdString();
    EXPECT_DOUBLE_EQ(book->currentTime(), 2.0);

    // What is typed carries the tab's page, and its margin label names that page.
    acceptance::typeIntoNote(window, QStringLiteral("Cartilage"));
    const QString text = note->plainText();
    const int epithelium = int(text.indexOf(QStringLiteral("Epithelium")));
    const int cartilage = int(text.indexOf(QStringLiteral("Cartilage")));
    ASSERT_TRUE(epithelium >= 0 && cartilage >= 0);
    const UniversalTimecode onPage = note->stamps().universalTCs.at(cartilage + 2);
    const QString pdfAddress = pdfTab->url();
    ASSERT_TRUE(pdfAddress.startsWith(QStringLiteral("localfile://")));
    EXPECT_EQ(onPage.urlIndex, pane->browser()->indexOfURL(pdfAddress));
    EXPECT_DOUBLE_EQ(onPage.timecode, 2.0);
    const WebMarginLabel label = UniversalMarginLabel::forRecord(onPage, pdfAddress);
    EXPECT_TRUE(label.first == QStringLiteral("Pg 3") || label.second == QStringLiteral("Pg 3"))
        << acceptance::str(label.first) << " / " << acceptance::str(label.second);

    // The PDF tab is closed; a click on its word opens the PDF again at that page in a tab of its
    // own, beside the web page, which stays as it was.
    clickCloseBox(pdfTab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->browser()->tabs().size() == 1; }, 60000));
    ASSERT_EQ(pane->currentTab(), webTab);
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Selection Mode"}, &why)) << why.toStdString();
    acceptance::clickCharacter(window, cartilage + 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane->browser()->tabs().size() == 2 && pane->currentTab() != webTab; }, 60000));
    UniversalTab *reopened = pane->currentUniversalTab();
    EXPECT_EQ(reopened->url(), pdfAddress);
    ASSERT_TRUE(reopened->spv());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopened->spv()->pageCount() == 5; }, 60000));
    EXPECT_DOUBLE_EQ(reopened->spv()->currentTime(), 2.0);
    EXPECT_TRUE(reopened->spv()->isResidentInTab());
    EXPECT_EQ(webTab->url(), server.url("/cells"));

    // With the web page's tab closed, its word opens the page in a new tab and leaves the PDF be.
    clickCloseBox(webTab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->browser()->tabs().size() == 1; }, 60000));
    ASSERT_EQ(pane->currentTab(), reopened);
    acceptance::clickCharacter(window, epithelium + 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return pane->browser()->tabs().size() == 2 && pane->currentTab() != reopened &&
                   pane->currentURL() == server.url("/cells");
        },
        60000))
        << pane->browser()->tabs().size() << " tabs; the current one shows "
        << acceptance::str(pane->currentURL());
    EXPECT_EQ(reopened->url(), pdfAddress);
    EXPECT_DOUBLE_EQ(reopened->spv()->currentTime(), 2.0);
}

#include "AppUniversalNoteTest.moc"
