// A book in the running application: a PDF imported from the subject pane opens beside a note,
// typing is stamped with the page being read, a click on a word turns the book back to that page,
// and highlights and ink on the pages are saved with the note and come back when it reopens.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "BookTestFiles.h"
#include "ModalWatcher.h"
#include "NotePanes.h"
#include "PropertyList.h"

#include "ClassProj.h"
#include "ClassTableView.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "KVQNoteWindowInterface.h"
#include "NoteArrangement.h"
#include "NotePage.h"
#include "NoteSplitView.h"
#include "NoteTopBar.h"
#include "PdfHelperProcess.h"
#include "PdfPageCache.h"
#include "RichTextView.h"
#include "SimplePDFView.h"
#include "SpellCheckedTextView.h"
#include "TarLibrary.h"
#include "UISegmentedControl.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfWriter>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSplitterHandle>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QToolButton>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

// A book the PDF engine spins on is given up once its helper has used its open limit of its own
// processor time, whatever the clock says: on a machine busy enough to give it an eighth of a
// processor, eight times that on the clock. The longest a test waits to see it given up.
constexpr int kSpinningBookGivenUpMs = PdfHelperProcess::kOpenLimitMs * 8 + 20000;

using namespace AppTest;

namespace {

using AppBookPaneTest = AppFixture;

SimplePDFView *bookPane(KVQNote *note)
{
    return note ? dynamic_cast<SimplePDFView *>(note->panes().spv) : nullptr;
}

// The test's own copy of the book a view shows (the application reads nothing of it in-process).
std::unique_ptr<QPdfDocument> copyOf(PDFPaneView *view)
{
    auto copy = std::make_unique<QPdfDocument>();
    copy->setPassword(view->password());
    copy->load(view->path());
    return copy;
}

// The viewport point just inside the left (or right) edge of character `index` of a page's text.
QPoint pointOnPage(PDFPaneView *view, int page, int index, bool rightEdge)
{
    const QRectF bounds = copyOf(view)->getSelectionAtIndex(page, index, 1).boundingRectangle();
    const QPointF inPage(rightEdge ? bounds.right() - bounds.width() * 0.3
                                   : bounds.left() + bounds.width() * 0.3,
                         bounds.center().y());
    return (view->pageRect(page).topLeft() + inPage * view->scaleFactor()).toPoint();
}

// How yellow the view shows a rectangle of a page (PDF points from its top-left): the mean over
// its pixels of red and green less blue; near 0 for white, grey and black text.
double yellowness(PDFPaneView *view, int page, const QRectF &rect)
{
    const QImage shot = view->widget()->viewport()->grab().toImage();
    const QRect area = QRectF(view->pageRect(page).topLeft() + rect.topLeft() * view->scaleFactor(),
                              rect.size() * view->scaleFactor())
                           .toAlignedRect()
                           .intersected(shot.rect());
    double sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x, ++n) {
            const QColor c = shot.pixelColor(x, y);
            sum += (c.red() + c.green()) / 2.0 - c.blue();
        }
    return n > 0 ? sum / n : 0;
}

// Saves the note with File > Save and closes it with File > Close; false (with a failure) when
// either did not happen.
bool saveAndClose(KVQNote *note)
{
    KVQNoteWindow *window = windowOf(note);
    const QString saved = note->fileURL().toLocalFile();
    QString why;
    if (!acceptance::chooseMenu(window, {"File", "Save"}, &why) ||
        !QTest::qWaitFor([&] { return QFileInfo::exists(saved) && !note->isDocumentEdited(); }, 10000)) {
        ADD_FAILURE() << "not saved " << why.toStdString();
        return false;
    }
    QPointer<KVQNote> closing(note);
    if (!acceptance::chooseMenu(window, {"File", "Close"}, &why) ||
        !QTest::qWaitFor([&] { return !closing; }, 5000)) {
        ADD_FAILURE() << "not closed " << why.toStdString();
        return false;
    }
    return true;
}

// The PDF helpers this process runs (its children of that program).
int pdfHelpersRunning()
{
    int running = 0;
    const QByteArray parent = QByteArray::number(qint64(::getpid()));
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        // The name is cut at 15 characters; after it: state, then the parent's id.
        running += close > 0 && line.mid(line.indexOf('(') + 1).startsWith("tonequill-pdf-h") &&
                   line.mid(close + 2).split(' ').value(1) == parent;
    }
    return running;
}

// The subject pane's New Note, then "Import PDF or eBook" and the book in the open panel: the new
// note, its window exposed; null (with a failure) when it did not open. *subject: the subject.
// answerPanel false: a ModalWatcher of the test answers the open panel.
KVQNote *importFromSubjectPane(const QString &pdf, QString *subject, bool answerPanel = true)
{
    ClassTableView *table = subjectList().classTable();
    if (table->rowCount() < 1) {
        ADD_FAILURE() << "no subject";
        return nullptr;
    }
    QTableWidgetItem *row = table->item(0, 0);
    *subject = row->data(Qt::UserRole).toString();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(row).center());
    if (!QTest::qWaitFor([] { return subjectList().proj() && subjectList().popover()->isVisible(); }, 5000)) {
        ADD_FAILURE() << "no subject pane";
        return nullptr;
    }
    QPushButton *newNote = subjectList().proj()->newDocument();
    QTest::mouseClick(newNote, Qt::LeftButton, {}, newNote->rect().center());
    QWidget *picker = controller()->documentSelector()->window();
    if (!QTest::qWaitForWindowExposed(picker)) {
        ADD_FAILURE() << "no new-note picker";
        return nullptr;
    }
    if (answerPanel)
        whenModal([pdf](QWidget *panel) { chooseFiles(panel, {pdf}); }, "QFileDialog");
    for (DocumentButton *button : controller()->documentSelector()->buttons())
        if (button->title() == QStringLiteral("Import PDF or eBook"))
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    if (!QTest::qWaitFor([] { return openNotes().size() == 1; }, 10000)) {
        ADD_FAILURE() << "the book note did not open";
        return nullptr;
    }
    KVQNote *note = openNotes().first();
    KVQNoteWindow *window = windowOf(note);
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        ADD_FAILURE() << "the book note has no window";
        return nullptr;
    }
    return note;
}

} // namespace

TEST_F(AppBookPaneTest, ABookImportedFromTheSubjectPaneStampsPagesAndKeepsHighlightsAndInk)
{
    const QString pdf = QDir(privateRoot()).filePath(QStringLiteral("Reader.pdf"));
    ASSERT_TRUE(writeBook(pdf, 30));

    QString subject;
    KVQNote *note = importFromSubjectPane(pdf, &subject);
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    SimplePDFView *pane = bookPane(note);
    ASSERT_TRUE(pane) << "the book note has no pane";
    EXPECT_TRUE(window->isAncestorOf(pane));
    EXPECT_TRUE(pane->isVisible());
    EXPECT_TRUE(pane->problem().isEmpty()) << pane->problem().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->pageTotal()->text() == QStringLiteral("/ 30"); }, 60000));

    // Type while paging: the page field and the forward button turn the book.
    QLineEdit *field = pane->currentPageField();
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("5"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(pane->currentTime(), 4);
    acceptance::typeIntoNote(window, QStringLiteral("Chlorophyll "));
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("19"));
    QTest::keyClick(field, Qt::Key_Return);
    QList<QToolButton *> directions = pane->directions()->findChildren<QToolButton *>();
    ASSERT_EQ(directions.size(), 2);
    directions.at(1)->click();
    EXPECT_EQ(pane->currentTime(), 19);
    acceptance::typeIntoNote(window, QStringLiteral("Mitochondria"));
    const int chlorophyll = note->plainText().indexOf(QStringLiteral("Chlorophyll"));
    const int mitochondria = note->plainText().indexOf(QStringLiteral("Mitochondria"));
    ASSERT_GE(chlorophyll, 0);
    ASSERT_GE(mitochondria, 0);
    EXPECT_EQ(note->stamps().charTimecodes.at(chlorophyll + 2), 4);
    EXPECT_EQ(note->stamps().charTimecodes.at(mitochondria + 2), 19);

    // Selection mode: a click on the first word turns the book back to the page it was typed on.
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Selection Mode"}, &why)) << why.toStdString();
    SpellCheckedTextView *shown = window->page()->text();
    QTextCursor at(shown->document());
    at.setPosition(chlorophyll + 3);
    acceptance::clickInWindow(window, shown->viewport()->mapToGlobal(shown->cursorRect(at).center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->currentTime() == 4; }, 60000))
        << "the book shows page index " << pane->currentTime();

    // Highlight "alpha" on that page with the highlighter, by dragging over it.
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Text Mode"}, &why)) << why.toStdString();
    QList<QToolButton *> tools = pane->highlightModes()->findChildren<QToolButton *>();
    ASSERT_EQ(tools.size(), 3);
    tools.at(1)->click();
    PDFPaneView *view = pane->pdfview();
    QWidget *pages = view->widget()->viewport();
    const int alpha = bookPageText(4).indexOf(QStringLiteral("alpha"));
    acceptance::drag(pages, pointOnPage(view, 4, alpha, false), pointOnPage(view, 4, alpha + 4, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->highlights().size() == 1; }, 60000))
        << "the drag highlighted nothing";
    EXPECT_EQ(pane->highlights().first().toMap().value("page").toInt(), 4);

    // Ink on the page: the drawing mode hands the pen to the page's overlay.
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Drawing Mode"}, &why)) << why.toStdString();
    Drawing *ink = view->drawingForPage(4);
    ASSERT_TRUE(ink && ink->isVisible());
    EXPECT_FALSE(ink->drawThrough());
    acceptance::drag(ink, QPoint(60, 200), QPoint(220, 260));
    ASSERT_EQ(int(ink->model().strokes().size()), 1) << "the stroke was not kept";

    // Dragging the divider to the right edge collapses the page: its tool modes move into the
    // book's strip, and the next drag that leaves the page room brings them back.
    ASSERT_EQ(window->paneArrangement(), KVQNoteWindowInterface::SideBySide);
    NoteSplitView *split = window->arrangement()->splitview();
    UISegmentedControl *modes = window->topBar()->playModes();
    QSplitterHandle *handle = split->handle(1);
    acceptance::drag(handle, handle->rect().center(),
                     handle->rect().center() + QPoint(split->width() - handle->x(), 0));
    EXPECT_EQ(pane->guestTools(), modes)
        << "the page is not collapsed: divider at " << split->sizes().value(0);
    EXPECT_TRUE(pane->isAncestorOf(modes));
    EXPECT_TRUE(modes->isVisible());
    handle = split->handle(1);
    acceptance::drag(handle, handle->rect().center(),
                     handle->rect().center() - QPoint(split->width() / 2, 0));
    EXPECT_EQ(pane->guestTools(), nullptr);
    EXPECT_TRUE(window->tmpv()->isAncestorOf(modes));
    EXPECT_TRUE(modes->isVisible());

    // Save, close, reopen: the book, its highlight and its ink come back.
    // The book was imported for the subject, so the note was saved into it at once, named after
    // the book ("Reader", or "Reader 2" and so on when the subject already has one).
    const QString saved = note->fileURL().toLocalFile();
    EXPECT_EQ(QFileInfo(saved).absolutePath(), subject);
    EXPECT_TRUE(QFileInfo(saved).fileName().startsWith(QStringLiteral("Reader"))) << saved.toStdString();
    EXPECT_EQ(QFileInfo(saved).suffix(), QStringLiteral("folianne"));
    acceptance::ModalWatcher watcher;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Save"}, &why)) << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(saved) && !note->isDocumentEdited(); }, 60000))
        << "not saved; unexpected: " << watcher.unexpected.join('\n').toStdString()
        << "; the subject holds: " << QDir(subject).entryList(QDir::Files).join(' ').toStdString();
    QPointer<KVQNote> closing(note);
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Close"}, &why)) << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closing; }, 60000));
    // The closed book's helpers end: only the spare kept for the next book is left.
    EXPECT_TRUE(QTest::qWaitFor([] { return pdfHelpersRunning() <= 1; }, 60000))
        << pdfHelpersRunning() << " PDF helpers still run";
    // The ink's record stands at its page's index; the pages before it have empty records, the
    // pages after it none.
    const std::optional<QVariantMap> keys = TarLibrary::extractXMLFileFromTARNamed(saved);
    ASSERT_TRUE(keys);
    const QVariantList inkRecords = keys->value(QStringLiteral("BookDrawings")).toList();
    ASSERT_EQ(inkRecords.size(), 5);
    for (int page = 0; page < 4; ++page)
        EXPECT_TRUE(inkRecords.at(page).toMap().isEmpty()) << page;
    EXPECT_EQ(inkRecords.at(4).toMap().value(QStringLiteral("strokeGroups")).toList().size(), 1);

    ASSERT_TRUE(delegate()->applicationOpenFile(saved));
    ASSERT_EQ(openNotes().size(), 1);
    note = openNotes().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windowOf(note)));
    pane = bookPane(note);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->isOpening(); }, 60000));
    EXPECT_TRUE(pane->problem().isEmpty()) << pane->problem().toStdString();
    EXPECT_EQ(pane->duration(), 30);
    ASSERT_EQ(pane->highlights().size(), 1);
    EXPECT_EQ(pane->highlights().first().toMap().value("loc").toInt(), alpha);
    Drawing *back = pane->pdfview()->drawingForPage(4);
    ASSERT_TRUE(back);
    EXPECT_EQ(int(back->model().strokes().size()), 1) << "the page's ink did not come back";
    EXPECT_EQ(note->stamps().charTimecodes.at(note->plainText().indexOf(QStringLiteral("Mitochondria"))), 19);
    // The margin names the page the paragraph was begun on, in the reopened note too.
    RichTextView *margin = windowOf(note)->page()->playText();
    QStringList labels;
    for (const MarginLabel &label : margin->marginLabelsInRect(QRectF(margin->rect())))
        labels << label.text;
    EXPECT_TRUE(labels.contains(QStringLiteral("Pg 5"))) << labels.join(QLatin1Char('|')).toStdString();
}

TEST_F(AppBookPaneTest, AProtectedBookOpensWithItsPasswordAndALostBookIsReportedInThePane)
{
    const QString pdf = QDir(privateRoot()).filePath(QStringLiteral("Locked.pdf"));
    ASSERT_TRUE(writeProtectedBook(pdf, QStringLiteral("s3cret"), bookPageText(0)));
    acceptance::ModalWatcher watcher;
    const auto asked = acceptance::ModalWatcher::titled(QStringLiteral("Protected Book"));
    watcher.expect(QStringLiteral("the book"), acceptance::ModalWatcher::fileDialog(),
                   acceptance::ModalWatcher::chooseFile(pdf));
    watcher.expect(QStringLiteral("a wrong password"), asked,
                   acceptance::ModalWatcher::typeAndPress(QStringLiteral("guess"), QStringLiteral("Open")));

    // The pane asks as soon as the note is on screen; a wrong password is said in the pane.
    QString subject;
    KVQNote *note = importFromSubjectPane(pdf, &subject, false);
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    SimplePDFView *pane = bookPane(note);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pane->problem().contains(QStringLiteral("not correct")); }, 60000))
        << pane->problem().toStdString() << watcher.unexpected.join('\n').toStdString();
    ASSERT_TRUE(pane->passwordButton()->isVisible());

    // The pane's button asks again; the right password shows the book.
    watcher.expect(QStringLiteral("the password"), asked,
                   acceptance::ModalWatcher::typeAndPress(QStringLiteral("s3cret"), QStringLiteral("Open")));
    acceptance::click(pane->passwordButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->problem().isEmpty(); }, 60000))
        << pane->problem().toStdString();
    EXPECT_EQ(pane->duration(), 1);
    EXPECT_FALSE(pane->passwordButton()->isVisible());
    acceptance::typeIntoNote(window, QStringLiteral("Sealed words"));

    // Saved into the subject, where the import put it under the book's name, and closed.
    const QString saved = note->fileURL().toLocalFile();
    EXPECT_EQ(QFileInfo(saved).absolutePath(), subject);
    EXPECT_TRUE(QFileInfo(saved).fileName().startsWith(QStringLiteral("Locked"))) << saved.toStdString();
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Save"}, &why)) << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(saved) && !note->isDocumentEdited(); }, 60000))
        << watcher.unexpected.join('\n').toStdString();
    QPointer<KVQNote> closing(note);
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Close"}, &why)) << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closing; }, 60000));
    EXPECT_TRUE(watcher.pending().isEmpty()) << watcher.pending().join('\n').toStdString();

    // The same note without its book (as another program might leave it): the pane says the book
    // is missing, and the note keeps its text and stamps, and its keys when it is saved again.
    QTemporaryDir unpacked;
    ASSERT_TRUE(TarLibrary::untarFileTo(saved, unpacked.path()));
    for (const QString &name : QDir(unpacked.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files))
        ASSERT_TRUE(QFile::remove(QDir(unpacked.path()).filePath(name)));
    const QString lost = QDir(subject).filePath(QStringLiteral("Lost.folianne"));
    ASSERT_TRUE(TarLibrary::tarFolderTo(unpacked.path(), lost));
    ASSERT_TRUE(delegate()->applicationOpenFile(lost));
    ASSERT_EQ(openNotes().size(), 1);
    note = openNotes().first();
    window = windowOf(note);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    pane = bookPane(note);
    ASSERT_TRUE(pane) << "a lost book still has its pane";
    EXPECT_TRUE(pane->isVisible());
    EXPECT_TRUE(pane->problem().contains(QStringLiteral("missing"))) << pane->problem().toStdString();
    const int sealed = note->plainText().indexOf(QStringLiteral("Sealed words"));
    ASSERT_GE(sealed, 0) << "the text was lost";
    EXPECT_EQ(note->stamps().charTimecodes.at(sealed), 0);
    acceptance::typeIntoNote(window, QStringLiteral(" more"));
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Save"}, &why)) << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !note->isDocumentEdited(); }, 60000));
    const std::optional<QVariantMap> keys = TarLibrary::extractXMLFileFromTARNamed(lost);
    ASSERT_TRUE(keys);
    EXPECT_TRUE(keys->value(QStringLiteral("PDFBookFile")).toString().endsWith(QStringLiteral(".pdf")));
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << watcher.unexpected.join('\n').toStdString();
}

TEST_F(AppBookPaneTest, ABookThatMakesThePdfEngineSpinIsReportedWhileTheNoteTakesTypingAndSaves)
{
    // A page tree whose kids lead back to itself: the PDF engine never finishes counting its pages.
    const QString pdf = QDir(privateRoot()).filePath(QStringLiteral("Loop.pdf"));
    ASSERT_TRUE(writeCyclicPageTreeBook(pdf));

    QString subject;
    KVQNote *note = importFromSubjectPane(pdf, &subject);
    ASSERT_TRUE(note) << "the application is held by the book";
    KVQNoteWindow *window = windowOf(note);
    SimplePDFView *pane = bookPane(note);
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->isVisible());

    // While the book is being opened, the note's page takes typing.
    acceptance::typeIntoNote(window, QStringLiteral("Notes while the book loads"));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Notes while the book loads")));

    // The book does not answer in time: the pane says so, and the note goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->problem().isEmpty(); }, kSpinningBookGivenUpMs));
    EXPECT_EQ(pane->problem(), QStringLiteral("This book could not be opened."));
    EXPECT_FALSE(pane->pdfview());
    acceptance::typeIntoNote(window, QStringLiteral(" and after"));

    // The note saves its text, and it comes back when the note is opened again.
    const QString saved = note->fileURL().toLocalFile();
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Save"}, &why)) << why.toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFileInfo::exists(saved) && !note->isDocumentEdited(); }, 60000));
    QPointer<KVQNote> closing(note);
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Close"}, &why)) << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closing; }, 60000));
    ASSERT_TRUE(delegate()->applicationOpenFile(saved));
    ASSERT_EQ(openNotes().size(), 1);
    EXPECT_TRUE(
        openNotes().first()->plainText().contains(QStringLiteral("Notes while the book loads and after")))
        << openNotes().first()->plainText().toStdString();
}

TEST_F(AppBookPaneTest, APageWhoseRendererIsKilledIsTriedAgainThenSaysWhyInItsPlaceAndComingBackTriesAgain)
{
    // The first page keeps the PDF engine busy until its helper is killed there, as the system's
    // out-of-memory killer ends a helper that takes too much; the other pages are plain.
    const QString pdf = QDir(privateRoot()).filePath(QStringLiteral("Heavy.pdf"));
    ASSERT_TRUE(writeBookWithSpinningPages(pdf, 8, {0}));
    QString subject;
    KVQNote *note = importFromSubjectPane(pdf, &subject);
    ASSERT_TRUE(note);
    SimplePDFView *pane = bookPane(note);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->pdfview() != nullptr; }, 60000));
    PDFPaneView *view = pane->pdfview();
    const PdfPageCache *cache = view->findChild<PdfPageCache *>();
    ASSERT_TRUE(cache);
    QSet<qint64> killed;
    const auto killHelperOf = [&](int page) {
        qint64 pid = 0;
        if (!QTest::qWaitFor(
                [&] { return (pid = cache->processRendering(page)) > 0 && !killed.contains(pid); }, 15000))
            return false;
        killed.insert(pid);
        return ::kill(pid_t(pid), SIGKILL) == 0;
    };

    // Killed, tried again in a fresh helper, killed again: the page's place says why.
    ASSERT_TRUE(killHelperOf(0));
    ASSERT_TRUE(killHelperOf(0)) << "the page was not tried again";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->pageProblem(0).isEmpty(); }, 60000));
    EXPECT_TRUE(view->pageProblem(0).contains(QStringLiteral("more memory")))
        << view->pageProblem(0).toStdString();
    EXPECT_TRUE(pane->problem().isEmpty()) << "the rest of the book is shown";
    QWidget *pages = view->widget()->viewport();
    const auto darkPixelsOn = [&](int page) {
        const QImage shot = pages->grab().toImage();
        const QRect area = view->pageRect(page).toAlignedRect().intersected(shot.rect());
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                dark += qGray(shot.pixel(x, y)) < 160 ? 1 : 0;
        return dark;
    };
    EXPECT_GT(darkPixelsOn(0), 50) << "the message is not drawn on the page";

    // A later page renders as ever.
    QLineEdit *field = pane->currentPageField();
    const auto turnTo = [&](int number) {
        QTest::mouseClick(field, Qt::LeftButton);
        field->selectAll();
        QTest::keyClicks(field, QString::number(number));
        QTest::keyClick(field, Qt::Key_Return);
    };
    turnTo(8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cache->anyImage(7).isNull(); }, 60000));
    EXPECT_TRUE(view->pageRect(0).isEmpty() || !view->pageRect(0).intersects(QRectF(pages->rect())));

    // Out of sight and back: the page is tried again.
    EXPECT_TRUE(view->pageProblem(0).isEmpty());
    turnTo(1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const qint64 pid = cache->processRendering(0);
            return pid > 0 && !killed.contains(pid);
        },
        60000))
        << "the page was not tried again";
}

TEST_F(AppBookPaneTest, StoredHighlightsShowOverTheirWordsAndABookThatSpinsLeavesTheNoteUsable)
{
    const QString pdf = QDir(privateRoot()).filePath(QStringLiteral("Marked.pdf"));
    ASSERT_TRUE(writeBook(pdf, 3));
    QPdfDocument book(nullptr); // where the words are, read apart from the application
    ASSERT_EQ(book.load(pdf), QPdfDocument::Error::None);
    const auto wordBox = [&](int page, const QString &word) {
        const int at = int(bookPageText(page).indexOf(word));
        return book.getSelectionAtIndex(page, at, int(word.size())).boundingRectangle();
    };
    QString subject;
    KVQNote *note = importFromSubjectPane(pdf, &subject);
    ASSERT_TRUE(note);
    SimplePDFView *pane = bookPane(note);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->pdfview() != nullptr; }, 60000));
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(windowOf(note), {"Note", "Text Mode"}, &why)) << why.toStdString();
    QList<QToolButton *> tools = pane->highlightModes()->findChildren<QToolButton *>();
    ASSERT_EQ(tools.size(), 3);
    tools.at(1)->click();

    // "alpha" on the first page highlighted with a drag, saved with the note.
    PDFPaneView *view = pane->pdfview();
    const int alpha = int(bookPageText(0).indexOf(QStringLiteral("alpha")));
    acceptance::drag(view->widget()->viewport(), pointOnPage(view, 0, alpha, false),
                     pointOnPage(view, 0, alpha + 4, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->highlights().size() == 1; }, 60000));
    const QVariantList stored = pane->highlights();
    const QString saved = note->fileURL().toLocalFile();
    ASSERT_TRUE(saveAndClose(note));

    // Opened again: the stored highlight is placed by the book's text helper, over its word.
    ASSERT_TRUE(delegate()->applicationOpenFile(saved));
    ASSERT_EQ(openNotes().size(), 1);
    note = openNotes().first();
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    pane = bookPane(note);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->pdfview() != nullptr; }, 60000));
    view = pane->pdfview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isReadingHighlights(); }, 60000));
    EXPECT_EQ(pane->highlights(), stored);
    EXPECT_TRUE(pane->highlightsProblem().isEmpty()) << pane->highlightsProblem().toStdString();
    constexpr double kYellow = 20;
    EXPECT_GT(yellowness(view, 0, wordBox(0, QStringLiteral("alpha"))), kYellow);
    EXPECT_LT(yellowness(view, 0, wordBox(0, QStringLiteral("gamma"))), kYellow / 4);
    EXPECT_LT(yellowness(view, 1, wordBox(1, QStringLiteral("alpha"))), kYellow / 4);

    // A new highlight over "gamma", undone and redone: it goes, and comes back to its word.
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Text Mode"}, &why)) << why.toStdString();
    pane->highlightModes()->findChildren<QToolButton *>().at(1)->click();
    const int gamma = int(bookPageText(0).indexOf(QStringLiteral("gamma")));
    acceptance::drag(view->widget()->viewport(), pointOnPage(view, 0, gamma, false),
                     pointOnPage(view, 0, gamma + 4, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->highlights().size() == 2; }, 60000));
    EXPECT_GT(yellowness(view, 0, wordBox(0, QStringLiteral("gamma"))), kYellow);
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Edit", "Undo"}, &why)) << why.toStdString();
    EXPECT_EQ(pane->highlights(), stored);
    EXPECT_LT(yellowness(view, 0, wordBox(0, QStringLiteral("gamma"))), kYellow / 4);
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Edit", "Redo"}, &why)) << why.toStdString();
    ASSERT_EQ(pane->highlights().size(), 2);
    EXPECT_GT(yellowness(view, 0, wordBox(0, QStringLiteral("gamma"))), kYellow);
    EXPECT_GT(yellowness(view, 0, wordBox(0, QStringLiteral("alpha"))), kYellow);
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Edit", "Undo"}, &why)) << why.toStdString();
    acceptance::typeIntoNote(window, QStringLiteral("Marked"));
    ASSERT_TRUE(saveAndClose(note));

    // The same note sent with its book swapped for one whose page tree is a cycle: it opens, takes
    // typing, says the book could not be opened, and keeps its highlights when saved.
    QTemporaryDir unpacked;
    ASSERT_TRUE(TarLibrary::untarFileTo(saved, unpacked.path()));
    const QStringList books = QDir(unpacked.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    ASSERT_EQ(books.size(), 1);
    ASSERT_TRUE(QFile::remove(QDir(unpacked.path()).filePath(books.first())));
    ASSERT_TRUE(writeCyclicPageTreeBook(QDir(unpacked.path()).filePath(books.first())));
    const QString hostile = QDir(subject).filePath(QStringLiteral("Sent.folianne"));
    ASSERT_TRUE(TarLibrary::tarFolderTo(unpacked.path(), hostile));
    ASSERT_TRUE(delegate()->applicationOpenFile(hostile)) << "the application is held by the book";
    ASSERT_EQ(openNotes().size(), 1);
    note = openNotes().first();
    window = windowOf(note);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    pane = bookPane(note);
    ASSERT_TRUE(pane);
    acceptance::typeIntoNote(window, QStringLiteral("Typed beside a spinning book"));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Typed beside a spinning book")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->problem().isEmpty(); }, kSpinningBookGivenUpMs));
    EXPECT_EQ(pane->problem(), QStringLiteral("This book could not be opened."));
    acceptance::typeIntoNote(window, QStringLiteral(" and after"));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Typed beside a spinning book and after")));
    EXPECT_EQ(pane->highlights(), stored);
    ASSERT_TRUE(saveAndClose(note));
    const std::optional<QVariantMap> keys = TarLibrary::extractXMLFileFromTARNamed(hostile);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->value(QStringLiteral("BookHighlights")).toList(), stored);
}

TEST_F(AppBookPaneTest, ABookNoteReopensOnThePageItWasSavedOn)
{
    const QString pdf = QDir(privateRoot()).filePath(QStringLiteral("Atlas.pdf"));
    ASSERT_TRUE(writeBook(pdf, 17));
    QString subject;
    KVQNote *note = importFromSubjectPane(pdf, &subject);
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    SimplePDFView *pane = bookPane(note);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->pageTotal()->text() == QStringLiteral("/ 17"); }, 60000));

    // The user turns to page 3 and writes there, saves and closes.
    QLineEdit *field = pane->currentPageField();
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("3"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(pane->currentTime(), 2);
    acceptance::typeIntoNote(window, QStringLiteral("Femur"));
    const QString saved = note->fileURL().toLocalFile();
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Save"}, &why)) << why.toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFileInfo::exists(saved) && !note->isDocumentEdited(); }, 60000));
    QPointer<KVQNote> closing(note);
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Close"}, &why)) << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closing; }, 60000));

    // Opened again: the counter and the page shown agree, page 3 at the top of the view.
    ASSERT_TRUE(delegate()->applicationOpenFile(saved));
    ASSERT_EQ(openNotes().size(), 1);
    note = openNotes().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windowOf(note)));
    pane = bookPane(note);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->isOpening() && pane->pdfview(); }, 60000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pane->currentPageField()->text() == QStringLiteral("3"); }, 60000));
    EXPECT_EQ(pane->pageTotal()->text(), QStringLiteral("/ 17"));
    PDFPaneView *view = pane->pdfview();
    QWidget *pages = view->widget()->viewport();
    int shown = -1;
    QPointF at;
    ASSERT_TRUE(view->pageAt(QPointF(pages->width() / 2.0, 30), &shown, &at));
    EXPECT_EQ(shown, 2) << "the view shows page index " << shown << ", " << at.y() << " points down";
    EXPECT_LT(view->pageRect(2).top(), 20);
    EXPECT_GE(view->pageRect(2).top(), 0);

    // The search field finds a page's words (the book's text is read by a helper process) and
    // brings the match into view.
    QLineEdit *search = pane->search();
    QTest::mouseClick(search, Qt::LeftButton);
    QTest::keyClicks(search, QStringLiteral("page 12 ALPHA"));
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSearching(); }, 60000));
    EXPECT_EQ(view->currentSelection().page, 11);
    EXPECT_EQ(view->currentSelection().text, QStringLiteral("Page 12 alpha"));
    EXPECT_TRUE(view->pageRect(11).intersects(QRectF(pages->rect()))) << "the match is not in view";
    EXPECT_TRUE(pane->searchProblem().isEmpty());
}

TEST_F(AppBookPaneTest, ADragOverSeveralPagesHighlightsEachPageAndUndoTakesThemBackLastFirst)
{
    // Short pages, so that several are in view at once.
    const QString pdf = QDir(privateRoot()).filePath(QStringLiteral("Cards.pdf"));
    ASSERT_TRUE(writeShortPageBook(pdf, 4));
    QString subject;
    KVQNote *note = importFromSubjectPane(pdf, &subject);
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    SimplePDFView *pane = bookPane(note);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->pdfview() != nullptr; }, 60000));
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Text Mode"}, &why)) << why.toStdString();
    QList<QToolButton *> tools = pane->highlightModes()->findChildren<QToolButton *>();
    ASSERT_EQ(tools.size(), 3);
    tools.at(1)->click();
    PDFPaneView *view = pane->pdfview();
    QWidget *pages = view->widget()->viewport();
    ASSERT_LT(view->pageRect(2).bottom(), pages->height()) << "three pages are in view";

    const std::unique_ptr<QPdfDocument> book = copyOf(view);
    const auto length = [&](int page) { return int(book->getAllText(page).text().size()); };
    const auto highlight = [&](const QVariant &record) {
        const QVariantMap m = record.toMap();
        return QStringLiteral("%1:%2+%3")
            .arg(m.value("page").toInt())
            .arg(m.value("loc").toInt())
            .arg(m.value("len").toInt());
    };
    const auto shown = [&] {
        QStringList all;
        for (const QVariant &r : pane->highlights())
            all << highlight(r);
        return all;
    };
    const int alpha = bookPageText(0).indexOf(QStringLiteral("alpha"));
    const int beta = bookPageText(0).indexOf(QStringLiteral("beta"));

    // From "alpha" on the first page to the end of "beta" on the third: three highlights.
    acceptance::drag(pages, pointOnPage(view, 0, alpha, false), pointOnPage(view, 2, beta + 3, true));
    // The book's text is read by a helper process: highlighted once it answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSelectingText(); }, 60000));
    EXPECT_EQ(shown(),
              (QStringList{QStringLiteral("0:%1+%2").arg(alpha).arg(length(0) - alpha),
                           QStringLiteral("1:0+%1").arg(length(1)), QStringLiteral("2:0+%1").arg(beta + 4)}));
    // Undo takes back the last page's first, one page a step.
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Edit", "Undo"}, &why)) << why.toStdString();
    EXPECT_EQ(pane->highlights().size(), 2);
    EXPECT_EQ(pane->highlights().last().toMap().value("page").toInt(), 1);
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Edit", "Undo"}, &why)) << why.toStdString();
    EXPECT_EQ(pane->highlights().size(), 1);
    EXPECT_EQ(pane->highlights().last().toMap().value("page").toInt(), 0);

    // A drag that ends in the blank below the fourth page's text highlights to its end.
    const QRectF last = view->pageRect(3);
    acceptance::drag(pages, pointOnPage(view, 3, alpha, false),
                     QPoint(int(last.center().x()), int(last.bottom() - 4)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSelectingText(); }, 60000));
    ASSERT_EQ(pane->highlights().size(), 2);
    EXPECT_EQ(highlight(pane->highlights().last()),
              QStringLiteral("3:%1+%2").arg(alpha).arg(length(3) - alpha));
}

TEST_F(AppBookPaneTest, TextCopiedFromTheBookGoesAfterTheSelectionOfTheNote)
{
    const QString pdf = QDir(privateRoot()).filePath(QStringLiteral("Reader.pdf"));
    ASSERT_TRUE(writeBook(pdf, 6));
    QString subject;
    KVQNote *note = importFromSubjectPane(pdf, &subject);
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    SimplePDFView *pane = bookPane(note);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->pageTotal()->text() == QStringLiteral("/ 6"); }, 60000));
    acceptance::typeIntoNote(window, QStringLiteral("Cell walls"));
    QTest::keyClick(window->page()->text(), Qt::Key_Return);
    acceptance::typeIntoNote(window, QStringLiteral("Vacuoles"));

    // The caret goes back into the first line; the book turns to its fifth page.
    SpellCheckedTextView *text = window->page()->text();
    QTextCursor inFirstLine(text->document());
    inFirstLine.setPosition(4);
    text->setTextCursor(inFirstLine);
    QLineEdit *field = pane->currentPageField();
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("5"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(pane->currentTime(), 4);

    // The highlighter that copies: a drag over "alpha" puts it into the note after the caret.
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Text Mode"}, &why)) << why.toStdString();
    QList<QToolButton *> tools = pane->highlightModes()->findChildren<QToolButton *>();
    ASSERT_EQ(tools.size(), 3);
    tools.at(2)->click();
    PDFPaneView *view = pane->pdfview();
    const int alpha = bookPageText(4).indexOf(QStringLiteral("alpha"));
    acceptance::drag(view->widget()->viewport(), pointOnPage(view, 4, alpha, false),
                     pointOnPage(view, 4, alpha + 4, true));
    // The book's text is selected by its helper process; the copy comes once it answers.
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->plainText().contains(QStringLiteral("alpha")); }, 60000));
    const QString written = note->plainText();
    const int copied = int(written.indexOf(QStringLiteral("alpha")));
    ASSERT_GE(copied, 0) << acceptance::str(written);
    EXPECT_TRUE(written.startsWith(QStringLiteral("Cell\n\nalpha"))) << acceptance::str(written);
    EXPECT_GT(written.indexOf(QStringLiteral(" walls\nVacuoles")), copied) << acceptance::str(written);
    EXPECT_EQ(note->stamps().charTimecodes.at(copied + 1), 4) << "stamped with the page it came from";
    const int caret = text->textCursor().position();
    EXPECT_GT(caret, copied);
    EXPECT_LE(caret, int(written.indexOf(QStringLiteral(" walls"))));
}

TEST_F(AppBookPaneTest, ABookOfManyPagesIsSavedWithoutRecordsOfItsEmptyPagesAndOpensAgain)
{
    constexpr int kPages = 20000;
    const QString pdf = QDir(privateRoot()).filePath(QStringLiteral("Almanac.pdf"));
    ASSERT_TRUE(writeManyPageBook(pdf, kPages));
    const QString total = QStringLiteral("/ %1").arg(kPages);
    QString subject;
    KVQNote *note = importFromSubjectPane(pdf, &subject);
    ASSERT_TRUE(note);
    SimplePDFView *pane = bookPane(note);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->pageTotal()->text() == total; }, 60000))
        << pane->problem().toStdString();
    acceptance::typeIntoNote(windowOf(note), QStringLiteral("Tides"));
    const QString saved = note->fileURL().toLocalFile();
    ASSERT_TRUE(saveAndClose(note));

    // No page has ink: the note holds no record of any page.
    std::optional<QVariantMap> keys = TarLibrary::extractXMLFileFromTARNamed(saved);
    ASSERT_TRUE(keys);
    EXPECT_TRUE(keys->value(QStringLiteral("BookDrawings")).toList().isEmpty())
        << keys->value(QStringLiteral("BookDrawings")).toList().size() << " records";

    // The same note as notes were stored before, an empty ink record for every page, opens with
    // its book (opened once, it opens again), and saved again it sheds those records.
    QTemporaryDir unpacked;
    ASSERT_TRUE(TarLibrary::untarFileTo(saved, unpacked.path()));
    const QStringList lists = QDir(unpacked.path()).entryList({QStringLiteral("*.xml")}, QDir::Files);
    ASSERT_EQ(lists.size(), 1);
    const QString listPath = QDir(unpacked.path()).filePath(lists.first());
    const QVariantMap empty{{QStringLiteral("ex.x"), 0.0},
                            {QStringLiteral("ex.y"), 0.0},
                            {QStringLiteral("ex.wid"), 0.0},
                            {QStringLiteral("ex.hei"), 0.0},
                            {QStringLiteral("strokeGroups"), QVariantList()},
                            {QStringLiteral("textDrawings"), QVariantList()}};
    keys->insert(QStringLiteral("BookDrawings"), QVariantList(kPages, empty));
    ASSERT_TRUE(PropertyList::writeFile(listPath, *keys));
    const QString old = QDir(subject).filePath(QStringLiteral("Old Almanac.folianne"));
    ASSERT_TRUE(TarLibrary::tarFolderTo(unpacked.path(), old));
    ASSERT_GT(QFileInfo(old).size(), QFileInfo(saved).size() + kPages * 100);

    ASSERT_TRUE(delegate()->applicationOpenFile(old));
    ASSERT_EQ(openNotes().size(), 1);
    note = openNotes().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windowOf(note)));
    pane = bookPane(note);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->isOpening() && pane->pdfview(); }, 60000))
        << pane->problem().toStdString();
    EXPECT_TRUE(pane->problem().isEmpty()) << pane->problem().toStdString();
    EXPECT_EQ(pane->pageTotal()->text(), total);
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Tides")));
    acceptance::typeIntoNote(windowOf(note), QStringLiteral(" turn"));
    ASSERT_TRUE(saveAndClose(note));
    keys = TarLibrary::extractXMLFileFromTARNamed(old);
    ASSERT_TRUE(keys);
    EXPECT_TRUE(keys->value(QStringLiteral("BookDrawings")).toList().isEmpty())
        << keys->value(QStringLiteral("BookDrawings")).toList().size() << " records";
    EXPECT_LT(QFileInfo(old).size(), QFileInfo(saved).size() + kPages * 10);
}
