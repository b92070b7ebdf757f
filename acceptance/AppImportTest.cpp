// Files into notes in the running application: an audio file, a PDF and a movie opened from the
// command line (handed to the running program by a later launch) each become the note of their
// kind with a copy of the file inside the note's working folder, and any other file is named in an
// alert and leaves no note behind; dropped on a subject's row they become notes saved in that
// subject, and a book that cannot be converted is named in an alert.
#include "AppTestSupport.h"
#include "BookTestFiles.h"
#include "EpubTestBook.h"
#include "MovieTestFiles.h"
#include "NotePanes.h"

#include "ClassTableView.h"
#include "NoteAudio.h"
#include "NoteBookPane.h"
#include "NotePane.h"

#include <QDirIterator>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>

using namespace AppTest;

namespace {

using AppImportTest = AppFixture;

// The kinds of file and what each becomes.
struct ImportFile
{
    QString path;
    QString kind; // the note's extension; empty: no note is made of it
    bool bookPane = false;
    bool videoPane = false;
};

QList<ImportFile> makeImportFiles(const QTemporaryDir &dir)
{
    QList<ImportFile> files;
    const QString audio = dir.filePath(QStringLiteral("Imported tone.wav"));
    const QString pdf = dir.filePath(QStringLiteral("Imported reader.pdf"));
    const QString movie = dir.filePath(QStringLiteral("Imported division.mov"));
    const QString other = dir.filePath(QStringLiteral("Imported data.qqq"));
    if (!writeTone(audio) || !writeBook(pdf, 3) ||
        !writeTestMovie(movie, QSize(64, 48), 1.0, QColor(Qt::red), false) || !writeBytes(other, "17 21 34"))
        return {};
    files.append({audio, QStringLiteral("tonequill")});
    files.append({pdf, QStringLiteral("folianne"), true, false});
    files.append({movie, QStringLiteral("reelquist"), false, true});
    files.append({other, QString()});
    return files;
}

// The open note whose working folder holds a byte-for-byte copy of source; null when none does.
KVQNote *noteHoldingCopyOf(const QString &source)
{
    const QByteArray bytes = readBytes(source);
    for (KVQNote *note : openNotes()) {
        for (const QFileInfo &entry : QDir(note->autoSavePath()).entryInfoList(QDir::Files))
            if (entry.size() == bytes.size() && readBytes(entry.filePath()) == bytes)
                return note;
    }
    return nullptr;
}

void expectNoteOfKind(const ImportFile &file)
{
    SCOPED_TRACE(file.path.toStdString());
    KVQNote *note = nullptr;
    // An audio file is measured and copied once the note's window gives it its bars.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (note = noteHoldingCopyOf(file.path)) != nullptr; }, 60000))
        << "no note holds a copy of the file";
    if (!note)
        return;
    EXPECT_EQ(note->fileExtension(), file.kind);
    EXPECT_EQ(note->panes().spv != nullptr, file.bookPane);
    EXPECT_EQ(note->panes().svv != nullptr, file.videoPane);
    if (file.kind == QLatin1String("tonequill")) {
        ASSERT_EQ(note->audio().audioFullPaths().size(), 1);
        EXPECT_TRUE(note->audio().audioFullPaths().first().startsWith(note->autoSavePath()));
    }
    // Named after the file it was built around, as long as it has no name of its own.
    EXPECT_EQ(note->displayName(), QFileInfo(file.path).completeBaseName());
    ASSERT_TRUE(windowOf(note));
    EXPECT_EQ(windowOf(note)->windowTitle().remove(QStringLiteral("[*]")),
              QFileInfo(file.path).completeBaseName());
}

void dropOnRow(ClassTableView *table, QTableWidgetItem *row, const QList<QUrl> &urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = table->visualItemRect(row).center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &dropped);
}

} // namespace

TEST_F(AppImportTest, EachKindOfFileOpenedFromTheCommandLineBecomesItsNoteWithTheFileInside)
{
    QTemporaryDir dir;
    const QList<ImportFile> files = makeImportFiles(dir);
    ASSERT_EQ(files.size(), 4) << "the test files could not be made";
    QStringList names;
    for (const ImportFile &file : files)
        names << file.path;

    Alerts alerts;
    const Launch later = launchProgram(privateRoot(), 60000, {}, names);
    ASSERT_TRUE(later.finished);
    EXPECT_EQ(later.exitCode, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return openNotes().size() == files.size() - 1; }, 60000))
        << later.errors.toStdString();
    for (const ImportFile &file : files.mid(0, 3))
        expectNoteOfKind(file);
    // The file that is no audio, movie or book is named, and no note holds it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.messages.isEmpty(); }, 60000));
    EXPECT_EQ(alerts.messages.size(), 1) << alerts.messages.join(" | ").toStdString();
    EXPECT_TRUE(alerts.messages.first().contains(QStringLiteral("Imported data.qqq")));
    EXPECT_TRUE(alerts.messages.first().contains(QStringLiteral("cannot be made into a note")))
        << alerts.messages.first().toStdString();
    EXPECT_FALSE(noteHoldingCopyOf(files.at(3).path));
    QTest::qWait(200); // nothing more comes of it
    EXPECT_EQ(openNotes().size(), files.size() - 1);
    // The imported files stay as they were; the notes are untitled until saved.
    for (KVQNote *note : openNotes())
        EXPECT_TRUE(note->fileURL().isEmpty());
}

TEST_F(AppImportTest, ATextFileOpenedFromTheCommandLineIsNamedAndLeavesNothingToReopen)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("Lecture notes.txt"));
    ASSERT_TRUE(writeBytes(text, "Photosynthesis takes light.\n"));
    const QStringList before =
        QDir(temporaryFilesFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    Alerts alerts;
    const Launch later = launchProgram(privateRoot(), 60000, {}, {text});
    ASSERT_TRUE(later.finished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.messages.isEmpty(); }, 60000))
        << later.errors.toStdString();
    EXPECT_TRUE(alerts.messages.first().contains(QStringLiteral("Lecture notes.txt")));
    EXPECT_TRUE(alerts.messages.first().contains(QStringLiteral("cannot be made into a note")))
        << alerts.messages.first().toStdString();
    EXPECT_TRUE(openNotes().isEmpty());
    // No working folder is left for the next launch to bring back.
    EXPECT_EQ(QDir(temporaryFilesFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              before);
    EXPECT_FALSE(delegate()->applicationOpenFile(text));
    EXPECT_TRUE(openNotes().isEmpty());
}

TEST_F(AppImportTest, FilesDroppedOnASubjectBecomeNotesSavedInThatSubject)
{
    ClassTableView *table = subjectList().classTable();
    ASSERT_GE(table->rowCount(), 1);
    QTableWidgetItem *row = table->item(0, 0);
    const QString subject = row->data(Qt::UserRole).toString();

    QTemporaryDir dir;
    const QList<ImportFile> files = makeImportFiles(dir);
    ASSERT_EQ(files.size(), 4);
    // Audio, books and movies become notes of the subject; any other file an attached item.
    QList<QUrl> urls;
    for (const ImportFile &file : files)
        urls << QUrl::fromLocalFile(file.path);
    dropOnRow(table, row, urls);

    ASSERT_TRUE(QTest::qWaitFor([&] { return openNotes().size() == 3; }, 60000));
    for (const ImportFile &file : files.mid(0, 3)) {
        expectNoteOfKind(file);
        const QFileInfo source(file.path);
        const QString saved =
            subject + QLatin1Char('/') + source.completeBaseName() + QLatin1Char('.') + file.kind;
        EXPECT_TRUE(QFileInfo(saved).isFile()) << saved.toStdString();
        if (KVQNote *note = noteHoldingCopyOf(file.path)) {
            EXPECT_EQ(note->fileURL(), QUrl::fromLocalFile(saved));
        }
    }
    bool attached = false;
    for (QDirIterator it(subject, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        if (QFileInfo(it.next()).fileName() == QStringLiteral("Imported data.qqq"))
            attached = true;
    }
    EXPECT_TRUE(attached) << "the other file is not attached to the subject";

    // The same book dropped again is saved beside the first, which stays as it was.
    const QString first = subject + QStringLiteral("/Imported reader.folianne");
    const QByteArray before = readBytes(first);
    dropOnRow(table, row, {QUrl::fromLocalFile(files.at(1).path)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return openNotes().size() == 4; }, 60000));
    EXPECT_TRUE(QFileInfo(subject + QStringLiteral("/Imported reader 2.folianne")).isFile());
    EXPECT_EQ(readBytes(first), before);
}

TEST_F(AppImportTest, ABookThatCannotBeConvertedIsNamedInAnAlert)
{
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("Novel.epub"));
    ASSERT_TRUE(writeBytes(book, "not a book at all"));
    Alerts alerts;
    const Launch later = launchProgram(privateRoot(), 60000, {}, {book});
    ASSERT_TRUE(later.finished);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString &message : alerts.messages)
                if (message.contains(QStringLiteral("Novel.epub")) &&
                    message.contains(QStringLiteral("could not be converted")))
                    return true;
            return false;
        },
        60000))
        << alerts.messages.join(" | ").toStdString();
}

TEST_F(AppImportTest, AnEpubOpenedFromTheCommandLineBecomesABookNoteShowingItsPages)
{
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("Ecology.epub"));
    ASSERT_TRUE(epubtest::writeFile(book, epubtest::storedZip(epubtest::twoChapterBook())));
    Alerts alerts;
    const Launch later = launchProgram(privateRoot(), 60000, {}, {book});
    ASSERT_TRUE(later.finished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return openNotes().size() == 1; }, 60000))
        << later.errors.toStdString();
    KVQNote *note = openNotes().first();
    EXPECT_EQ(note->fileExtension(), QStringLiteral("folianne"));
    EXPECT_EQ(note->displayName(), QStringLiteral("Ecology"));
    // The book converts, then its pages show in the book pane and the unpacked book is gone.
    NoteBookPane *pane = paneRole<NoteBookPane>(note->panes().spv);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->pageCount() >= 3; }, 120000))
        << alerts.messages.join(" | ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->epubTmpFolder().isEmpty(); }, 60000));
    EXPECT_FALSE(QFileInfo::exists(QDir(note->autoSavePath()).filePath(QStringLiteral("epub_tmp"))));
    const QStringList pdfs = QDir(note->autoSavePath()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    EXPECT_EQ(pdfs.size(), 1) << "the converted book lives in the note's working folder";
    EXPECT_TRUE(alerts.messages.isEmpty()) << alerts.messages.join(" | ").toStdString();
}
