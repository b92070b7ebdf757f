// Ink and photos anchored to a line of a note in its real window move with that line as text is
// typed above it, and stay on their lines when the note comes back from its file and the window
// changes width.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

#include "Drawing.h"
#include "DrawingModel.h"
#include "DrawingPacket.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "NotePage.h"
#include "NoteStorage.h"
#include "Photo.h"
#include "PhotoManager.h"
#include "PhotoRecord.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"
#include "StrokeGroup.h"
#include "UserFolders.h"
#include "WaitSteady.h"

#include <cmath>

class NoteWindowAnchorTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(NoteWindowAnchorTest, TypingAboveMovesInkAndPhotoWithTheirLine)
{
    const bool recordFirst = GetParam();
    auto note = std::make_unique<KVQNote>();
    auto window = std::make_unique<KVQNoteWindow>(note.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    NotePage *page = window->page();
    RichTextView *view = page->playText();
    // The first layout and resize burst is over once the line stays where it is.
    ASSERT_TRUE(waitUntilSteady<double>([&] { return view->locationForCharacter(12).y(); }));
    const double lineTop = view->locationForCharacter(12).y();

    PhotoRecord record;
    record.filename = "x.png";
    record.rect = QRectF(450, lineTop, 100, 60);
    Photo *photo = page->pm()->addPhoto(record);
    ASSERT_TRUE(photo);

    DrawingModel &ink = page->drawing()->model();
    auto packet = DrawingPacket::initWithOriginTimecode(QPointF(200, lineTop), 1.0);
    packet->addPoint(QPointF(260, lineTop + 10));
    ink.addDrawingPacketUsingRedo(ink.adoptPacket(std::move(packet)), true);
    ASSERT_EQ(ink.strokeGroups().size(), 1u);
    StrokeGroup *group = ink.strokeGroups().front().get();

    const double photoY = photo->frame().y();
    const double groupY = group->bounds().y();
    if (recordFirst) {
        // As after opening a note: the anchors are recorded before anyone types.
        page->recordInkAnchors();
        page->recordPhotoAnchors();
        ASSERT_TRUE(group->hasValidStoredLocation());
    }
    note->setMode(NoteMode::Text);
    SpellCheckedTextView *text = page->text();
    text->setFocus();
    QTextCursor c(note->textDocument());
    c.setPosition(0);
    text->setTextCursor(c);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClicks(text, "ab");
        QTest::keyClick(text, Qt::Key_Return);
    }
    // The line moved down by the three typed lines; the photo and the ink follow it.
    const auto lineMoved = [&] { return view->locationForCharacter(12 + 9).y() - lineTop; };
    const auto followed = [&] {
        return std::abs(photo->frame().y() - (photoY + lineMoved())) <= 1.0 &&
               std::abs(group->bounds().y() - (groupY + lineMoved())) <= 1.0;
    };
    (void)QTest::qWaitFor([&] { return lineMoved() > 30 && followed(); }, 5000);
    const double dy = lineMoved();
    ASSERT_GT(dy, 30);
    EXPECT_NEAR(photo->frame().y(), photoY + dy, 1.0);
    EXPECT_NEAR(group->bounds().y(), groupY + dy, 1.0);

    window.reset();
    note.reset();
}

INSTANTIATE_TEST_SUITE_P(Anchors, NoteWindowAnchorTest, ::testing::Values(false, true),
                         [](const auto &row) { return row.param ? "Recorded" : "New"; });

// A backspace right after a list marker takes the whole marker: ink further down moves back by
// all of it, so that it keeps its anchor character.
TEST(NoteWindowListAnchorTest, BackspaceOverAListMarkerMovesInkBackByTheWholeMarker)
{
    auto note = std::make_unique<KVQNote>();
    auto window = std::make_unique<KVQNoteWindow>(note.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    NotePage *page = window->page();
    RichTextView *view = page->playText();
    note->setMode(NoteMode::Text);
    SpellCheckedTextView *text = page->text();
    text->setFocus();
    text->setTextCursor(QTextCursor(note->textDocument()));
    QTest::keyClicks(text, "     1. tide");

    const double lineTop = view->locationForCharacter(16).y();
    DrawingModel &ink = page->drawing()->model();
    auto packet = DrawingPacket::initWithOriginTimecode(QPointF(200, lineTop), 1.0);
    packet->addPoint(QPointF(260, lineTop + 10));
    ink.addDrawingPacketUsingRedo(ink.adoptPacket(std::move(packet)), true);
    page->recordInkAnchors();
    const StrokeGroup &group = *ink.strokeGroups().front();
    const int anchor = group.charIndex();
    ASSERT_GT(anchor, 12);

    QTest::keyClick(text, Qt::Key_Return); // the next line starts with "     2. "
    ASSERT_EQ(note->plainText().mid(12, 9), "\n     2. ");
    ASSERT_EQ(group.charIndex(), anchor + 9);
    QTest::keyClick(text, Qt::Key_Backspace);
    ASSERT_EQ(note->plainText().mid(12, 2), "\n\n");
    EXPECT_EQ(group.charIndex(), anchor + 1);

    window.reset();
    note.reset();
}

// Typing below the visible part of the page scrolls the page so the caret stays in sight.
TEST(NoteWindowCaretTest, TypingKeepsTheCaretInSight)
{
    auto note = std::make_unique<KVQNote>();
    auto window = std::make_unique<KVQNoteWindow>(note.get());
    window->resize(800, 500);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QScrollArea *sv = window->sv();
    ASSERT_TRUE(waitUntilSteady<int>([&] { return sv->viewport()->height(); }));
    note->setMode(NoteMode::Text);
    SpellCheckedTextView *text = window->page()->text();
    text->setFocus();
    QTextCursor c(note->textDocument());
    c.movePosition(QTextCursor::End);
    text->setTextCursor(c);
    for (int i = 0; i < 40; ++i) {
        QTest::keyClicks(text, "line");
        QTest::keyClick(text, Qt::Key_Return);
    }
    const auto caretInViewport = [&] { return text->mapTo(sv->viewport(), text->cursorRect().center()); };
    (void)QTest::qWaitFor([&] { return sv->viewport()->rect().contains(caretInViewport()); }, 5000);
    const QPoint inViewport = caretInViewport();
    EXPECT_TRUE(sv->viewport()->rect().contains(inViewport))
        << "caret at " << inViewport.y() << " in a viewport of " << sv->viewport()->height();

    window.reset();
    note.reset();
}

namespace {

constexpr int NarrowWidth = 640;
constexpr int WideWidth = 1100;
constexpr int WindowHeight = 800;

// Waits for the resize burst that a show or a resize starts to begin and to end.
void settle(KVQNoteWindow &window)
{
    (void)QTest::qWaitFor([&] { return window.liveResizeStarted() || window.liveResizeEnded(); }, 500);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !window.liveResizeStarted() && !window.liveResizeEnded(); }, 60000));
}

void resizeAndSettle(KVQNoteWindow &window, int width)
{
    window.resize(width, WindowHeight);
    settle(window);
}

// Rows of the note text with visible text that the photo covers (page coordinates); the few
// points of the photo's top edge that its wrapping leaves to the row above are not counted.
std::string rowsUnder(const KVQNoteWindow &window, const Photo &photo)
{
    const NotePage *page = window.page();
    const QPointF textOrigin = QPointF(page->text()->pos()) - QPointF(0, NotePage::PageTop);
    const QRectF covered = photo.frame().adjusted(0, 6, 0, 0);
    QStringList rows;
    for (QTextBlock b = window.note()->textDocument()->begin(); b.isValid(); b = b.next()) {
        const QTextLayout *layout = b.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const QRectF r = line.naturalTextRect().translated(layout->position() + textOrigin);
            if (line.naturalTextWidth() > 1 && r.intersects(covered))
                rows << b.text().mid(line.textStart(), line.textLength());
        }
    }
    return rows.join(QStringLiteral(" | ")).toStdString();
}

// Where the page's items sit, and the characters they are anchored to.
struct Placement
{
    int groupChar = -1;
    float groupOldY = 0;
    double groupTop = 0;
    // Top of the stroke less the bottom of its anchor character's line.
    double groupFromAnchor = 0;
    int photoChar = -1;
    float photoOldY = 0;
    QRectF photoFrame;
};

Placement placementIn(const KVQNoteWindow &window)
{
    Placement p;
    const NotePage *page = window.page();
    const auto &groups = page->drawing()->model().strokeGroups();
    EXPECT_EQ(groups.size(), 1u);
    EXPECT_EQ(page->pm()->photos().size(), 1);
    if (groups.size() != 1 || page->pm()->photos().size() != 1)
        return p;
    const StrokeGroup &group = *groups.front();
    EXPECT_TRUE(group.hasValidStoredLocation());
    p.groupChar = group.charIndex();
    p.groupOldY = group.oldY();
    p.groupTop = group.bounds().y();
    p.groupFromAnchor = p.groupTop - page->playText()->locationForBottomOfCharacter(p.groupChar).y();
    const Photo *photo = page->pm()->photos().front();
    EXPECT_TRUE(photo->hasValidStoredLocation());
    p.photoChar = photo->charIndex();
    p.photoOldY = photo->oldY();
    p.photoFrame = photo->frame();
    return p;
}

// A note written in a narrow window: 45 lines that wrap in two there and not in a wide window,
// a photo picked in camera mode beside line 20 and a stroke drawn with the pen over line 36,
// saved to a file.
struct SavedNote
{
    QTemporaryDir dir;
    QString file;
    Placement saved;

    SavedNote()
    {
        file = dir.filePath("Tides.tonequill");
        KVQNote note;
        KVQNoteWindow window(&note);
        window.resize(NarrowWidth, WindowHeight);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle(window);
        write(note, window);
        EXPECT_TRUE(note.saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), note.fileType(),
                                                              Document::SaveAs))
            << note.storage().lastSaveError().toStdString();
        saved = placementIn(window);
        EXPECT_EQ(rowsUnder(window, *window.page()->pm()->photos().front()), "");
    }

    void write(KVQNote &note, KVQNoteWindow &window)
    {
        NotePage *page = window.page();
        QString typed;
        for (int i = 1; i <= 45; ++i)
            typed +=
                QStringLiteral("Observation %1: tide, gulls and boats, with the wind from the west, rising\n")
                    .arg(i);
        QTextCursor start(note.textDocument());
        page->text()->setTextCursor(start);
        page->text()->minsertText(typed);

        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString picked = dir.filePath("boats.png");
        EXPECT_TRUE(image.save(picked));
        const QString text = note.plainText();
        RichTextView *view = page->playText();
        const double photoTop = view->locationForCharacter(int(text.indexOf("Observation 20:"))).y();
        EXPECT_TRUE(page->addPhotoFromFileAt(picked, QPointF(330, photoTop + NotePage::PageTop)));

        note.setMode(NoteMode::Drawing);
        page->changeDrawingMode(int(InkTool::Pen));
        const double lineTop = view->locationForCharacter(int(text.indexOf("Observation 36:"))).y();
        const QPoint from = QPointF(200, lineTop + 4 + NotePage::PageTop).toPoint();
        QTest::mousePress(page->drawing(), Qt::LeftButton, {}, from);
        for (int dx = 10; dx <= 60; dx += 10)
            QTest::mouseMove(page->drawing(), from + QPoint(dx, dx / 6));
        QTest::mouseRelease(page->drawing(), Qt::LeftButton, {}, from + QPoint(60, 10));
        note.setMode(NoteMode::Text);
    }
};

// The window as it was saved: same anchors, the stroke and the photo where they were, and no
// row of text under the photo.
void expectAsSaved(const KVQNoteWindow &window, const Placement &saved)
{
    const Placement now = placementIn(window);
    EXPECT_EQ(now.groupChar, saved.groupChar);
    EXPECT_NEAR(now.groupOldY, saved.groupOldY, 0.5);
    EXPECT_NEAR(now.groupTop, saved.groupTop, 0.5);
    EXPECT_EQ(now.photoChar, saved.photoChar);
    EXPECT_NEAR(now.photoOldY, saved.photoOldY, 0.5);
    EXPECT_NEAR(now.photoFrame.y(), saved.photoFrame.y(), 0.5);
    EXPECT_EQ(now.photoFrame.x(), saved.photoFrame.x());
    EXPECT_EQ(rowsUnder(window, *window.page()->pm()->photos().front()), "");
}

// Wider, the lines no longer wrap: the stroke keeps to its anchor's line and the text flows
// around the photo; narrow again, everything is back where it was saved.
void expectWidthChangesKeepItemsOnTheirLines(KVQNoteWindow &window, const Placement &saved)
{
    resizeAndSettle(window, WideWidth);
    {
        SCOPED_TRACE("wide");
        const Placement wide = placementIn(window);
        EXPECT_EQ(wide.groupChar, saved.groupChar);
        EXPECT_NEAR(wide.groupFromAnchor, saved.groupFromAnchor, 0.5);
        EXPECT_EQ(wide.photoChar, saved.photoChar);
        EXPECT_LT(wide.photoFrame.y(), saved.photoFrame.y() - 200); // it went up with its line
        const Photo &photo = *window.page()->pm()->photos().front();
        EXPECT_EQ(rowsUnder(window, photo), "");
        // Laid out again as after any change of the photos, the text leaves it where it is.
        window.page()->setupPhotoExclusionPaths();
        EXPECT_EQ(photo.frame(), wide.photoFrame);
        EXPECT_EQ(rowsUnder(window, photo), "");
    }
    resizeAndSettle(window, NarrowWidth);
    SCOPED_TRACE("narrow again");
    expectAsSaved(window, saved);
}

// How the saved note comes back into a window.
enum class Return
{
    Opened,           // opened from its file, as the shell opens a file: read, then the window
    Reverted,         // edited in its window, then reverted to the saved file
    RestoredAtLaunch, // opened, then handed its previous working folder by the session restore
};

class NoteWindowReloadAnchorTest : public ::testing::TestWithParam<Return>
{
};

} // namespace

TEST_P(NoteWindowReloadAnchorTest, InkAndPhotoStayOnTheirLinesAcrossWidths)
{
    SavedNote saved;
    ASSERT_GE(saved.saved.groupChar, 0);
    const QUrl url = QUrl::fromLocalFile(saved.file);

    KVQNote note;
    QString why;
    ASSERT_TRUE(note.readFromURLOfTypeError(url, QStringLiteral("com.quorvane.tonequill3"), &why))
        << why.toStdString();
    KVQNoteWindow window(&note);
    window.resize(NarrowWidth, WindowHeight);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle(window);
    {
        SCOPED_TRACE("opened");
        expectAsSaved(window, saved.saved);
    }

    if (GetParam() == Return::Reverted) {
        // Lines typed above both items move them down; the revert brings back the saved note.
        note.setMode(NoteMode::Text);
        SpellCheckedTextView *text = window.page()->text();
        text->setFocus();
        text->setTextCursor(QTextCursor(note.textDocument()));
        for (int i = 0; i < 3; ++i) {
            QTest::keyClicks(text, "ab");
            QTest::keyClick(text, Qt::Key_Return);
        }
        ASSERT_EQ(window.page()->drawing()->model().strokeGroups().front()->charIndex(),
                  saved.saved.groupChar + 9);
        ASSERT_TRUE(note.storage().revertToContentsOfURLOfTypeError(note.storage().TARSaveFileURL(),
                                                                    note.fileType(), &why))
            << why.toStdString();
        settle(window);
        SCOPED_TRACE("reverted");
        expectAsSaved(window, saved.saved);
    } else if (GetParam() == Return::RestoredAtLaunch) {
        // The session's record names the working folder the note had when the last run ended.
        const QString previous = UserFolders::temporaryFilesFolder() + "/Previous.tonequill";
        ASSERT_TRUE(QDir().mkpath(previous));
        for (const QString &entry : QDir(note.autoSavePath()).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(note.autoSavePath() + '/' + entry, previous + '/' + entry));
        note.setAutoSavePath(previous);
        ASSERT_TRUE(note.storage().loadContentsOfFolder(QUrl::fromLocalFile(previous), &why))
            << why.toStdString();
        settle(window);
        SCOPED_TRACE("restored");
        expectAsSaved(window, saved.saved);
    }

    expectWidthChangesKeepItemsOnTheirLines(window, saved.saved);
}

INSTANTIATE_TEST_SUITE_P(Reload, NoteWindowReloadAnchorTest,
                         ::testing::Values(Return::Opened, Return::Reverted, Return::RestoredAtLaunch),
                         [](const auto &row) {
                             switch (row.param) {
                             case Return::Opened:
                                 return "Opened";
                             case Return::Reverted:
                                 return "Reverted";
                             case Return::RestoredAtLaunch:
                                 return "RestoredAtLaunch";
                             }
                             return "";
                         });
