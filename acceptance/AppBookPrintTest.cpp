// Printing a book in the running application: Book > Print Book… proposes the book's own name,
// prints in the background with a progress window that leaves the keys to the note, and writes the
// book's own pages (text searchable) with the highlights and ink laid over them as drawing; Cancel
// leaves no file; a book whose file turns hostile is reported and holds nothing up. A paper-book
// note prints its page labels and the book's title.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "BookTestFiles.h"
#include "ModalWatcher.h"
#include "NotePanes.h"

#include "ClassProj.h"
#include "ClassTableView.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "FakePDFView.h"
#include "HighlightRecord.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "PDFPrinter.h"
#include "SimplePDFView.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPrintDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace AppTest;
using namespace acceptance;

namespace {

using AppBookPrintTest = AppFixture;

SimplePDFView *bookPane(KVQNote *note)
{
    return note ? dynamic_cast<SimplePDFView *>(note->panes().spv) : nullptr;
}

// The subject pane's New Note, then "Import PDF or eBook" with the book (the watcher answers the
// open panel): the note, its book shown.
KVQNote *importBook(ModalWatcher &watcher, const QString &pdf)
{
    ClassTableView *table = subjectList().classTable();
    if (table->rowCount() < 1) {
        ADD_FAILURE() << "no subject";
        return nullptr;
    }
    QTableWidgetItem *row = table->item(0, 0);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(row).center());
    if (!QTest::qWaitFor([] { return subjectList().proj() && subjectList().popover()->isVisible(); }, 5000)) {
        ADD_FAILURE() << "no subject pane";
        return nullptr;
    }
    QPushButton *newNote = subjectList().proj()->newDocument();
    QTest::mouseClick(newNote, Qt::LeftButton, {}, newNote->rect().center());
    if (!QTest::qWaitForWindowExposed(controller()->documentSelector()->window())) {
        ADD_FAILURE() << "no new-note picker";
        return nullptr;
    }
    watcher.expect(QStringLiteral("the book"), ModalWatcher::fileDialog(), ModalWatcher::chooseFile(pdf));
    for (DocumentButton *button : controller()->documentSelector()->buttons())
        if (button->title() == QStringLiteral("Import PDF or eBook"))
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    if (!QTest::qWaitFor([] { return openNotes().size() == 1; }, 10000)) {
        ADD_FAILURE() << "the book note did not open";
        return nullptr;
    }
    KVQNote *note = openNotes().first();
    SimplePDFView *pane = bookPane(note);
    if (!windowOf(note) || !QTest::qWaitForWindowExposed(windowOf(note)) || !pane ||
        !QTest::qWaitFor([&] { return pane->pdfview() && !pane->isOpening(); }, 15000)) {
        ADD_FAILURE() << "the book is not shown";
        return nullptr;
    }
    return note;
}

// Answers the print panel with its PDF printer and `path`, keeping the file name it proposed.
ModalWatcher::Answer printToPdfNoting(const QString &path, QString *proposed)
{
    return [path, proposed](QWidget *window) {
        auto *dialog = qobject_cast<QPrintDialog *>(window);
        if (!dialog)
            return;
        if (auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers")))
            for (int i = 0; i < printers->count(); ++i)
                if (printers->itemText(i).contains(QLatin1String("PDF"))) {
                    printers->setCurrentIndex(i);
                    break;
                }
        if (auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename"))) {
            *proposed = file->text();
            file->setText(path);
        }
        dialog->accept();
    };
}

QStringList leftovers(const QString &folder, const QString &name)
{
    return QDir(folder).entryList({name, QStringLiteral(".") + name + QStringLiteral(".*")},
                                  QDir::Files | QDir::Hidden);
}

} // namespace

TEST_F(AppBookPrintTest, PrintBookWritesTheBooksOwnPagesWithMarksInTheBackgroundAndCancelLeavesNoFile)
{
    ModalWatcher watcher;
    QString why;
    constexpr int Pages = 17;
    const QString pdf = QDir(privateRoot()).filePath(QStringLiteral("Field Guide.pdf"));
    ASSERT_TRUE(writeBook(pdf, Pages));
    KVQNote *note = importBook(watcher, pdf);
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    SimplePDFView *pane = bookPane(note);
    PDFPaneView *view = pane->pdfview();

    // "alpha" highlighted red on the first page; a stroke of ink across the second.
    const int alpha = int(bookPageText(0).indexOf(QStringLiteral("alpha")));
    pane->setHighlights({HighlightRecord{0, alpha, 5, 2}.representation()});
    pane->setCurrentTime(1);
    pane->setNoteMode(NoteMode::Drawing);
    Drawing *ink = view->drawingForPage(1);
    ASSERT_TRUE(ink && ink->isVisible());
    const QRectF onScreen = view->pageRect(1);
    const int middle = int(onScreen.height() / 2);
    QTest::mousePress(ink, Qt::LeftButton, {}, QPoint(20, middle));
    for (int x = 40; x <= int(onScreen.width()) - 20; x += 20)
        QTest::mouseMove(ink, QPoint(x, middle));
    QTest::mouseRelease(ink, Qt::LeftButton, {}, QPoint(int(onScreen.width()) - 20, middle));
    ASSERT_EQ(int(ink->model().strokes().size()), 1);

    // The print panel proposes the book's own name, not its copy's.
    const QString printed = QDir(privateRoot()).filePath(QStringLiteral("printed-book.pdf"));
    QString proposed;
    watcher.expect(QStringLiteral("print panel"), ModalWatcher::printDialog(),
                   printToPdfNoting(printed, &proposed));
    ASSERT_TRUE(chooseMenu(window, {"Book", "Print Book…"}, &why)) << str(why);
    EXPECT_TRUE(QFileInfo(proposed).fileName() == QStringLiteral("Field Guide.pdf")) << str(proposed);

    // Printing goes on in the background: its progress shows without being modal, and the note
    // takes typing meanwhile.
    ASSERT_TRUE(pane->printJob());
    EXPECT_TRUE(pane->printJob()->isRunning());
    ASSERT_TRUE(pane->printProgress());
    EXPECT_TRUE(pane->printProgress()->isVisible());
    EXPECT_FALSE(pane->printProgress()->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    typeIntoNote(window, QStringLiteral("Typed while printing"));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Typed while printing")));
    ASSERT_TRUE(waitFor([&] { return !pane->printJob()->isRunning(); }, 60000));
    EXPECT_EQ(pane->printJob()->errorText(), QString());
    EXPECT_FALSE(pane->printProgress()->isVisible());

    // The book's own pages: every one, its text searchable, its size kept.
    QPdfDocument back;
    ASSERT_EQ(back.load(printed), QPdfDocument::Error::None);
    ASSERT_EQ(back.pageCount(), Pages);
    EXPECT_EQ(back.pagePointSize(0).toSize(), QSize(612, 792));
    for (int page : {0, 8, Pages - 1})
        EXPECT_TRUE(back.getAllText(page).text().contains(bookPageText(page))) << page;
    // Marks as drawing, not pictures of pages: no image in the file, which stays small.
    QFile file(printed);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("/Subtype /Image")) << "a page was printed as a picture";
    EXPECT_LT(bytes.size(), 200 * 1024);
    // The highlight is red over "alpha"; the ink crosses the second page.
    const QRectF word = back.getSelectionAtIndex(0, alpha, 5).boundingRectangle();
    const QImage first = back.render(0, QSize(612, 792));
    bool red = false;
    for (int x = int(word.left()); x < int(word.right()) && !red; ++x)
        for (int y = int(word.top()); y < int(word.bottom()) && !red; ++y) {
            const QColor c = first.pixelColor(x, y);
            red = c.red() > 200 && c.green() < 160 && c.blue() < 160;
        }
    EXPECT_TRUE(red) << "no highlight over the word";
    const QImage second = back.render(1, QSize(612, 792));
    int dark = 0;
    for (int x = 100; x < 500; ++x)
        for (int y = 380; y < 412; ++y)
            dark += second.pixelColor(x, y).lightness() < 100 ? 1 : 0;
    EXPECT_GT(dark, 100) << "no ink across the second page";

    // Cancel in the progress window: the run stops and leaves no file, finished or not.
    const QString cancelled = QDir(privateRoot()).filePath(QStringLiteral("cancelled.pdf"));
    watcher.expect(QStringLiteral("print panel again"), ModalWatcher::printDialog(),
                   ModalWatcher::printToPdf(cancelled));
    ASSERT_TRUE(chooseMenu(window, {"Book", "Print Book…"}, &why)) << str(why);
    ASSERT_TRUE(pane->printJob()->isRunning());
    QPushButton *cancel = pane->printProgress()->findChild<QPushButton *>();
    ASSERT_TRUE(cancel);
    click(cancel);
    EXPECT_FALSE(pane->printJob()->isRunning());
    EXPECT_FALSE(pane->printProgress()->isVisible());
    // Nothing more may happen: a while for a helper that was not stopped to write.
    QTest::qWait(1500);
    EXPECT_EQ(leftovers(privateRoot(), QStringLiteral("cancelled.pdf")), QStringList());
    EXPECT_EQ(watcher.alerts, QStringList());
    EXPECT_EQ(watcher.unexpected, QStringList());
}

TEST_F(AppBookPrintTest, ABookWhoseFileTurnedHostileIsReportedWithoutHoldingTheNote)
{
    ModalWatcher watcher;
    QString why;
    const QString pdf = QDir(privateRoot()).filePath(QStringLiteral("Reader.pdf"));
    ASSERT_TRUE(writeBook(pdf, 3));
    KVQNote *note = importBook(watcher, pdf);
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    SimplePDFView *pane = bookPane(note);

    // The book's file in the note is replaced, after it was shown, by one whose page tree is a
    // cycle; printing reads the file again.
    ASSERT_TRUE(writeCyclicPageTreeBook(pane->filePath()));
    const QString printed = QDir(privateRoot()).filePath(QStringLiteral("loop-printed.pdf"));
    watcher.expect(QStringLiteral("print panel"), ModalWatcher::printDialog(),
                   ModalWatcher::printToPdf(printed));
    watcher.expect(QStringLiteral("failure"),
                   ModalWatcher::alertContaining(QStringLiteral("could not be printed")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));
    ASSERT_TRUE(chooseMenu(window, {"Book", "Print Book…"}, &why)) << str(why);
    typeIntoNote(window, QStringLiteral("Still taking notes"));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Still taking notes")));
    ASSERT_TRUE(waitFor([&] { return !pane->printJob()->isRunning(); }, 60000));
    EXPECT_TRUE(pane->printJob()->errorText().contains(QStringLiteral("could not be read for printing")))
        << str(pane->printJob()->errorText());
    ASSERT_TRUE(waitFor([&] { return !watcher.alerts.isEmpty(); }));
    EXPECT_TRUE(watcher.alerts.first().contains(QStringLiteral("could not be read for printing")))
        << str(watcher.alerts.first());
    EXPECT_EQ(leftovers(privateRoot(), QStringLiteral("loop-printed.pdf")), QStringList());
    EXPECT_EQ(watcher.unexpected, QStringList());
}

TEST_F(AppBookPrintTest, APaperBookNotePrintsPageLabelsAndTheBooksTitle)
{
    ModalWatcher watcher;
    QString why;
    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Note for Offline Reading"));
    ASSERT_NE(note, nullptr);
    KVQNoteWindow *window = windowOf(note);
    auto *counter = window->findChild<FakePDFView *>();
    ASSERT_NE(counter, nullptr);
    click(counter->source());
    typeText(counter->source(), QStringLiteral("Microbiology"));
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(chooseMenu(window, {"Book", "Next Page"}, &why)) << str(why);
    ASSERT_EQ(counter->currentPage()->text(), QStringLiteral("12"));
    typeIntoNote(window, QStringLiteral("Cells divide by mitosis."));

    const QString printed = QDir(privateRoot()).filePath(QStringLiteral("paper-book.pdf"));
    watcher.expect(QStringLiteral("print panel"), ModalWatcher::printDialog(),
                   ModalWatcher::printToPdf(printed));
    ASSERT_TRUE(chooseMenu(window, {"File", "Print…"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(printed).size() > 0; }, 60000))
        << "nothing printed; unexpected: " << str(watcher.unexpected.join('\n'));
    QPdfDocument back;
    ASSERT_EQ(back.load(printed), QPdfDocument::Error::None);
    ASSERT_GE(back.pageCount(), 1);
    const QString text = back.getAllText(0).text();
    EXPECT_TRUE(text.contains(QStringLiteral("Microbiology"))) << str(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Pg 12"))) << str(text);
    EXPECT_FALSE(text.contains(QStringLiteral("00:11"))) << str(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Cells divide by mitosis."))) << str(text);
    EXPECT_EQ(watcher.unexpected, QStringList());
}

// A book whose name its copy in the note shortened: Print Book proposes the book's whole name.
TEST_F(AppBookPrintTest, PrintBookProposesTheWholeNameOfABookWithALongName)
{
    ModalWatcher watcher;
    QString why;
    const QString pdf = QDir(privateRoot()).filePath(QStringLiteral("history-of-print.pdf"));
    ASSERT_TRUE(writeBook(pdf, 2));
    KVQNote *note = importBook(watcher, pdf);
    ASSERT_TRUE(note);
    QString proposed;
    watcher.expect(QStringLiteral("print panel"), ModalWatcher::printDialog(), [&](QWidget *window) {
        if (auto *printers = window->findChild<QComboBox *>(QStringLiteral("printers")))
            for (int i = 0; i < printers->count(); ++i)
                if (printers->itemText(i).contains(QLatin1String("PDF")))
                    printers->setCurrentIndex(i);
        if (auto *file = window->findChild<QLineEdit *>(QStringLiteral("filename")))
            proposed = file->text();
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
    });
    ASSERT_TRUE(chooseMenu(windowOf(note), {"Book", "Print Book…"}, &why)) << str(why);
    EXPECT_EQ(QFileInfo(proposed).fileName(), QStringLiteral("history-of-print.pdf")) << str(proposed);
    EXPECT_EQ(watcher.unexpected, QStringList());
}
