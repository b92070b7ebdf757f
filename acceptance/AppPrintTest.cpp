// Printing and the PDF export in the running application: File > Print… of a long note gives every
// sheet through the print panel, File > Export as PDF… one tall page with the note's name above
// the text, and neither touches the note's own working folder; a web note's Print Page… prints
// the page its pane shows.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "LoopbackHttpServer.h"
#include "ModalWatcher.h"
#include "NotePage.h"
#include "NotePanes.h"
#include "PhotoManager.h"
#include "SpellCheckedTextView.h"

#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "ProgressTextField.h"
#include "SimpleWebView.h"
#include "TabButton.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace acceptance;

namespace {

using AppPrintTest = AppTest::AppFixture;

// A new web note from the picker showing the server's page at `path`, loaded; null when it did not.
KVQNote *webNoteShowing(LoopbackHttpServer &server, const QString &path)
{
    KVQNote *note =
        AppTest::newNoteFromPicker(AppTest::subjectList().window(), QStringLiteral("Note for Web Research"));
    auto *pane = note ? dynamic_cast<SimpleWebView *>(note->panes().swv) : nullptr;
    if (!pane)
        return nullptr;
    QTest::mouseClick(pane->urlField(), Qt::LeftButton);
    QTest::keyClicks(pane->urlField(), server.url(path));
    QTest::keyClick(pane->urlField(), Qt::Key_Return);
    const bool loaded = waitFor(
        [&] { return pane->currentURL() == server.url(path) && !pane->currentTab()->isLoading(); }, 20000);
    return loaded ? note : nullptr;
}

QStringList pageTexts(const QString &path)
{
    QPdfDocument document;
    EXPECT_EQ(document.load(path), QPdfDocument::Error::None) << path.toStdString();
    QStringList texts;
    for (int p = 0; p < document.pageCount(); ++p)
        texts << document.getAllText(p).text();
    return texts;
}

// How a PDF stores each of its pictures: the filter of every image of that pixel size.
QStringList imageFiltersOfSize(const QString &pdf, QSize size)
{
    QFile file(pdf);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("unreadable")};
    const QString bytes = QString::fromLatin1(file.readAll());
    static const QRegularExpression image(
        QStringLiteral("/Subtype /Image\\s*/Width (\\d+)\\s*/Height (\\d+)(.*?)>>\\s*stream"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression filter(QStringLiteral("/Filter /(\\w+)"));
    QStringList filters;
    for (auto it = image.globalMatch(bytes); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (QSize(m.captured(1).toInt(), m.captured(2).toInt()) != size)
            continue;
        const QRegularExpressionMatch f = filter.match(m.captured(3));
        filters << (f.hasMatch() ? f.captured(1) : QStringLiteral("none"));
    }
    return filters;
}

} // namespace

TEST_F(AppPrintTest, LongNotePrintsEverySheetAndExportsAsOneTallPage)
{
    ModalWatcher watcher;
    QString why;
    KVQNote *note = AppTest::newNoteFromPicker(AppTest::subjectList().window());
    ASSERT_NE(note, nullptr);
    KVQNoteWindow *window = AppTest::windowOf(note);

    // Far more than three sheets of text, pasted in.
    constexpr int Lines = 260;
    QString text;
    for (int i = 0; i < Lines; ++i)
        text += QStringLiteral("Ledger entry %1\n").arg(i);
    QGuiApplication::clipboard()->setText(text);
    typeIntoNote(window, QString());
    ASSERT_TRUE(chooseMenu(window, {"Edit", "Paste"}, &why)) << str(why);
    ASSERT_TRUE(note->plainText().contains(QStringLiteral("Ledger entry %1").arg(Lines - 1)));

    const QString folder = note->autoSavePath();
    const QStringList temporaryBefore =
        QDir(AppTest::temporaryFilesFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);

    // Print through the print panel into a PDF file: every line once, on sheets that all hold some.
    const QString printed = QDir(AppTest::privateRoot()).filePath(QStringLiteral("ledger-printed.pdf"));
    watcher.expect(QStringLiteral("print panel"), ModalWatcher::printDialog(),
                   ModalWatcher::printToPdf(printed));
    ASSERT_TRUE(chooseMenu(window, {"File", "Print…"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(printed).size() > 0; }, 60000))
        << "nothing printed; unexpected: " << str(watcher.unexpected.join('\n'));
    const QStringList sheets = pageTexts(printed);
    ASSERT_GE(sheets.size(), 4);
    static const QRegularExpression entry(QStringLiteral("Ledger entry (\\d+)\\b"));
    QList<int> seen;
    for (const QString &sheet : sheets) {
        int onSheet = 0;
        for (auto it = entry.globalMatch(sheet); it.hasNext(); ++onSheet)
            seen << it.next().captured(1).toInt();
        EXPECT_GT(onSheet, 0) << "a sheet without text";
    }
    ASSERT_EQ(seen.size(), Lines) << "lines missing or printed twice";
    for (int i = 0; i < Lines; ++i)
        EXPECT_EQ(seen.at(i), i);

    // Export as PDF: one page with the note's name, its first and last lines.
    const QString exported = QDir(AppTest::privateRoot()).filePath(QStringLiteral("ledger-exported.pdf"));
    watcher.expect(QStringLiteral("export panel"), ModalWatcher::fileDialog(),
                   ModalWatcher::chooseFile(exported));
    ASSERT_TRUE(chooseMenu(window, {"File", "Export as PDF…"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(exported).size() > 0; }, 60000))
        << "nothing exported; unexpected: " << str(watcher.unexpected.join('\n'));
    const QStringList page = pageTexts(exported);
    ASSERT_EQ(page.size(), 1);
    EXPECT_TRUE(page.first().contains(note->displayName())) << str(note->displayName());
    EXPECT_TRUE(page.first().contains(QStringLiteral("Ledger entry 0")));
    EXPECT_TRUE(page.first().contains(QStringLiteral("Ledger entry %1").arg(Lines - 1)));

    // The hidden copies are gone with their folders; the note keeps its own, and its text.
    EXPECT_EQ(QDir(AppTest::temporaryFilesFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              temporaryBefore);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files).isEmpty());
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Ledger entry %1").arg(Lines - 1)));
    EXPECT_EQ(watcher.alerts, QStringList());
    EXPECT_EQ(watcher.unexpected, QStringList());
}

TEST_F(AppPrintTest, WebNotePrintsTheShownPageAsText)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setPage("/leaf", LoopbackHttpServer::page("Leaves", "<p>Stomata close at night</p>", 20));
    ModalWatcher watcher;
    QString why;
    KVQNote *note = webNoteShowing(server, QStringLiteral("/leaf"));
    ASSERT_NE(note, nullptr) << "the page did not load in a new web note";
    KVQNoteWindow *window = AppTest::windowOf(note);

    const QString printed = QDir(AppTest::privateRoot()).filePath(QStringLiteral("leaf.pdf"));
    watcher.expect(QStringLiteral("print panel"), ModalWatcher::printDialog(),
                   ModalWatcher::printToPdf(printed));
    ASSERT_TRUE(chooseMenu(window, {"Browser", "Print Page…"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(printed).size() > 0; }, 60000))
        << "nothing printed; unexpected: " << str(watcher.unexpected.join('\n'));
    const QStringList pages = pageTexts(printed);
    ASSERT_GE(pages.size(), 1);
    EXPECT_TRUE(pages.join(QChar('\n')).contains(QStringLiteral("Stomata close at night")));
    EXPECT_EQ(watcher.alerts, QStringList());
}

TEST_F(AppPrintTest, AWebNoteClosedWhileItsPagePrintsTakesNothingElseWithIt)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    QString body;
    for (int i = 0; i < 400; ++i)
        body += QStringLiteral("<p>Xylem carries water up the stem, line %1</p>").arg(i);
    server.setPage("/stem", LoopbackHttpServer::page("Stems", body, 20));
    ModalWatcher watcher;
    QString why;
    KVQNote *other =
        AppTest::newNoteFromPicker(AppTest::subjectList().window(), QStringLiteral("Record Audio"));
    ASSERT_NE(other, nullptr);
    KVQNote *note = webNoteShowing(server, QStringLiteral("/stem"));
    ASSERT_NE(note, nullptr) << "the page did not load in a new web note";
    KVQNoteWindow *window = AppTest::windowOf(note);

    // The note goes while the engine prints its page; the program and the other note stay.
    const QString printed = QDir(AppTest::privateRoot()).filePath(QStringLiteral("stem.pdf"));
    bool asked = false;
    watcher.expect(QStringLiteral("print panel"), ModalWatcher::printDialog(), [&](QWidget *panel) {
        asked = true;
        ModalWatcher::printToPdf(printed)(panel);
    });
    ASSERT_TRUE(chooseMenu(window, {"Browser", "Print Page…"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return asked; }, 60000));
    note->updateChangeCount(Document::ChangeCleared);
    note->close();
    QTest::qWait(3000); // the print that was under way ends on its own; nothing else may end with it
    EXPECT_TRUE(AppTest::openNotes().contains(other));
    EXPECT_FALSE(AppTest::openNotes().contains(note));
}

// A picture dropped on the page as a lossless file is exported lossless, not turned into a JPEG.
TEST_F(AppPrintTest, ExportAsPDFKeepsAPhotoFromALosslessFileLossless)
{
    ModalWatcher watcher;
    QString why;
    KVQNote *note = AppTest::newNoteFromPicker(AppTest::subjectList().window());
    ASSERT_NE(note, nullptr);
    KVQNoteWindow *window = AppTest::windowOf(note);
    typeIntoNote(window, QStringLiteral("The Calvin cycle"));

    const QSize pixels(333, 222);
    QImage diagram(pixels, QImage::Format_RGB32);
    diagram.fill(Qt::white);
    for (int x = 0; x < pixels.width(); x += 3)
        diagram.setPixel(x, x % pixels.height(), qRgb(200, 30, 30));
    const QString picture = QDir(AppTest::privateRoot()).filePath(QStringLiteral("diagram.png"));
    ASSERT_TRUE(diagram.save(picture));
    QWidget *text = window->page()->text()->viewport();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(picture)});
    const QPoint at(100, 120);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(text, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(text, &dropped);
    ASSERT_TRUE(waitFor([&] { return window->page()->pm()->photos().size() == 1; }, 60000));

    const QString exported = QDir(AppTest::privateRoot()).filePath(QStringLiteral("diagram-exported.pdf"));
    watcher.expect(QStringLiteral("export panel"), ModalWatcher::fileDialog(),
                   ModalWatcher::chooseFile(exported));
    ASSERT_TRUE(chooseMenu(window, {"File", "Export as PDF…"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(exported).size() > 0; }, 60000))
        << "nothing exported; unexpected: " << str(watcher.unexpected.join('\n'));
    EXPECT_EQ(imageFiltersOfSize(exported, pixels), QStringList{QStringLiteral("FlateDecode")});
    EXPECT_EQ(watcher.unexpected, QStringList());
}
