// "Make Universal Copy" in the running application: an audio note recorded while typing and a book
// note each get a universal copy from the File menu, which opens in a window of its own with the
// same text and the places the text was typed at, while the note it came from stays as it was.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "BookTestFiles.h"
#include "ModalWatcher.h"
#include "NotePanes.h"

#include "AudioBarsController.h"
#include "AudioControls.h"
#include "CharacterStamps.h"
#include "NoteAudio.h"
#include "NotePage.h"
#include "RecordingControls.h"
#include "SimplePDFView.h"
#include "SpellCheckedTextView.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QTest>

using namespace AppTest;

namespace {

using AppUniversalCopyTest = AppFixture;

// Every file below a folder with its bytes, by path relative to it.
QMap<QString, QByteArray> folderContents(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        contents.insert(QDir(folder).relativeFilePath(path), readBytes(path));
    }
    return contents;
}

// File > Make Universal Copy in the note's window: the copy's note, its window up; null (with a
// failure) when none came.
KVQNote *universalCopyOf(KVQNote *note)
{
    const qsizetype before = openNotes().size();
    QString why;
    if (!acceptance::chooseMenu(windowOf(note), {"File", "Make Universal Copy"}, &why)) {
        ADD_FAILURE() << "Make Universal Copy: " << why.toStdString();
        return nullptr;
    }
    if (!QTest::qWaitFor([before] { return openNotes().size() == before + 1; }, 10000)) {
        ADD_FAILURE() << "no note was opened for the copy";
        return nullptr;
    }
    KVQNote *copy = openNotes().constLast();
    if (!windowOf(copy) || !QTest::qWaitForWindowExposed(windowOf(copy))) {
        ADD_FAILURE() << "the copy has no window";
        return nullptr;
    }
    return copy;
}

// What must not change in the note a copy is made from.
struct NoteState
{
    explicit NoteState(KVQNote *note)
        : text(note->plainText()), stamps(note->stamps().slice(0, note->stamps().count())),
          workingFolder(note->autoSavePath()), files(folderContents(note->autoSavePath())),
          dict(note->dict()), kind(note->fileExtension())
    {
    }
    bool operator==(const NoteState &) const = default;
    QString text;
    StampSlice stamps;
    QString workingFolder;
    QMap<QString, QByteArray> files;
    QVariantMap dict;
    QString kind;
};

} // namespace

TEST_F(AppUniversalCopyTest, AudioNoteCopyKeepsTextAndRecordingTimes)
{
    acceptance::ModalWatcher watcher;
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    AudioBarsController *bars = window->bars();
    acceptance::click(bars->audio()->findChild<QWidget *>(QStringLiteral("recordSimple")));
    ASSERT_TRUE(acceptance::waitFor([&] { return bars->isRecording(); })) << "the take did not start";
    EXPECT_FALSE(menuItemEnabled(window, QStringLiteral("createUniversalCopy:")))
        << "a take still being written is not copied";
    acceptance::typeIntoNote(window, QStringLiteral("Stomata "));
    ASSERT_TRUE(acceptance::waitFor([&] { return bars->recordTime() > 0.6f; }));
    acceptance::typeIntoNote(window, QStringLiteral("open"));
    const float openTypedAt = bars->recordTime();
    ASSERT_TRUE(acceptance::waitFor([&] { return bars->recordTime() > openTypedAt + 0.3f; }));
    acceptance::click(bars->recorder()->findChild<QWidget *>(QStringLiteral("recordSimple")));
    ASSERT_TRUE(acceptance::waitFor([&] { return !bars->isRecording() && bars->totalDuration() > 0.5f; }))
        << "the take did not end";
    const int open = int(note->plainText().indexOf(QStringLiteral("open")));
    ASSERT_GT(open, 0);
    const double typedAt = note->stamps().charTimecodes.at(open);
    ASSERT_GT(typedAt, 0.3) << "typing was not stamped with the recording time";

    const NoteState before(note);
    KVQNote *copy = universalCopyOf(note);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, note);
    EXPECT_EQ(copy->fileExtension(), QStringLiteral("omfld"));
    EXPECT_NE(copy->autoSavePath(), note->autoSavePath());
    EXPECT_EQ(copy->plainText(), note->plainText());
    ASSERT_EQ(copy->stamps().universalTCs.size(), note->stamps().count());
    for (qsizetype i = 0; i < note->stamps().count(); ++i) {
        SCOPED_TRACE(int(i));
        const UniversalTimecode &r = copy->stamps().universalTCs.at(i);
        EXPECT_EQ(r.urlIndex, -1);
        EXPECT_NEAR(r.audiotimecode, note->stamps().charTimecodes.at(i), 1e-9);
    }
    EXPECT_NEAR(copy->stamps().universalTCs.at(open).audiotimecode, typedAt, 1e-9);
    ASSERT_EQ(copy->audio().audioFullPaths().size(), 1) << "the recording goes with the copy";
    EXPECT_EQ(readBytes(copy->audio().audioFullPaths().first()),
              readBytes(note->audio().audioFullPaths().first()));
    EXPECT_FALSE(menuItemEnabled(windowOf(copy), QStringLiteral("createUniversalCopy:")))
        << "a universal note is copied no further";

    // The source window still shows its own note, untouched.
    EXPECT_EQ(windowOf(note), window);
    EXPECT_EQ(window->note(), note);
    EXPECT_TRUE(window->isVisible());
    // Its text, stamps, kind and recordings are as they were; the copy may first bring the
    // working folder's property list up to the note as it stands.
    const NoteState after(note);
    EXPECT_EQ(after.text, before.text);
    EXPECT_TRUE(after.stamps == before.stamps) << "the stamps of the note the copy was made from changed";
    EXPECT_EQ(after.workingFolder, before.workingFolder);
    EXPECT_EQ(after.files.keys(), before.files.keys());
    for (const QString &member : before.files.keys()) {
        if (!member.endsWith(QStringLiteral(".xml"))) {
            EXPECT_TRUE(after.files.value(member) == before.files.value(member))
                << "changed: " << member.toStdString();
        }
    }
    EXPECT_EQ(after.dict.value(QStringLiteral("fulltext")).toString(), before.text);
    EXPECT_EQ(after.kind, before.kind);
    EXPECT_EQ(window->page()->text()->toPlainText(), before.text);
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << watcher.unexpected.join('\n').toStdString();
}

TEST_F(AppUniversalCopyTest, BookNoteCopyShowsTheBookAndKeepsThePages)
{
    const QString pdf = QDir(privateRoot()).filePath(QStringLiteral("Botany.pdf"));
    ASSERT_TRUE(writeBook(pdf, 12));
    whenModal([pdf](QWidget *panel) { chooseFiles(panel, {pdf}); }, "QFileDialog");
    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Import PDF or eBook"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    auto *pane = dynamic_cast<SimplePDFView *>(note->panes().spv);
    ASSERT_TRUE(pane) << "the book note has no pane";
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->pageTotal()->text() == QStringLiteral("/ 12"); }, 60000));

    // Typed on page 3, then on page 8.
    QLineEdit *field = pane->currentPageField();
    const auto goTo = [field](int page) {
        QTest::mouseClick(field, Qt::LeftButton);
        field->selectAll();
        QTest::keyClicks(field, QString::number(page));
        QTest::keyClick(field, Qt::Key_Return);
    };
    goTo(3);
    acceptance::typeIntoNote(window, QStringLiteral("Xylem "));
    goTo(8);
    acceptance::typeIntoNote(window, QStringLiteral("Phloem"));
    const int xylem = int(note->plainText().indexOf(QStringLiteral("Xylem")));
    const int phloem = int(note->plainText().indexOf(QStringLiteral("Phloem")));
    ASSERT_GE(xylem, 0);
    ASSERT_GT(phloem, xylem);
    ASSERT_EQ(int(note->stamps().charTimecodes.at(xylem)), 2);
    ASSERT_EQ(int(note->stamps().charTimecodes.at(phloem)), 7);

    const NoteState before(note);
    const QString bookBefore = pane->filePath();
    KVQNote *copy = universalCopyOf(note);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->fileExtension(), QStringLiteral("omfld"));
    EXPECT_EQ(copy->plainText(), note->plainText());
    ASSERT_EQ(copy->stamps().universalTCs.size(), note->stamps().count());
    for (const auto &[at, page] : {std::pair{xylem, 2}, std::pair{phloem, 7}}) {
        SCOPED_TRACE(page);
        const UniversalTimecode &r = copy->stamps().universalTCs.at(at);
        EXPECT_EQ(r.urlIndex, 0);
        EXPECT_EQ(int(r.timecode), page);
        EXPECT_EQ(r.audiotimecode, -1);
    }
    // The book is the copy's first tab, and travels in its folder.
    const QVariantMap universal = copy->dict().value(QStringLiteral("universalView")).toMap();
    const QVariantMap tab = universal.value(QStringLiteral("tabs")).toList().value(0).toMap();
    const QString name = QFileInfo(bookBefore).fileName();
    EXPECT_EQ(tab.value(QStringLiteral("packageFileURL")).toString(), QStringLiteral("localfile://") + name);
    EXPECT_EQ(readBytes(copy->autoSavePath() + QLatin1Char('/') + name), readBytes(pdf));
    EXPECT_FALSE(copy->dict().contains(QStringLiteral("PDFBookFile")));

    // The book note keeps its window, pane, book and stamps.
    EXPECT_EQ(window->note(), note);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(note->panes().spv, pane);
    EXPECT_EQ(pane->filePath(), bookBefore);
    EXPECT_EQ(pane->currentTime(), 7);
    EXPECT_TRUE(NoteState(note) == before) << "the note the copy was made from changed";
}
