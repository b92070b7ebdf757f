// Printing and exporting a note on PDF paper in the running application: the paper's pages are
// rendered by its helper processes and land on the sheets; a paper file that turned hostile after
// the note showed it holds up neither the application nor the note (the job runs in the
// background, its progress window is not modal), and the job ends with the paper left out and a
// notice; Cancel in the progress window writes nothing.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "BookTestFiles.h"
#include "ModalWatcher.h"

#include "Background.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "MPDFView.h"
#include "NotePage.h"
#include "NotePrintJob.h"
#include "PdfHelperProcess.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>

#include <gtest/gtest.h>

// A book the PDF engine spins on is given up once its helper has used its open limit of its own
// processor time, whatever the clock says: on a machine busy enough to give it an eighth of a
// processor, eight times that on the clock. The longest a test waits to see it given up.
constexpr int kSpinningBookGivenUpMs = PdfHelperProcess::kOpenLimitMs * 8 + 20000;

using namespace acceptance;

namespace {

using AppPdfPaperPrintTest = AppTest::AppFixture;

const QColor kMagenta(200, 0, 200);
const QColor kCyan(0, 200, 200);

// Two letter pages of paper: magenta, then cyan.
bool writePaper(const QString &path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    const QRect all(0, 0, writer.width(), writer.height());
    painter.fillRect(all, kMagenta);
    writer.newPage();
    painter.fillRect(all, kCyan);
    return painter.end();
}

MPDFView *paperOf(KVQNoteWindow *window)
{
    return window->page()->bg()->pdfView();
}

// Note > PDF Paper… with `pdf` chosen in the panel; true once the paper is laid out.
bool choosePaper(ModalWatcher &watcher, KVQNoteWindow *window, const QString &pdf)
{
    QString why;
    watcher.expect(QStringLiteral("paper panel"), ModalWatcher::fileDialog(), ModalWatcher::chooseFile(pdf));
    if (!chooseMenu(window, {"Note", "PDF Paper…"}, &why)) {
        ADD_FAILURE() << str(why);
        return false;
    }
    return waitFor([&] { return paperOf(window) && !paperOf(window)->pageSizes().isEmpty(); }, 20000);
}

// The progress window of the print or export the note window runs, while it shows.
QProgressDialog *progressOf(KVQNoteWindow *window)
{
    NotePrintJob *job = window->printJob();
    QProgressDialog *progress = job ? job->progress() : nullptr;
    return progress && progress->isVisible() ? progress : nullptr;
}

QPushButton *buttonOf(QWidget *window, const QString &text)
{
    for (QPushButton *button : window->findChildren<QPushButton *>())
        if (button->isVisible() && button->text() == text)
            return button;
    return nullptr;
}

// The pages of a PDF file rendered at one pixel per point, on white.
QList<QImage> pagesOf(const QString &path)
{
    QPdfDocument document;
    EXPECT_EQ(document.load(path), QPdfDocument::Error::None) << path.toStdString();
    QList<QImage> pages;
    for (int p = 0; p < document.pageCount(); ++p) {
        QImage sheet(document.pagePointSize(p).toSize(), QImage::Format_RGB32);
        sheet.fill(Qt::white);
        QPainter(&sheet).drawImage(0, 0, document.render(p, sheet.size()));
        pages << sheet;
    }
    return pages;
}

// Pixels of `image` near `colour`.
int pixelsNear(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            count += std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                             std::abs(c.blue() - colour.blue()) < 40
                         ? 1
                         : 0;
        }
    return count;
}

} // namespace

TEST_F(AppPdfPaperPrintTest, PrintAndExportPutThePapersPagesOnTheSheets)
{
    ModalWatcher watcher;
    QString why;
    KVQNote *note = AppTest::newNoteFromPicker(AppTest::subjectList().window());
    ASSERT_NE(note, nullptr);
    KVQNoteWindow *window = AppTest::windowOf(note);
    const QString paper = QDir(AppTest::privateRoot()).filePath(QStringLiteral("slides.pdf"));
    ASSERT_TRUE(writePaper(paper));
    ASSERT_TRUE(choosePaper(watcher, window, paper));
    typeIntoNote(window, QStringLiteral("Slide notes"));

    const QString printed = QDir(AppTest::privateRoot()).filePath(QStringLiteral("slides-printed.pdf"));
    watcher.expect(QStringLiteral("print panel"), ModalWatcher::printDialog(),
                   ModalWatcher::printToPdf(printed));
    ASSERT_TRUE(chooseMenu(window, {"File", "Print…"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(printed).size() > 0; }, 60000))
        << "nothing printed; unexpected: " << str(watcher.unexpected.join('\n'));
    const QList<QImage> sheets = pagesOf(printed);
    ASSERT_GE(sheets.size(), 2);
    EXPECT_GT(pixelsNear(sheets.first(), kMagenta), 1000) << "no paper on the first sheet";
    EXPECT_GT(pixelsNear(sheets.last(), kCyan), 1000) << "no second paper page on the last sheet";

    const QString exported = QDir(AppTest::privateRoot()).filePath(QStringLiteral("slides-exported.pdf"));
    watcher.expect(QStringLiteral("export panel"), ModalWatcher::fileDialog(),
                   ModalWatcher::chooseFile(exported));
    ASSERT_TRUE(chooseMenu(window, {"File", "Export as PDF…"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(exported).size() > 0; }, 60000))
        << "nothing exported; unexpected: " << str(watcher.unexpected.join('\n'));
    const QList<QImage> page = pagesOf(exported);
    ASSERT_EQ(page.size(), 1);
    EXPECT_GT(pixelsNear(page.first(), kMagenta), 1000);
    EXPECT_GT(pixelsNear(page.first(), kCyan), 1000);
    EXPECT_EQ(watcher.alerts, QStringList());
    EXPECT_EQ(watcher.unexpected, QStringList());
}

TEST_F(AppPdfPaperPrintTest, AHostilePaperIsLeftOutWithANoticeWhileTheApplicationGoesOn)
{
    ModalWatcher watcher;
    QString why;
    KVQNote *other = AppTest::newNoteFromPicker(AppTest::subjectList().window());
    ASSERT_NE(other, nullptr);
    KVQNote *note = AppTest::newNoteFromPicker(AppTest::subjectList().window());
    ASSERT_NE(note, nullptr);
    KVQNoteWindow *window = AppTest::windowOf(note);
    const QString paper = QDir(AppTest::privateRoot()).filePath(QStringLiteral("handout.pdf"));
    ASSERT_TRUE(writePaper(paper));
    ASSERT_TRUE(choosePaper(watcher, window, paper));
    typeIntoNote(window, QStringLiteral("Handout remarks"));

    // The paper in the note's folder is replaced by one whose page tree is a cycle: printing
    // reads it again.
    const QString inNote = window->page()->bg()->imageFile();
    ASSERT_TRUE(QFileInfo(inNote).isFile()) << str(inNote);
    ASSERT_TRUE(writeCyclicPageTreeBook(inNote));

    // The export runs in the background: the command returns at once and the progress window
    // comes without holding up any window. Cancel in it: nothing written, nothing said.
    const QString cancelled = QDir(AppTest::privateRoot()).filePath(QStringLiteral("cancelled.pdf"));
    watcher.expect(QStringLiteral("export panel"), ModalWatcher::fileDialog(),
                   ModalWatcher::chooseFile(cancelled));
    ASSERT_TRUE(chooseMenu(window, {"File", "Export as PDF…"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return progressOf(window) != nullptr; }, 60000)) << "no progress window";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QPushButton *cancel = buttonOf(progressOf(window), QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(waitFor([&] { return !window->printJob(); }));
    EXPECT_EQ(watcher.pending(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(cancelled));
    EXPECT_EQ(watcher.alerts, QStringList());

    // Left to run: both notes take typing while the helper spins, and the export ends with the
    // paper left out and a notice.
    const QString exported = QDir(AppTest::privateRoot()).filePath(QStringLiteral("handout.pdf.out.pdf"));
    watcher.expect(QStringLiteral("export panel"), ModalWatcher::fileDialog(),
                   ModalWatcher::chooseFile(exported));
    watcher.expect(QStringLiteral("notice"),
                   ModalWatcher::alertContaining(QStringLiteral("without all of its paper")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));
    ASSERT_TRUE(chooseMenu(window, {"File", "Export as PDF…"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return progressOf(window) != nullptr; }, 60000)) << "no progress window";
    typeIntoNote(AppTest::windowOf(other), QStringLiteral("Meanwhile"));
    typeIntoNote(window, QStringLiteral(" while exporting"));
    EXPECT_TRUE(window->printJob() && !QFileInfo::exists(exported)) << "the export ended before the typing";
    EXPECT_TRUE(other->plainText().contains(QStringLiteral("Meanwhile")));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Handout remarks while exporting")));
    ASSERT_TRUE(waitFor([&] { return !watcher.alerts.isEmpty(); }, kSpinningBookGivenUpMs));
    EXPECT_TRUE(watcher.alerts.last().contains(QStringLiteral("PDF paper could not be read")))
        << str(watcher.alerts.last());
    const QList<QImage> page = pagesOf(exported);
    ASSERT_EQ(page.size(), 1);
    EXPECT_EQ(pixelsNear(page.first(), kMagenta), 0);

    // The note keeps its text, and goes on taking typing.
    typeIntoNote(window, QStringLiteral(" and more"));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Handout remarks while exporting and more")));

    // Closed while an export is held up: the job ends with the note, writing nothing, and the
    // application and the other note go on.
    const QString abandoned = QDir(AppTest::privateRoot()).filePath(QStringLiteral("abandoned.pdf"));
    watcher.expect(QStringLiteral("export panel"), ModalWatcher::fileDialog(),
                   ModalWatcher::chooseFile(abandoned));
    ASSERT_TRUE(chooseMenu(window, {"File", "Export as PDF…"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return window->printJob() != nullptr; })) << "no export under way";
    watcher.expect(QStringLiteral("close question"),
                   ModalWatcher::alertContaining(QStringLiteral("save the changes")),
                   ModalWatcher::pressButton(QStringLiteral("Don't Save")));
    const QPointer<KVQNote> closing(note);
    window->close();
    ASSERT_TRUE(waitFor([&] { return !closing; }, 60000)) << "not closed";
    EXPECT_EQ(QDir(AppTest::privateRoot())
                  .entryList({QStringLiteral("abandoned.pdf*")}, QDir::Files | QDir::Hidden),
              QStringList());
    typeIntoNote(AppTest::windowOf(other), QStringLiteral(" after"));
    EXPECT_TRUE(other->plainText().contains(QStringLiteral(" after")));
    EXPECT_EQ(watcher.unexpected, QStringList());
}
