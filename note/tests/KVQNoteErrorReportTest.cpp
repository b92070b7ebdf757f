/*
 * Checks the text a note writes about itself for an error report. The caller passes in the system
 * block, the note adds a block on its document, and a book or web pane then adds one more at the
 * end. The tests pin the beginning and the end of the text, so anything written after the last
 * block makes them fail.
 */
#include "KVQNote.h"

#include "NoteBookPane.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NoteWebPane.h"
#include "PropertyList.h"
#include "TestFiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Answers for both roles, so a report that asked a pane for each role it offers would show two
// blocks. The note has to go by the place it gave the pane.
class ReportPane : public NotePane, public NoteBookPane, public NoteWebPane
{
public:
    NoteBookPane *bookRole() override { return this; }
    NoteWebPane *webRole() override { return this; }
    double currentTime() const override { return 0; }
    void setCurrentTime(double) override {}
    QString filePath() const override { return QStringLiteral("/books/Optics.pdf"); }
    int pageCount() const override { return 312; }
    QString description() const override { return QStringLiteral("tab 0: https://a.example/\n"); }
};

class ReportFactory : public NotePaneFactory
{
public:
    ReportFactory() { NotePanes::setFactory(this); }
    ~ReportFactory() override { NotePanes::setFactory(nullptr); }
    NotePane *makePane(KVQNote &, NotePaneKind) override
    {
        made.push_back(std::make_unique<ReportPane>());
        return made.back().get();
    }
    std::vector<std::unique_ptr<ReportPane>> made;
};

// Handed in by the test, so it must come back unchanged at the start of the report.
const QString kSystem =
    QStringLiteral("\n\n\n\n------------System Information------------\nOS Version: x\nApp Version: 1\n");

} // namespace

TEST(KVQNoteErrorReportTest, NoteWithoutPanesEndsAfterItsTime)
{
    KVQNoteRequest textOnly;
    textOnly.textOnly = true;
    KVQNote note(textOnly);
    // Five bytes in the working folder, which the report lists as a.txt - 5. The number before the
    // name is matched as any digits.
    ASSERT_TRUE(writeBytes(note.autoSavePath() + "/a.txt", "12345"));
    const QString report = note.errorReportText(kSystem);
    EXPECT_TRUE(report.startsWith(kSystem +
                                  "\n\n------------Active Document Information------------\n"
                                  "SavePath: (null)\nAutoSavePath: " +
                                  note.autoSavePath() + "\n"))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QRegularExpression("File \\d+ = a.txt - 5\n"))) << report.toStdString();
    // Ending on the time line shows that no pane block follows it.
    EXPECT_TRUE(report.endsWith(QString::asprintf("Timecode:%f\n", note.timecode()))) << report.toStdString();
}

TEST(KVQNoteErrorReportTest, PanesAddTheirBlock)
{
    // Declared before the notes, so it is destroyed after them and the panes outlive the notes
    // that use them.
    ReportFactory panes;
    QTemporaryDir dir;
    const QString folder = dir.filePath("Optics.folianne");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A minimal book note on disk. Its PDFBookFile names the same path that the fake pane reports,
    // which is the one expected as sourceURL.
    ASSERT_TRUE(PropertyList::writeFile(
        folder + "/4D2C.xml",
        QVariantMap{{"platform", "Mac"}, {"fulltext", QString()}, {"PDFBookFile", "/books/Optics.pdf"}}));
    KVQNote bookNote;
    ASSERT_TRUE(bookNote.readFromURLOfTypeError(QUrl::fromLocalFile(folder), {}));
    ASSERT_NE(bookNote.panes().spv, nullptr);
    const QString bookReport = bookNote.errorReportText(kSystem);
    EXPECT_TRUE(
        bookReport.endsWith("\n\n------------Bookview------------\nsourceURL=file:///books/Optics.pdf\n"
                            "number of pages=312\n"))
        << bookReport.toStdString();
    EXPECT_TRUE(bookReport.contains("originalURL: file://")) << bookReport.toStdString();

    KVQNoteRequest web;
    web.web = true;
    KVQNote webNote(web);
    const QString webReport = webNote.errorReportText(kSystem);
    EXPECT_TRUE(webReport.endsWith("\n------------WebView------------\ntab 0: https://a.example/\n"))
        << webReport.toStdString();
    EXPECT_FALSE(webReport.contains("Bookview")) << "the web pane is asked as the web pane only";
}
