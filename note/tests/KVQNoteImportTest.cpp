/*
 * Checks how a file or web address opened as a document becomes a note. The name picks a route, a
 * video or PDF file is copied into the note's working folder under a name led by a UUID, and the
 * side pane is told to open the copy. An EPUB goes through a converter first, so its pane stays
 * empty until the conversion reports back. The fakes record what the import asked for, and a test
 * ends a conversion by calling the stored handlers itself. SetUp installs the fakes as shared
 * objects and TearDown takes them out again.
 */
#include "KVQNote.h"

#include "NoteBookConverter.h"
#include "NoteBookPane.h"
#include "NoteImportNames.h"
#include "NoteKindFlags.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NoteTestSupport.h"
#include "NoteVideoPane.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>
#include <vector>

namespace {

// Length of a UUID in its text form: 32 hex digits and 4 hyphens.
constexpr int kUuidLength = 36;

TEST(NoteImportNamesTest, EachKindOfFileTakesItsRoute)
{
    using Route = NoteImportNames::Route;
    struct Case
    {
        const char *name;
        Route route;
    } cases[] = {
        {"/tmp/lecture.m4a", Route::Audio},
        {"/tmp/take.CAF", Route::Audio},
        {"/tmp/clip.mov", Route::Video},
        {"/tmp/clip.webm", Route::Video},
        {"/tmp/clip.MKV", Route::Video},
        {"/tmp/notes.txt", Route::None},
        {"/tmp/data.qqq", Route::None},
        {"/tmp/noextension", Route::None},
        {"HTTP://Example.org/lecture.pdf", Route::Video},
        {"https://example.org/talk", Route::Video},
        {"/tmp/Novel.epub", Route::EpubBook},
        {"/tmp/Novel.iBooks", Route::EpubBook},
        {"/tmp/Lecture.PDF", Route::PdfBook},
        {"file:///tmp/Reader.pdf", Route::PdfBook},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NoteImportNames::routeFor(QString::fromUtf8(c.name)), c.route);
    }
}

TEST(NoteImportNamesTest, CopiesAreNamedByTheUuidAndAShortNameThatFitsTheArchive)
{
    const QString uuid = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    // The shortening counts characters and keeps the extension. Sixteen chars.md has 16 characters
    // and stays whole; Chapter one of two.pdf becomes 12 characters plus .pdf, again 16 in all.
    // The video limit lets one more through, 13 characters plus .mov. The name with umlauts is
    // also cut to 16 characters, although it takes more bytes.
    struct Case
    {
        const char *name;
        int keep;
        const char *expected; // after the UUID
    } cases[] = {
        {"Lecture.PDF", NoteImportNames::kBookNameKeep, "Lecture.PDF"},
        {"Sixteen chars.md", NoteImportNames::kBookNameKeep, "Sixteen chars.md"},
        {"Chapter one of two.pdf", NoteImportNames::kBookNameKeep, "Chapter one .pdf"},
        {"Chapter one of two.mov", NoteImportNames::kVideoNameKeep, "Chapter one o.mov"},
        {"Vorlesung über Zellen.pdf", NoteImportNames::kBookNameKeep, "Vorlesung üb.pdf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NoteImportNames::copyName(uuid, QString::fromUtf8(c.name), c.keep),
                  uuid + QString::fromUtf8(c.expected));
    }

    // Whatever the name, the copy's name fits the archive's name field, keeps the UUID whole and
    // is cut between characters, never inside one.
    const QString longMultibyte[] = {
        QStringLiteral("講義ノート第一回細胞生物学入門.") + QString(20, QChar(0x00E9)),
        QStringLiteral("a.") + QString(60, QChar(0x65E5)),
        QStringLiteral("Lecture.pdf") + QStringLiteral("\U0001F600").repeated(40),
        QString(200, QChar(0x00E9)),
    };
    // The names strain the byte limit in different ways: the first two have a long run of
    // multibyte characters after the dot, so the extension itself is long; the third ends in
    // characters that are surrogate pairs, 4 bytes each in UTF-8; the last has no dot at all.
    for (const QString &name : longMultibyte) {
        SCOPED_TRACE(name.toStdString());
        const QString copy = NoteImportNames::copyName(uuid, name, NoteImportNames::kBookNameKeep);
        EXPECT_LE(copy.toUtf8().size(), NoteImportNames::kMaxNameBytes);
        EXPECT_TRUE(copy.startsWith(uuid));
        // Half of a surrogate pair has no UTF-8 form and would come back as a replacement
        // character, so the two strings would differ.
        EXPECT_EQ(QString::fromUtf8(copy.toUtf8()), copy) << "a character was split";
        EXPECT_FALSE(copy.back().isHighSurrogate());
    }
    // A name cut for bytes keeps its extension.
    const QString capped =
        NoteImportNames::capToBytes(uuid + QString(40, QChar(0x00E9)) + QStringLiteral(".pdf"));
    // The input takes 36 + 40 * 2 + 4 = 120 bytes. What is dropped are characters of 2 bytes, so
    // the result may stay one byte below the limit but no more, which the lower bound below allows
    // for.
    EXPECT_TRUE(capped.endsWith(QStringLiteral(".pdf")));
    EXPECT_LE(capped.toUtf8().size(), NoteImportNames::kMaxNameBytes);
    EXPECT_GE(capped.toUtf8().size(), NoteImportNames::kMaxNameBytes - 1);
}

// A side pane that keeps what the import asked of it, as a book pane and as a video pane.
class ImportPane : public NotePane, public NoteBookPane, public NoteVideoPane
{
public:
    explicit ImportPane(NotePaneKind k) : kind(k) {}
    NoteBookPane *bookRole() override { return this; }
    NoteVideoPane *videoRole() override { return this; }
    NotePaneKind kind;
    // Stays empty until the pane is asked to open something; the EPUB test relies on that to see
    // that the pane is still waiting.
    QString opened;
    double currentTime() const override { return 0; }
    void setCurrentTime(double) override {}
    bool openFile(const QString &path) override
    {
        opened = path;
        return true;
    }
    bool openVideo(const QString &url) override
    {
        opened = url;
        return true;
    }
};

// Owns the panes, so the pointers handed to notes stay valid until the vector is cleared or the
// fixture goes. It does not register itself; SetUp does that.
class ImportPanes : public NotePaneFactory
{
public:
    std::vector<std::unique_ptr<ImportPane>> made;
    NotePane *makePane(KVQNote &, NotePaneKind kind) override
    {
        made.push_back(std::make_unique<ImportPane>(kind));
        return made.back().get();
    }
};

// A converter the test finishes by hand; the conversion object is a child of the note.
class FakeConverter : public NoteBookConverter
{
public:
    // When set, convertBook gives a reason, returns null and records nothing.
    bool refuse = false;
    QString book, temporary, destination;
    // Taken from the latest call. Opening another book replaces them, so a test has to finish with
    // one conversion before it starts the next.
    Handlers handlers;
    // Turns null by itself when the object is deleted, which is how the tests see that a
    // conversion is gone.
    QPointer<QObject> conversion;
    QObject *convertBook(const QString &bookPath, const QString &temporaryFolder, const QString &dest,
                         QObject *owner, Handlers h, QString *errorText) override
    {
        if (refuse) {
            *errorText = QStringLiteral("the book is not a zip archive");
            return nullptr;
        }
        book = bookPath;
        temporary = temporaryFolder;
        destination = dest;
        handlers = std::move(h);
        conversion = new QObject(owner);
        // The converter's own work folder inside the one it was given.
        QDir().mkpath(temporaryFolder + QStringLiteral("/unpacked"));
        return conversion;
    }
};

class KVQNoteImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        NotePanes::setFactory(&panes);
        NoteBookConverter::setShared(&converter);
    }
    // Both shared pointers refer to members of this fixture, which is destroyed after TearDown.
    // Left set, they would dangle in whatever test runs next.
    void TearDown() override
    {
        NotePanes::setFactory(nullptr);
        NoteBookConverter::setShared(nullptr);
    }

    // EXPECT is used because ASSERT works only in functions that return void.
    QString file(const QString &name, const QByteArray &bytes = "contents")
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }

    // The note the document controller makes for an opened file: made, then read.
    std::unique_ptr<KVQNote> open(const QString &pathOrURL, const KVQNoteRequest &request = {},
                                  QString *error = nullptr)
    {
        // The app services go in before the read, so an alert raised by the import reaches the
        // fake app. The file URL is also set first, as for an ordinary document, which lets the
        // tests check that an import clears it again.
        auto note = std::make_unique<KVQNote>(request);
        note->setAppServices(&app);
        // fromLocalFile would turn a web address into a file path, so addresses are told apart by
        // how they start, in capitals or not.
        const QUrl url = pathOrURL.startsWith(QLatin1String("http"), Qt::CaseInsensitive)
                             ? QUrl(pathOrURL)
                             : QUrl::fromLocalFile(pathOrURL);
        note->setFileURL(url);
        QString reason;
        if (!note->readFromURLOfTypeError(url, {}, &reason)) {
            if (error)
                *error = reason;
            // The note is destroyed on this return, so a caller gets either a note that was read
            // or null.
            return nullptr;
        }
        return note;
    }

    // Gives null for a null pane, so one check on the result also covers a pane that was never
    // made.
    ImportPane *paneOf(NotePane *pane) { return dynamic_cast<ImportPane *>(pane); }

    QTemporaryDir dir;
    ImportPanes panes;
    FakeConverter converter;
    FakeApp app;
};

TEST_F(KVQNoteImportTest, EachKindOfFileBecomesItsNoteWithTheFileInsideItsWorkingFolder)
{
    struct Case
    {
        const char *name;
        const char *kind;
        NotePaneKind pane; // Book or Video; PageCounter for no pane
        bool audioMode;
    } cases[] = {
        {"Lecture.PDF", "folianne", NotePaneKind::Book, true},
        {"Chapter one of two.pdf", "folianne", NotePaneKind::Book, true},
        {"lecture.mov", "reelquist", NotePaneKind::Video, false},
        {"lecture.webm", "reelquist", NotePaneKind::Video, false},
        {"lecture.m4a", "tonequill", NotePaneKind::PageCounter, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round's note was destroyed at the end of its scope, so its pane can be
        // freed now.
        panes.made.clear();
        const QString source = file(QString::fromUtf8(c.name), "the imported bytes");
        auto note = open(source);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->fileExtension(), QString::fromUtf8(c.kind));
        EXPECT_EQ(note->kind().audioMode(), c.audioMode);
        EXPECT_TRUE(note->hasEdited());
        EXPECT_TRUE(note->fileURL().isEmpty()) << "a save would write over the imported file";
        EXPECT_EQ(readBytes(source), "the imported bytes");
        if (c.pane == NotePaneKind::PageCounter) {
            // An audio note has no side pane, and the remaining checks are about the copy that a
            // pane was given.
            EXPECT_EQ(note->panes().first(), nullptr);
            continue;
        }
        ImportPane *pane = paneOf(c.pane == NotePaneKind::Book ? note->panes().spv : note->panes().svv);
        ASSERT_TRUE(pane);
        // openFile gets a plain path but openVideo a URL string, so the video's has to be turned
        // back into a path before the two can be compared alike.
        const QString opened = c.pane == NotePaneKind::Book ? pane->opened : QUrl(pane->opened).toLocalFile();
        EXPECT_EQ(QFileInfo(opened).absolutePath(), QFileInfo(note->autoSavePath()).absoluteFilePath());
        // The UUID the import chose is not known, so 36 letters X stand in for it and both names
        // lose their first 36 characters before they are compared. For Chapter one of two.pdf this
        // leaves Chapter one .pdf on both sides.
        const QString keptName = NoteImportNames::copyName(
            QString(kUuidLength, 'X'), QString::fromUtf8(c.name),
            c.pane == NotePaneKind::Book ? NoteImportNames::kBookNameKeep : NoteImportNames::kVideoNameKeep);
        EXPECT_EQ(QFileInfo(opened).fileName().mid(kUuidLength), keptName.mid(kUuidLength));
        EXPECT_EQ(readBytes(opened), "the imported bytes");
        // A book note is in audio mode like a sound recording, but hides the audio controls; a
        // video note is not in audio mode and does not set this flag.
        EXPECT_EQ(note->kind().hideAudioControls(), c.pane == NotePaneKind::Book);
    }
}

TEST_F(KVQNoteImportTest, AWebAddressInCapitalsIsOpenedByTheVideoPaneNotCopied)
{
    auto note = open(QStringLiteral("HTTP://Video.Example.org/talk"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->fileExtension(), QStringLiteral("reelquist"));
    ImportPane *pane = paneOf(note->panes().svv);
    ASSERT_TRUE(pane);
    // QUrl keeps scheme and host in lower case, hence the lower-case values expected for an
    // address given in capitals.
    EXPECT_EQ(QUrl(pane->opened).host(), QStringLiteral("video.example.org"));
    EXPECT_EQ(QUrl(pane->opened).scheme(), QStringLiteral("http"));
    EXPECT_TRUE(QDir(note->autoSavePath()).entryList(QDir::Files).isEmpty());
}

TEST_F(KVQNoteImportTest, AFileThatCannotBeCopiedOrIsNoNoteKindIsReportedAndLeavesNoWorkingFolder)
{
    // A folder with a book's name. The route is chosen by name, so the import gets as far as the
    // copy and fails there.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Folder.pdf")));
    const struct Case
    {
        QString path;
        const char *said;
    } cases[] = {
        {dir.filePath("Missing.pdf"), "could not be copied"},
        {dir.filePath("Missing.mov"), "could not be copied"},
        {dir.filePath("Folder.pdf"), "could not be copied"},
        {file("notes.txt", "plain words"), "cannot be made into a note"},
        {file("data.qqq", "17 21 34"), "cannot be made into a note"},
    };
    for (const Case &c : cases) {
        const QString &path = c.path;
        SCOPED_TRACE(path.toStdString());
        KVQNote note;
        // Taken before the read and checked below while the note still exists, so the failed read
        // itself has to remove the folder and cannot leave that to the destructor.
        const QString workingFolder = note.autoSavePath();
        QString error;
        EXPECT_FALSE(note.readFromURLOfTypeError(QUrl::fromLocalFile(path), {}, &error));
        EXPECT_TRUE(error.contains(QFileInfo(path).fileName())) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.said))) << error.toStdString();
        // A note that was never made leaves nothing for the next launch to reopen.
        EXPECT_FALSE(QFileInfo::exists(workingFolder));
    }
}

TEST_F(KVQNoteImportTest, ImportingIntoASubjectSavesUnderTheNextFreeNameAndReplacesNothing)
{
    const QString subject = dir.filePath("Biology.syllabind");
    ASSERT_TRUE(QDir().mkpath(subject));
    // Lecture and Lecture 2 are taken, so the next free name is Lecture 3. The different contents
    // let the checks below notice a file that was replaced.
    ASSERT_TRUE(writeBytes(subject + "/Lecture.folianne", "first"));
    ASSERT_TRUE(writeBytes(subject + "/Lecture 2.folianne", "second"));
    const QString pdf = file("Lecture.pdf", "%PDF-1.4 the book");

    KVQNoteRequest request;
    request.importing = true;
    request.assignedClass = subject;
    auto note = open(pdf, request);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->fileURL(), QUrl::fromLocalFile(subject + "/Lecture 3.folianne"));
    EXPECT_TRUE(QFileInfo(subject + "/Lecture 3.folianne").size() > 0);
    // The assignment is used up by the save: the note now has its place through its file URL.
    EXPECT_TRUE(note->kind().assignedClass().isEmpty());
    EXPECT_EQ(readBytes(subject + "/Lecture.folianne"), "first");
    EXPECT_EQ(readBytes(subject + "/Lecture 2.folianne"), "second");
    EXPECT_EQ(readBytes(pdf), "%PDF-1.4 the book");

    // Asked to import with no subject: the note stays untitled.
    KVQNoteRequest noSubject;
    noSubject.importing = true;
    auto untitled = open(pdf, noSubject);
    ASSERT_TRUE(untitled);
    EXPECT_TRUE(untitled->fileURL().isEmpty());
    // The two files from the start and Lecture 3, so the second import wrote nothing into the
    // subject.
    EXPECT_EQ(QDir(subject).entryList(QDir::Files).size(), 3);
}

TEST_F(KVQNoteImportTest, AnEpubBecomesABookNoteOnceConvertedAndItsUnpackedFolderGoes)
{
    // The content does not matter, since the fake converter does not read it.
    const QString epub = file("Novel.epub", "PK not really");
    auto note = open(epub);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->fileExtension(), QStringLiteral("folianne"));
    ImportPane *pane = paneOf(note->panes().spv);
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->opened.isEmpty()) << "the pane waits for the converted book";
    EXPECT_EQ(converter.book, epub);
    EXPECT_EQ(converter.temporary, note->autoSavePath() + "/epub_tmp");
    EXPECT_EQ(QFileInfo(converter.destination).absolutePath(), note->autoSavePath());
    EXPECT_TRUE(converter.destination.endsWith(".pdf"));
    // The import has chosen the name, but the file is the converter's to write.
    EXPECT_FALSE(QFileInfo::exists(converter.destination));
    EXPECT_TRUE(QFileInfo(note->epubTmpFolder()).isDir());

    // Plays the converter's part in its proper order, first the finished file and then the
    // handler. The pane must open the book and the unpacked folder must go within the handler
    // call, since the checks on them run without the event loop.
    ASSERT_TRUE(writeBytes(converter.destination, "%PDF-1.4 converted"));
    converter.handlers.complete(converter.destination);
    EXPECT_EQ(pane->opened, converter.destination);
    EXPECT_FALSE(QFileInfo::exists(note->autoSavePath() + "/epub_tmp"));
    EXPECT_TRUE(note->epubTmpFolder().isEmpty());
    // The conversion object may outlive the handler call, so the event loop runs until it is
    // deleted. The 60 seconds are an upper limit, not a delay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return converter.conversion.isNull(); }, 60000));
}

TEST_F(KVQNoteImportTest, AFailedConversionIsReportedAndTheNoteStays)
{
    auto note = open(file("Novel.epub"));
    ASSERT_TRUE(note);
    converter.handlers.failed(QStringLiteral("page 3 could not be printed"));
    // The alert may arrive through the event loop, so it is waited for instead of being expected
    // at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.alerts.isEmpty(); }, 60000));
    EXPECT_TRUE(app.alerts.first().contains(QStringLiteral("page 3 could not be printed")));
    EXPECT_TRUE(app.alerts.first().contains(QStringLiteral("Novel.epub")));
    EXPECT_EQ(note->fileExtension(), QStringLiteral("folianne"));
    EXPECT_TRUE(paneOf(note->panes().spv));
    EXPECT_FALSE(QFileInfo::exists(note->autoSavePath() + "/epub_tmp"));

    // Cancelled: nothing to say.
    auto cancelled = open(file("Other.epub"));
    ASSERT_TRUE(cancelled);
    // An empty reason means that the conversion was cancelled. The absence of an alert cannot be
    // waited for, so the event loop runs for 20 ms and the count must still be 1, from the first
    // book.
    converter.handlers.failed(QString());
    QTest::qWait(20); // no alert may follow
    EXPECT_EQ(app.alerts.size(), 1);
}

TEST_F(KVQNoteImportTest, ABookTheConverterRefusesIsReportedAndNoNoteIsMade)
{
    converter.refuse = true;
    QString error;
    // A refusal makes the read fail, and the error text has to carry both the book's name and the
    // converter's own reason.
    EXPECT_FALSE(open(file("Broken.epub"), {}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Broken.epub")));
    EXPECT_TRUE(error.contains(QStringLiteral("not a zip archive"))) << error.toStdString();

    // Without a converter at all, the same.
    NoteBookConverter::setShared(nullptr);
    // A different file name from the one above, so the text that the first failure left in the
    // error string cannot satisfy the check.
    EXPECT_FALSE(open(file("Novel.epub"), {}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Novel.epub")));
}

TEST_F(KVQNoteImportTest, ANoteClosedWhileItsBookConvertsStopsTheConversion)
{
    auto note = open(file("Novel.epub"));
    ASSERT_TRUE(note);
    QPointer<QObject> conversion = converter.conversion;
    ASSERT_TRUE(conversion);
    // Destroying a QObject deletes its children on the spot, so the pointer must be null here
    // without the event loop having run.
    note.reset();
    EXPECT_TRUE(conversion.isNull());
}

} // namespace
