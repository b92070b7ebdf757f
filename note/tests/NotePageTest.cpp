/*
 * Drives a note's page by keys, mouse, dropped data and picked files, and checks what becomes of
 * the text, its stamps, the ink, the photos and the paper. Every test builds a PageFixture, which
 * joins one note and one page through a NoteWiring: edits on the page land in the note and its
 * undo manager, and the note's loads, saves and trims reach the page. Alerts, file choices, clocks
 * and the window are replaced by handlers or small fakes. PDF paper is taken in asynchronously, so
 * those tests wait for backgroundFileUsed before they look at the page.
 */
#include "NotePage.h"

#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUndoStack>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

#include "AudioControlsInterface.h"
#include "Background.h"
#include "CharacterStamps.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "DrawingPacket.h"
#include "KVQNote.h"
#include "KVQNoteWindowInterface.h"
#include "NotePageModel.h"
#include "NoteSeeking.h"
#include "NoteStorage.h"
#include "NoteTestSupport.h"
#include "NoteTransport.h"
#include "NoteUndoLists.h"
#include "Photo.h"
#include "PhotoBackground.h"
#include "PhotoEditor.h"
#include "PhotoManager.h"
#include "PhotoRecord.h"
#include "PhotoTextContainer.h"
#include "PropertyList.h"
#include "RecordingControlsInterface.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"
#include "StrokeGroup.h"
#include "UserDefaults.h"

namespace {

// A take running at a fixed recording time.
struct FakeRecorder : RecordingControlsInterface
{
    // 12.5 is exact in binary, so stamps can be compared with ==, and it differs from -1, the time
    // of an untimed character.
    double time = 12.5;
    bool recording() const override { return true; }
    double recordTime() const override { return time; }
};

// A new note with its page in a scroll area, as the window shows it, and its own user defaults.
struct PageFixture
{
    // The order of the members matters: the defaults need the folder's path, and as members are
    // destroyed in reverse, the wiring goes before the page, and the page before the area and the
    // note.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.ini")};
    KVQNote note;
    QScrollArea area;
    std::unique_ptr<NotePage> page;
    std::unique_ptr<NoteWiring> wiring; // the page reaches the note through it, as in a window
    QStringList alerts;

    // With shown the area is put on screen and the constructor waits for it to be exposed, so
    // events meet a laid-out page. With false the page is built and wired all the same, but stays
    // hidden.
    explicit PageFixture(bool shown = true)
    {
        page = std::make_unique<NotePage>(&note, nullptr, &defaults);
        // The page first enters its views here and the wiring is then built from the filled
        // struct, so addToWiring has to come before the NoteWiring.
        NoteWiring::Views views;
        page->addToWiring(views);
        wiring = std::make_unique<NoteWiring>(&note, views);
        page->setAlertHandler([this](const QString &text) { alerts << text; });
        area.resize(800, 600);
        area.setWidget(page->bg());
        if (shown) {
            area.show();
            // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and
            // cannot be used in a constructor.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
        }
    }
    QTextDocument *doc() const { return note.textDocument(); }
    void caret(int at)
    {
        QTextCursor c(doc());
        c.setPosition(at);
        page->text()->setTextCursor(c);
    }
    // QDir sorts by name unless told otherwise, so lists taken before and after an action can be
    // compared directly.
    QStringList workingFiles() const { return QDir(note.autoSavePath()).entryList(QDir::Files); }
    // The topmost layer of the paper.
    QObject *top() const { return page->bg()->children().last(); }
};

QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes straight into bytes, which holds the whole PNG as soon as save returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST(NotePageTest, NewNoteGetsTwentyEightEmptyLinesWithoutTimes)
{
    PageFixture f;
    // 28 newlines make 29 blocks, and Qt's characterCount() is 29 because it includes the closing
    // paragraph separator. The stamps leave that one out, so each column has 28 entries.
    EXPECT_EQ(f.doc()->toPlainText(), QString(28, '\n'));
    const CharacterStamps &s = f.note.stamps();
    ASSERT_EQ(s.charTimecodes.size(), 28);
    ASSERT_EQ(s.systemTimecodes.size(), 28);
    ASSERT_EQ(s.highlighting.size(), 28);
    ASSERT_EQ(s.universalTCs.size(), 28);
    for (int i = 0; i < 28; ++i) {
        EXPECT_EQ(s.charTimecodes[i], -1.0);
        EXPECT_EQ(s.systemTimecodes[i], s.systemTimecodes[0]); // one moment for all
        EXPECT_EQ(s.highlighting[i], 0);
        EXPECT_EQ(s.universalTCs[i], MakeEmptyUniversalTimecode());
    }
    // The loop compares the entries only with the first one, so 28 zeros would get through it;
    // this line rules them out.
    EXPECT_GT(s.systemTimecodes[0], 0);
    // The page view reads the note's own arrays, and the note and its seeking reach the page.
    EXPECT_EQ(f.page->playText()->characterStamps(), &f.note.stamps());
    EXPECT_EQ(f.note.seeking()->parts().page, static_cast<NotePageInterface *>(f.page.get()));
    EXPECT_EQ(f.page->text()->document(), f.doc());
    // A new note is not edited, and ends construction in text mode.
    EXPECT_FALSE(f.note.hasEdited());
    EXPECT_EQ(f.page->mode(), NoteMode::Text);
    EXPECT_EQ(f.note.currentMode(), NoteMode::Text);
    EXPECT_EQ(f.top(), f.page->text());
}

TEST(NotePageTest, TypingInTheTextViewStampsEveryUnitAndIsUndoable)
{
    PageFixture f;
    FakeRecorder recorder;
    // The clock has to be set before the typing: while recording() is true, each typed character
    // is stamped with recordTime().
    f.note.seeking()->setClock(f.note.transport(), &recorder);

    f.caret(0);
    QTest::keyClicks(f.page->text(), "hi");
    QTest::keyClick(f.page->text(), Qt::Key_Return);
    EXPECT_TRUE(f.doc()->toPlainText().startsWith("hi\n\n"));
    const CharacterStamps &s = f.note.stamps();
    // Two letters and a Return add 3 entries to the 28. They go in at the front, so 0 to 2 hold
    // 12.5 and entry 3 is the old first newline, still at -1.
    ASSERT_EQ(s.charTimecodes.size(), 31);
    EXPECT_EQ(s.charTimecodes.mid(0, 4), (QList<double>{12.5, 12.5, 12.5, -1}));
    EXPECT_TRUE(f.note.hasEdited());

    // The note's undo manager takes the typing back with its stamps.
    ASSERT_GT(f.note.undoManager()->count(), 0);
    // The number of steps the typing makes is left open, so the loop runs until nothing can be
    // undone. The 28 starting lines survive this, which shows that they are not an undoable change
    // themselves.
    while (f.note.undoManager()->canUndo())
        f.note.undoManager()->undo();
    EXPECT_EQ(f.doc()->toPlainText(), QString(28, '\n'));
    // s refers to the note's own columns, so it shows their state after the undo without being
    // fetched again.
    EXPECT_EQ(s.charTimecodes, QList<double>(28, -1.0));

    // The page follows the text's height: page view = text, paper and layers 22 taller.
    for (int i = 0; i < 60; ++i)
        QTest::keyClick(f.page->text(), Qt::Key_Return);
    const int th = f.page->text()->height();
    // The area is 600 high, so the text must have outgrown it and not merely filled it.
    EXPECT_GT(th, 600);
    EXPECT_EQ(f.page->playText()->height(), th);
    EXPECT_EQ(f.page->bg()->height(), th + 22);
    // The layers are placed in the paper's coordinates, so covering it fully means that their
    // geometry equals its rect.
    EXPECT_EQ(f.page->drawing()->geometry(), f.page->bg()->rect());
    EXPECT_EQ(f.page->photoBackground()->geometry(), f.page->bg()->rect());
}

TEST(NotePageTest, ModeSwitchPutsTheModesLayerOnTop)
{
    PageFixture f;
    // top is the widget expected last among the paper's children, which is where Qt keeps the one
    // stacked on top.
    struct Case
    {
        NoteMode mode;
        QObject *top;
        bool textEditable;
    };
    // No two neighbouring rows share a layer, so every switch has to restack something; the page
    // starts in text mode. Selection and Highlight both raise the play text and differ only in its
    // highlighter flag.
    const Case cases[] = {
        {NoteMode::Selection, f.page->playText(), false},
        {NoteMode::Drawing, f.page->drawing(), false},
        {NoteMode::Text, f.page->text(), true},
        {NoteMode::Highlight, f.page->playText(), false},
        {NoteMode::Camera, f.page->photoBackground(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        f.page->setNoteMode(c.mode);
        EXPECT_EQ(f.note.currentMode(), c.mode);
        EXPECT_EQ(f.top(), c.top);
        EXPECT_EQ(!f.page->text()->isDisplayOnly(), c.textEditable);
        EXPECT_EQ(f.page->playText()->highlighter(), c.mode == NoteMode::Highlight);
        EXPECT_EQ(f.page->pm()->editing(), c.mode == NoteMode::Camera);
    }
    // The photo hint is shown on the first switch to camera mode only.
    f.page->setNoteMode(NoteMode::Text);
    // The table ended in camera mode, so the page leaves it and enters it again; the list must
    // still hold just the one hint from the first time.
    f.page->setNoteMode(NoteMode::Camera);
    EXPECT_EQ(f.alerts, QStringList{"Click where you want to insert a photo."});
    // That the hint was shown is remembered in the defaults, under a key that has its own name as
    // the value.
    EXPECT_EQ(f.defaults.stringForKey("PhotoFirstUse"), "PhotoFirstUse");
}

TEST(NotePageTest, DrawingModeLengthensTheTextToTheInkLayersBottomAndStops)
{
    PageFixture f;
    f.page->setNoteMode(NoteMode::Drawing);
    // The height is read after the switch, when the ink layer has grown along with the text. The
    // text may therefore end a little above this value, which the 60 below allows for.
    const double target = f.page->drawing()->height() - 24;
    EXPECT_GE(f.page->playText()->lowestCharLocation(), target - 60);
    // Entering again adds nothing more: the target grows with the text, but is taken once.
    const int length = f.doc()->characterCount();
    // The ink layer is 22 taller than the text, so its bottom moves down with each added line, and
    // a target read again after each line would keep receding. A second entry may still add
    // something, but no more than 12 characters.
    f.page->setNoteMode(NoteMode::Drawing);
    EXPECT_LE(f.doc()->characterCount() - length, 12);
}

TEST(NotePageTest, StrokeDrawnWithTheMouseGoesOnTheNotesUndoList)
{
    PageFixture f;
    f.page->setNoteMode(NoteMode::Drawing);
    f.page->changeDrawingMode(1); // plain pen
    Drawing *ink = f.page->drawing();
    const qsizetype before = f.note.undoLists()->undoList().size();
    QTest::mousePress(ink, Qt::LeftButton, {}, QPoint(200, 120));
    // The path falls by a quarter of its run: x 210 gives y 122 in integer division, and x 300
    // gives 145, the point of the release. Press, ten moves and release must come out as one
    // stroke.
    for (int x = 210; x <= 300; x += 10)
        QTest::mouseMove(ink, QPoint(x, 120 + (x - 200) / 4));
    QTest::mouseRelease(ink, Qt::LeftButton, {}, QPoint(300, 145));

    ASSERT_EQ(ink->model().strokes().size(), 1);
    ASSERT_EQ(f.note.undoLists()->undoList().size(), before + 1);
    // The list holds the object that a step belongs to, here the ink's model, and so one undo on
    // the note's manager takes back the stroke.
    EXPECT_EQ(f.note.undoLists()->undoList().last(), &ink->model());
    f.note.undoManager()->undo();
    EXPECT_TRUE(ink->model().strokes().isEmpty());
    f.note.undoManager()->redo();
    EXPECT_EQ(ink->model().strokes().size(), 1);
}

TEST(NotePageTest, TypingAboveMovesAnchoredPhotoAndInkDownWithTheirLine)
{
    PageFixture f;
    RichTextView *view = f.page->playText();
    const double lineTop = view->locationForCharacter(12).y();

    PhotoRecord record;
    // No such file is written here; the record alone is enough for a photo with a frame and an
    // anchor.
    record.filename = "x.png";
    record.rect = QRectF(450, lineTop, 100, 60);
    Photo *photo = f.page->pm()->addPhoto(record);
    ASSERT_TRUE(photo);
    ASSERT_TRUE(photo->hasValidStoredLocation());

    DrawingModel &ink = f.page->drawing()->model();
    auto packet = DrawingPacket::initWithOriginTimecode(QPointF(200, lineTop), 1.0);
    packet->addPoint(QPointF(260, lineTop + 10));
    // The model takes the packet over in adoptPacket, and the add works with what that returns.
    // After the move, packet must not be used any more.
    ink.addDrawingPacketUsingRedo(ink.adoptPacket(std::move(packet)), true);
    ASSERT_EQ(ink.strokeGroups().size(), 1u);
    // A stroke just drawn has no anchor yet; the first edit gives it one before the text moves.
    StrokeGroup *group = ink.strokeGroups().front().get();
    ASSERT_FALSE(group->hasValidStoredLocation());

    const double photoY = photo->frame().y();
    const double groupY = group->bounds().y();
    const int photoAnchor = photo->charIndex();
    f.caret(0);
    // Each round types 3 characters and adds one line. After three rounds the photo's anchor is 9
    // further on, and what was character 12 is character 21.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClicks(f.page->text(), "ab");
        QTest::keyClick(f.page->text(), Qt::Key_Return);
    }
    EXPECT_EQ(photo->charIndex(), photoAnchor + 9);
    EXPECT_TRUE(group->hasValidStoredLocation());
    const double dy = view->locationForCharacter(12 + 9).y() - lineTop;
    // Guards the two comparisons below: with a dy near 0 they would hold even if the photo and the
    // ink had stayed where they were.
    ASSERT_GT(dy, 30);
    EXPECT_NEAR(photo->frame().y(), photoY + dy, 1.0);
    EXPECT_NEAR(group->bounds().y(), groupY + dy, 1.0);

    // Undoing the typing brings both back.
    while (f.note.undoManager()->canUndo())
        f.note.undoManager()->undo();
    EXPECT_NEAR(photo->frame().y(), photoY, 1.0);
    // Fetched from the model again, because the plain pointer in group is good only while the
    // model keeps that same object.
    EXPECT_NEAR(ink.strokeGroups().front()->bounds().y(), groupY, 1.0);
}

TEST(NotePageTest, PaperSegmentFollowsTheStyle)
{
    PageFixture f(false);
    EXPECT_FALSE(f.defaults.contains("defaultBackgroundStyle")); // absent: lined
    EXPECT_EQ(f.page->bg()->style(), 1);
    EXPECT_EQ(f.page->paperSegment(), 1);
    f.page->paperSelectionChanged(3);
    // Segments and styles are numbered apart: lined paper is 1 in both, but graph paper is segment
    // 3 and goes into the defaults as 2.
    EXPECT_EQ(f.page->bg()->style(), Background::Graph);
    EXPECT_EQ(f.page->paperSegment(), 3);
    EXPECT_EQ(f.defaults.integerForKey("defaultBackgroundStyle"), 2);
    // The next note starts on graph paper.
    KVQNote second;
    NotePage secondPage(&second, nullptr, &f.defaults);
    EXPECT_EQ(secondPage.bg()->style(), Background::Graph);

    // A cancelled PDF choice on yellow paper goes back to the legal-paper segment.
    f.page->paperSelectionChanged(2);
    f.page->setFileChooser([](const QString &, const QString &) { return QString(); });
    // Segment 4 is PDF paper and asks the chooser for a file, so the chooser must be set first.
    // Without a file the yellow paper stays and the segment returns to 2.
    f.page->paperSelectionChanged(4);
    EXPECT_EQ(f.page->paperSegment(), 2);
    EXPECT_FALSE(f.page->onPDF());
}

TEST(NotePageTest, DroppedImageDataBecomesAPhotoBelowWhichTheTextGrows)
{
    PageFixture f;
    ASSERT_TRUE(f.page->importPhotoFromData(pngBytes(2000, 1000), QPointF(100, 300)));
    ASSERT_EQ(f.page->pm()->photos().size(), 1);
    const Photo *photo = f.page->pm()->photos().first();
    // Scaled so that 50 + width fits the paper; the top 40 above the point.
    const double w = f.page->bg()->width() - 50.0;
    EXPECT_NEAR(photo->frame().width(), w, 1.0);
    // The 2000 x 1000 image keeps its 2:1 shape, hence half of w. For the top, the drop at y 300
    // less 40 gives 260.
    EXPECT_NEAR(photo->frame().height(), w / 2, 1.0);
    EXPECT_NEAR(photo->frame().y(), 260, 1.0); // then on its line
    EXPECT_TRUE(f.note.hasEdited());
    // Its file is in the working folder, named after the note's time (none: -1).
    const QStringList files = f.workingFiles().filter("Capture-1.000000.tiff");
    ASSERT_EQ(files.size(), 1);
    // The record holds the bare file name and no folder, just as entryList gives it.
    EXPECT_EQ(f.page->pm()->representation().first().toMap().value("filename").toString(), files.first());
    // The text reaches below the photo, and the page waits in camera mode to go back to text.
    EXPECT_GE(f.page->playText()->height(), photo->frame().bottom());
    EXPECT_EQ(f.page->mode(), NoteMode::Camera);
    EXPECT_EQ(f.page->revertToModeAfterPhotoMove(), NoteMode::Text);
    EXPECT_TRUE(f.alerts.isEmpty()); // no first-use hint on the way through camera mode
    f.page->optionalRevert();
    EXPECT_EQ(f.page->mode(), NoteMode::Text);

    // The text keeps 10 clear left, right and above the photo, none below (text coordinates).
    const QList<QRectF> &paths = f.page->textContainer()->exclusionPaths();
    ASSERT_EQ(paths.size(), 1);
    // 10 on the left and 10 on the right add 20 to the width; 10 above and nothing below add 10 to
    // the height.
    EXPECT_EQ(paths.first().size(), photo->frame().size() + QSizeF(20, 10));
}

TEST(NotePageTest, DataOrFilesThatAreNoImageAddNoPhoto)
{
    PageFixture f(false);
    const QStringList before = f.workingFiles();
    QByteArray truncated = pngBytes(40, 40);
    // 30 bytes keep the PNG signature and most of the header chunk, which ends at byte 33, but no
    // pixels. The data starts like a PNG and still cannot be decoded.
    truncated.truncate(30);
    for (const QByteArray &bad : {QByteArray("not an image at all"), QByteArray(), truncated}) {
        EXPECT_FALSE(f.page->importPhotoFromData(bad, QPointF(10, 100)));
    }
    EXPECT_TRUE(f.page->pm()->photos().isEmpty());
    EXPECT_EQ(f.workingFiles(), before);
    // An accepted import leaves the page in camera mode; a refused one must not switch it.
    EXPECT_EQ(f.page->mode(), NoteMode::Text);

    // A picked file that is no image: one alert, no photo and no copy left behind.
    const QString bogus = f.dir.filePath("notes.png");
    QFile file(bogus);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The name ends in .png while the contents are text, so the extension would let the file
    // through and the contents have to decide.
    file.write("plain text");
    // Closed here so that the text is on disk before the page opens the file.
    file.close();
    QString offered;
    // Plays the file panel: it notes the filter it is given and picks the bogus file whatever that
    // filter says.
    f.page->setFileChooser([&](const QString &, const QString &filter) {
        offered = filter;
        return bogus;
    });
    f.page->addPhotoAt(QPointF(10, 100));
    // The panel offers images only, not every file (the note's own among them).
    EXPECT_TRUE(offered.contains(QStringLiteral("*.png"))) << offered.toStdString();
    EXPECT_TRUE(offered.contains(QStringLiteral("*.jpg"))) << offered.toStdString();
    EXPECT_FALSE(offered.contains(QStringLiteral("tonequill"))) << offered.toStdString();
    EXPECT_EQ(f.alerts, QStringList{"The file could not be loaded. Please select an image file."});
    EXPECT_TRUE(f.page->pm()->photos().isEmpty());
    EXPECT_EQ(f.workingFiles(), before);
}

TEST(NotePageTest, PickedImageFileIsCopiedUnderAShortNameAndFitsThePaper)
{
    PageFixture f(false);
    // With the paper 700 wide and the photo at x 100, 600 is left: a scale of 0.3, which turns
    // 2000 x 1000 into 600 x 300.
    f.page->setPageWidth(700);
    const QString path = f.dir.filePath("holiday-pictures-from-the-beach.jpeg");
    QImage image(2000, 1000, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(path, "JPEG"));
    ASSERT_TRUE(f.page->addPhotoFromFileAt(path, QPointF(100, 30)));
    ASSERT_EQ(f.page->pm()->photos().size(), 1);
    const Photo *photo = f.page->pm()->photos().first();
    // (700 - 100) / 2000 in single precision.
    EXPECT_NEAR(photo->frame().width(), 600, 0.001);
    // 0.3 has no exact float value, so the scaled sizes are off by a trace and need a tolerance,
    // while x is not scaled and is compared exactly.
    EXPECT_NEAR(photo->frame().height(), 300, 0.001);
    EXPECT_EQ(photo->frame().x(), 100);
    EXPECT_NEAR(photo->frame().y(), 8, 1.0); // 22 above the click, then on its line
    const QStringList files = f.workingFiles().filter("holiday");
    ASSERT_EQ(files.size(), 1);
    // The base name is cut to its first 20 characters, "holiday-pictures-fro", and the extension
    // is kept whole.
    EXPECT_TRUE(files.first().endsWith("holiday-pictures-fro.jpeg"));
    // 20 characters and 5 for ".jpeg" make 25. A UUID with hyphens but no braces has 36, and
    // nothing stands between the two parts.
    EXPECT_EQ(files.first().size(), 36 + 25); // a UUID in front
}

TEST(NotePageTest, CropSheetCancelKeepsTheCropAndTheNextRequestOpensAgain)
{
    PageFixture f;
    ASSERT_TRUE(f.page->importPhotoFromData(pngBytes(200, 100), QPointF(100, 300)));
    Photo *photo = f.page->pm()->photos().first();
    const QRectF crop = photo->crop();

    // The rectangle goes to the sheet only; after a cancel the photo must still have the crop read
    // above.
    f.page->pm()->editPhotoWithCrop(photo, QRectF(0.1, 0.1, 0.5, 0.5));
    ASSERT_TRUE(f.page->photoEditor());
    EXPECT_TRUE(f.page->photoEditor()->window()->isVisible());
    EXPECT_TRUE(f.page->photoEditor()->window()->isModal());
    f.page->photoEditor()->window()->close(); // the title bar's close is Cancel
    EXPECT_EQ(photo->crop(), crop);
    // cropping() must be null again once the sheet has ended, after Cancel here as after Done
    // below.
    EXPECT_EQ(f.page->pm()->cropping(), nullptr);

    f.page->pm()->editPhotoWithCrop(photo, QRectF(0.1, 0.1, 0.5, 0.5));
    ASSERT_TRUE(f.page->photoEditor());
    f.page->photoEditor()->setCrop(QRectF(0.2, 0.2, 0.4, 0.4));
    f.page->photoEditor()->done();
    EXPECT_NE(photo->crop(), crop);
    EXPECT_EQ(f.page->pm()->cropping(), nullptr);
}

// While the crop sheet is up the note's saves wait; each way the sheet ends lets them run, once.
TEST(NotePageTest, CropSheetHoldsTheNotesSavesUntilItEnds)
{
    struct Case
    {
        const char *name;
        std::function<void(PhotoEditor *)> end;
    };
    // The last row destroys the window with neither Done nor Cancel, and the activity has to end
    // then too.
    const Case cases[] = {
        {"Done", [](PhotoEditor *editor) { editor->done(); }},
        {"Cancel", [](PhotoEditor *editor) { editor->window()->close(); }},
        {"sheet gone", [](PhotoEditor *editor) { delete editor->window(); }},
    };
    PageFixture f;
    ASSERT_TRUE(f.page->importPhotoFromData(pngBytes(200, 100), QPointF(100, 300)));
    Photo *photo = f.page->pm()->photos().first();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.page->pm()->editPhotoWithCrop(photo, QRectF(0.1, 0.1, 0.5, 0.5));
        ASSERT_TRUE(f.page->photoEditor());
        EXPECT_TRUE(f.note.isActivityRunning());
        int saves = 0;
        // Despite its name the call does not run the block at once: it is held back while the
        // sheet's activity runs, so saves is still 0. It then runs as the activity ends, without a
        // turn of the event loop.
        f.note.performSynchronousFileAccessUsingBlock([&] { ++saves; });
        EXPECT_EQ(saves, 0) << "a save ran under the sheet";
        c.end(f.page->photoEditor());
        EXPECT_FALSE(f.note.isActivityRunning());
        EXPECT_EQ(saves, 1);
        EXPECT_EQ(f.page->pm()->cropping(), nullptr);
        // deleteLater takes effect when control returns to an event loop, which this loop does not
        // do. Sending the events by hand clears the old sheet away before the next row opens one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(NotePageTest, PDFPaperAppendsUntimedLinesDownToItsEnd)
{
    PageFixture f(false);
    const QString pdf = f.dir.filePath("a-rather-long-handout-name.pdf");
    {
        // The inner block destroys the painter and then the writer, so the PDF is complete on disk
        // before the page reads it.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.drawText(100, 100, "page one");
        writer.newPage();
        painter.drawText(100, 100, "page two");
    }
    const int undoSteps = f.note.undoManager()->count();
    // Taken before the PDF arrives, because the number of added lines follows from the height the
    // text had until then.
    const int pageHeight = f.page->playText()->height();
    QSignalSpy used(f.page.get(), &NotePage::backgroundFileUsed);
    ASSERT_TRUE(f.page->setBackgroundFileFromPath(pdf));
    // wait() is satisfied only by a signal that arrives while it waits, so the result has to come
    // after the call that starts the loading has returned.
    ASSERT_TRUE(used.wait(60000));
    ASSERT_TRUE(used.first().first().toBool());

    const double adjusted = f.page->bg()->adjustedHeight();
    // A line is 22 high and only whole lines are added. If 100 were to be filled, n would be 4,
    // which covers 88 and leaves 12.
    const int n = int((adjusted - pageHeight) / 22);
    ASSERT_GT(n, 0);
    const CharacterStamps &s = f.note.stamps();
    EXPECT_EQ(f.doc()->toPlainText(), QString(28 + n, '\n'));
    EXPECT_TRUE(s.isInStepWith(28 + n));
    EXPECT_EQ(s.charTimecodes, QList<double>(28 + n, -1.0));
    EXPECT_EQ(f.note.undoManager()->count(), undoSteps); // not an undoable change
    EXPECT_TRUE(f.page->onPDF());
    EXPECT_EQ(f.page->paperSegment(), 4);
    // Since n is rounded down, the text may end up to one line above the paper's bottom.
    EXPECT_GE(f.page->playText()->height(), adjusted - 22);
    const QString stored = QFileInfo(f.page->pdfBackgroundPath()).fileName();
    EXPECT_EQ(QFileInfo(f.page->pdfBackgroundPath()).dir(), QDir(f.note.autoSavePath()));
    EXPECT_TRUE(stored.endsWith("a-rather-long-handou.pdf")) << stored.toStdString();

    // A file that is no PDF leaves the PDF paper and the text as they were.
    const QString bogus = f.dir.filePath("bogus.pdf");
    QFile file(bogus);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file begins like a PDF and fails only when it is opened. The call therefore still
    // returns true, and the signal brings the false.
    file.write("%PDF-1.4 nothing here");
    file.close();
    const int length = f.doc()->characterCount();
    const QStringList files = f.workingFiles();
    // Emptied so that first() below is the result for the second file and not the one for the
    // handout.
    used.clear();
    EXPECT_TRUE(f.page->setBackgroundFileFromPath(bogus)) << "copied, then opened";
    ASSERT_TRUE(used.wait(60000));
    EXPECT_FALSE(used.first().first().toBool());
    EXPECT_TRUE(f.page->onPDF());
    EXPECT_EQ(QFileInfo(f.page->pdfBackgroundPath()).fileName(), stored);
    EXPECT_EQ(f.doc()->characterCount(), length);
    // The copy of the refused file must be gone from the working folder again.
    EXPECT_EQ(f.workingFiles(), files);
}

TEST(NotePageTest, ColourChangesTheInkOnlyInDrawingMode)
{
    PageFixture f(false);
    const QColor before = f.page->drawing()->color();
    // The same call leaves the ink alone here and changes it after the switch below, so the mode
    // alone decides.
    f.page->changeColor(QColor(Qt::red)); // text mode
    EXPECT_EQ(f.page->drawing()->color(), before);
    f.page->setNoteMode(NoteMode::Drawing);
    f.page->changeColor(QColor(Qt::red));
    EXPECT_EQ(f.page->drawing()->color(), QColor(Qt::red));

    f.page->brushChange(30);
    EXPECT_EQ(f.page->drawing()->lineWidth(), 30.0f);
    f.page->changeDrawingMode(3);
    EXPECT_EQ(f.page->drawing()->tool(), InkTool::Eraser);
    f.page->changeDrawingMode(0);
    EXPECT_EQ(f.page->drawing()->tool(), InkTool::Caligraphy);
    EXPECT_EQ(f.defaults.integerForKey("lastDrawingTool"), 0);
    f.page->changeDrawingMode(42); // counts as the plain pen
    EXPECT_EQ(f.page->drawing()->tool(), InkTool::Pen);
    // The tool after the fallback is what gets stored, 1 and not 42.
    EXPECT_EQ(f.defaults.integerForKey("lastDrawingTool"), 1);
}

TEST(NotePageTest, FontSizeAppliesToTheWholeTextAndKeepsStampsAndBold)
{
    PageFixture f(false);
    f.caret(0);
    QTest::keyClicks(f.page->text(), "bold");
    QTextCursor c(f.doc());
    c.setPosition(0);
    c.setPosition(4, QTextCursor::KeepAnchor);
    f.page->text()->setTextCursor(c);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    f.page->text()->changeSelectedAttributes(bold);
    // A copy and not a reference, so it keeps the times from before the font change.
    const StampColumn<double> times = f.note.stamps().charTimecodes;

    f.page->setFontSize("20");
    // The size is kept in two places, the user defaults and the note's own dictionary, as text in
    // both.
    EXPECT_EQ(f.defaults.stringForKey("custom_font_size"), "20");
    EXPECT_EQ(f.note.dict().value("individual_font_size").toString(), "20");
    // 1 and 3 lie in the bold word, 10 and 30 among the empty lines after it; the text is 4 + 28 =
    // 32 characters long.
    for (int at : {1, 3, 10, 30}) {
        SCOPED_TRACE(at);
        QTextCursor probe(f.doc());
        probe.setPosition(at);
        EXPECT_EQ(probe.charFormat().font().pointSizeF(), 20.0);
    }
    QTextCursor first(f.doc());
    first.setPosition(2);
    EXPECT_EQ(first.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(f.note.stamps().charTimecodes, times);

    // Without a selection nothing becomes the default font; with one its font does.
    f.caret(2);
    f.page->useSelectedFontForNewNotes();
    EXPECT_FALSE(f.defaults.contains("defaultFontName"));
    ASSERT_EQ(f.alerts.size(), 1);
    EXPECT_TRUE(f.alerts.first().startsWith("Error: To choose a default font"));
    // c still selects "bold", because a change of format moves no characters.
    f.page->text()->setTextCursor(c);
    f.page->useSelectedFontForNewNotes();
    EXPECT_EQ(f.defaults.doubleForKey("defaultFontSize"), 20.0);
    EXPECT_TRUE(f.defaults.contains("defaultFontName"));
}

TEST(NotePageTest, ClickBesideTheWordsSeeksToTheInkElseThePhotoUnderIt)
{
    struct FakeAudio : AudioControlsInterface
    {
        // -1 shows that no seek has come yet; the seeks expected below write 30 and 4.
        double time = -1;
        double currentTime() const override { return time; }
        void setCurrentTime(double t) override { time = t; }
    } audio;
    PageFixture f(false);
    f.note.seeking()->setClock(&audio, f.note.transport()); // an audio note: clicks seek the player
    f.note.seeking()->setUserDefaults(&f.defaults);

    PhotoRecord record;
    record.filename = "x.png";
    // The photo covers x 300 to 400 and y 100 to 180, so a click at (20, 140) misses it and one at
    // (350, 140) hits.
    record.rect = QRectF(300, 100, 100, 80);
    record.timecode = 30;
    record.absolutePosition = true;
    ASSERT_TRUE(f.page->pm()->addPhoto(record));
    f.page->processTouch(QPointF(20, 140)); // beside the photo
    EXPECT_EQ(audio.time, -1.0);
    f.page->processTouch(QPointF(350, 140));
    EXPECT_EQ(audio.time, 30.0);
    // Ink over the photo takes the press first and seeks to its own time.
    DrawingModel &ink = f.page->drawing()->model();
    // The stroke runs from x 340 to 360 at y 140, so (350, 140) is on both ink and photo, and the
    // time, 4 or 30, tells which of them answered.
    auto packet = DrawingPacket::initWithOriginTimecode(QPointF(340, 140), 4.0);
    packet->addPoint(QPointF(360, 140));
    ink.addDrawingPacketUsingRedo(ink.adoptPacket(std::move(packet)), true);
    f.page->processTouch(QPointF(350, 140));
    EXPECT_EQ(audio.time, 4.0);

    // The page is gone with its wiring: the note's seeks no longer reach it.
    f.wiring.reset();
    // The wiring was reset first, while the page whose views it was built from still existed. The
    // player was set by setClock and not by the page, so it stays.
    f.page.reset();
    EXPECT_EQ(f.note.seeking()->parts().page, nullptr);
    EXPECT_EQ(f.note.seeking()->player(), &audio);
}

TEST(NotePageTest, TrimOfTheRecordingsRetimesInkAndPhotos)
{
    PageFixture f(false);
    DrawingModel &ink = f.page->drawing()->model();
    for (double t : {30.0, 90.0, -1.0}) {
        auto packet = DrawingPacket::initWithOriginTimecode(QPointF(100, 150), t);
        packet->addPoint(QPointF(160, 170));
        ink.addDrawingPacketUsingRedo(ink.adoptPacket(std::move(packet)), true);
    }
    PhotoRecord record;
    record.filename = "x.png";
    record.rect = QRectF(300, 100, 100, 80);
    record.timecode = 10;
    record.absolutePosition = true;
    ASSERT_TRUE(f.page->pm()->addPhoto(record));

    // The note kept 25 s .. 75 s of its recordings.
    emit f.note.recordingsTrimmed(25, 50);
    QList<double> inkTimes;
    for (const DrawingPacket *stroke : ink.strokes())
        inkTimes << stroke->timecode();
    // The signal carries the start and the length kept: 30 - 25 = 5, while 90 - 25 = 65 lies past
    // the end and becomes 50. -1 means untimed and is left alone.
    EXPECT_EQ(inkTimes, (QList<double>{5, 50, -1}));
    // 10 - 25 lies before the start, so the time is raised to 0.
    EXPECT_EQ(f.page->pm()->photos().first()->timecode(), 0);
}

TEST(NotePageTest, PaneSnapshotIsAtMostHalfThePaperWideAndAddsNoLines)
{
    PageFixture f;
    f.page->setPageWidth(900);
    const int length = f.doc()->characterCount();
    auto snapshot = [](int width) {
        QImage image(width, 100, QImage::Format_RGB32);
        image.fill(Qt::green);
        return image;
    };
    ASSERT_TRUE(f.page->importPhotoFromVideo(snapshot(800)));
    EXPECT_EQ(f.page->revertToModeAfterPhotoMove(), NoteMode::Text);
    ASSERT_TRUE(f.page->importPhotoFromVideo(snapshot(300)));
    QList<double> widths;
    for (const Photo *photo : f.page->pm()->photos()) {
        // Rounded to hundredths, so that small scaling errors do not upset the exact comparison of
        // the lists.
        widths << std::round(photo->frame().width() * 100) / 100;
        EXPECT_NEAR(photo->frame().x(), 50, 0.01);
    }
    // Sorted so that the result does not hang on the order in which photos() holds the two.
    std::sort(widths.begin(), widths.end());
    // 800 is over the limit of 425 and is scaled down; 300 is under it and keeps its size.
    EXPECT_EQ(widths, (QList<double>{300, 425})); // (900 - 50) / 2
    EXPECT_EQ(f.doc()->characterCount(), length);
    EXPECT_FALSE(f.page->importPhotoFromVideo(QImage()));
    EXPECT_EQ(f.page->pm()->photos().size(), 2);
}

TEST(NotePageTest, PaperPhotoAndInkComeBackWhenTheNoteIsLoaded)
{
    PageFixture f;
    f.page->paperSelectionChanged(3); // graph
    f.caret(0);
    QTest::keyClicks(f.page->text(), "kept");
    ASSERT_TRUE(f.page->importPhotoFromData(pngBytes(120, 90), QPointF(300, 200)));
    DrawingModel &ink = f.page->drawing()->model();
    auto packet = DrawingPacket::initWithOriginTimecode(QPointF(100, 150), 4.0);
    packet->addPoint(QPointF(160, 170));
    ink.addDrawingPacketUsingRedo(ink.adoptPacket(std::move(packet)), true);
    ASSERT_TRUE(f.note.executeSave(MyDocument::AutosaveIntoWorkingFolder))
        << f.note.storage().lastSaveError().toStdString();

    KVQNote loaded;
    NotePage page(&loaded, nullptr, &f.defaults);
    NoteWiring::Views views;
    page.addToWiring(views);
    // The page has to be wired before the load, since this is how the stored paper, photos and ink
    // reach it.
    const NoteWiring wiring(&loaded, views);
    f.defaults.setIntegerForKey(1, "defaultBackgroundStyle"); // the stored style must win
    QString why;
    ASSERT_TRUE(loaded.storage().loadContentsOfFolder(QUrl::fromLocalFile(f.note.autoSavePath()), &why))
        << why.toStdString();
    EXPECT_TRUE(loaded.textDocument()->toPlainText().startsWith("kept\n"));
    EXPECT_TRUE(loaded.stamps().isInStepWith(loaded.textDocument()->characterCount() - 1));
    EXPECT_EQ(page.bg()->style(), Background::Graph);
    EXPECT_EQ(page.paperSegment(), 3);
    ASSERT_EQ(page.pm()->photos().size(), 1);
    // 120 x 90 fits the paper without scaling, so the size comes back exactly.
    EXPECT_EQ(page.pm()->photos().first()->frame().size(), QSizeF(120, 90));
    EXPECT_EQ(page.drawing()->model().strokes().size(), 1);
    // A loaded note opens in selection mode, whereas a new one starts in text mode.
    EXPECT_EQ(page.mode(), NoteMode::Selection);
}

TEST(NotePageTest, InkAndPhotosMadeOnThePageStayWithTheNoteWhenThePageGoes)
{
    PageFixture f;
    f.page->paperSelectionChanged(3); // graph
    ASSERT_TRUE(f.page->importPhotoFromData(pngBytes(120, 90), QPointF(300, 200)));
    DrawingModel &ink = f.page->drawing()->model();
    auto packet = DrawingPacket::initWithOriginTimecode(QPointF(100, 150), 4.0);
    packet->addPoint(QPointF(160, 170));
    ink.addDrawingPacketUsingRedo(ink.adoptPacket(std::move(packet)), true);
    // The note's page model answers what the page holds now.
    const NotePageModel &model = f.note.pageModel();
    EXPECT_EQ(model.drawing(), f.page->drawingRepresentation());
    ASSERT_EQ(model.photos().size(), 1);
    EXPECT_EQ(model.backgroundStyle(), Background::Graph);

    // The window goes; a save without it writes what the page held last.
    ASSERT_TRUE(f.note.executeSave(MyDocument::AutosaveIntoWorkingFolder))
        << f.note.storage().lastSaveError().toStdString();
    // A copy made while the page is still there, against which the save without a page is
    // compared.
    const QVariantMap withPage = f.note.dict();
    f.wiring.reset();
    f.page.reset();
    ASSERT_TRUE(f.note.executeSave(MyDocument::AutosaveIntoWorkingFolder))
        << f.note.storage().lastSaveError().toStdString();
    // Read back from the file on disk, so it shows what the second save wrote and not what the
    // note has in memory.
    const QVariantMap written = *PropertyList::readDictionary(f.note.storage().autosavXmlPath());
    for (const char *key : {"drawing", "images", "backgroundStyle"}) {
        SCOPED_TRACE(key);
        // Without this line a key missing from both maps would compare equal and pass.
        EXPECT_FALSE(withPage.value(key).isNull());
        EXPECT_EQ(written.value(key), withPage.value(key));
    }
}

TEST(NotePageTest, PDFPaperFoundByALoadShowsOnThePage)
{
    PageFixture f;
    const QString pdf = f.dir.filePath("handout.pdf");
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.drawText(100, 100, "paper");
    }
    QSignalSpy used(f.page.get(), &NotePage::backgroundFileUsed);
    ASSERT_TRUE(f.page->setBackgroundFileFromPath(pdf));
    ASSERT_TRUE(used.wait(60000));
    const QString stored = f.page->pdfBackgroundPath();
    ASSERT_TRUE(f.note.executeSave(MyDocument::AutosaveIntoWorkingFolder))
        << f.note.storage().lastSaveError().toStdString();
    // Changed after the save, so the stored note still has the PDF while the page shows graph
    // paper; segment 4 further down must come from the load.
    f.page->paperSelectionChanged(3); // graph
    ASSERT_NE(f.page->paperSegment(), 4);

    // The load finds the paper in the working folder and tells the page, which shows it again.
    QString why;
    ASSERT_TRUE(f.note.storage().loadContentsOfFolder(QUrl::fromLocalFile(f.note.autoSavePath()), &why))
        << why.toStdString();
    EXPECT_EQ(f.page->paperSegment(), 4);
    // The same path as before: the load uses the stored file and makes no copy under a new name.
    EXPECT_EQ(f.page->pdfBackgroundPath(), stored);
    EXPECT_EQ(QFileInfo(stored).dir(), QDir(f.note.autoSavePath()));
}

TEST(NotePageTest, HeightChangesRelayTheWindowWithoutRunawayReentry)
{
    // A window whose layout asks the page to lay out again, as a real one does.
    struct Window : KVQNoteWindowInterface
    {
        NotePage *page = nullptr;
        int calls = 0;
        int depth = 0;
        int maxDepth = 0;
        void resizetmpv() override
        {
            ++calls;
            // depth counts the calls still open, up on entry and down on exit. A maxDepth of 2
            // means the page called the window once more from inside a call.
            maxDepth = std::max(maxDepth, ++depth);
            if (page) {
                page->layoutDidComplete();
                page->processText();
            }
            --depth;
        }
    } window;
    PageFixture f(false);
    window.page = f.page.get();
    f.note.setNoteWindow(&window);
    f.caret(0);
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(f.page->text(), Qt::Key_Return);
    // Detached before the checks, so height changes while the fixture is torn down no longer reach
    // the window.
    f.note.setNoteWindow(nullptr);
    EXPECT_GT(window.calls, 0);
    // One nested call is allowed, for the layout the window itself asks for; a third level would
    // mean that each answer sets off another.
    EXPECT_LE(window.maxDepth, 2);
    EXPECT_EQ(f.page->bg()->height(), f.page->text()->height() + 22);
}

TEST(NotePageTest, ASaveClearsThePlaybackHighlightOfTheNotesOwnPageOnly)
{
    PageFixture f(false);
    f.doc()->setPlainText("some words");
    NotePage copy(&f.note, nullptr, &f.defaults); // a second page of the note, not the wired one
    // Position 3 lies in "some" and position 5 begins "words", so the two pages highlight
    // different words.
    f.page->playText()->setHighlight({3, 1});
    copy.playText()->setHighlight({5, 1});
    const CharacterRange kept = copy.playText()->highlight(); // the view widens it to the word
    // If this range were empty, the checks at the end could not tell a kept highlight from a
    // cleared one.
    ASSERT_GT(kept.length, 0);
    ASSERT_TRUE(f.note.storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder))
        << f.note.storage().lastSaveError().toStdString();
    EXPECT_EQ(f.page->playText()->highlight().length, 0);
    EXPECT_EQ(copy.playText()->highlight().location, kept.location) << "only the note's own page follows it";
    EXPECT_EQ(copy.playText()->highlight().length, kept.length);
}
