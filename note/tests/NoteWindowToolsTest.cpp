// The note window's tools as the running application wires them: the find row, the text tools of
// the top bar and their appearance, the re-stamp button, scrolling, the drawing-tools popover and
// its font pop-ups, PDF paper and photos. Each test drives a real KVQNoteWindow over a real note.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

#include "Background.h"
#include "CharacterStamps.h"
#include "Drawing.h"
#include "InkFontControls.h"
#include "InkToolPanel.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "MDTextView.h"
#include "MSearchField.h"
#include "NoteFind.h"
#include "NoteFindBar.h"
#include "NotePage.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NoteSeeking.h"
#include "NoteTestSupport.h"
#include "NoteToolPopover.h"
#include "NoteTopBar.h"
#include "Photo.h"
#include "PhotoBackground.h"
#include "PhotoManager.h"
#include "PropertyList.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"
#include "TextForDrawing.h"
#include "TextStamping.h"
#include "UISegmentedControl.h"
#include "UniversalTimecode.h"

namespace {

// A side pane standing in for every kind; a universal or web pane answers `position`.
class ToolsPane : public QWidget, public NotePane
{
public:
    UniversalTimecode position;
    double currentTime() const override { return -1; }
    void setCurrentTime(double) override {}
    UniversalTimecode getUniversalTimeCode() const override { return position; }
};

class ToolsPaneFactory : public NotePaneFactory
{
public:
    NotePane *makePane(KVQNote &, NotePaneKind kind) override
    {
        if (kind == NotePaneKind::PageCounter)
            return nullptr;
        made.push_back(std::make_unique<ToolsPane>());
        made.back()->position.setUrlIndex(int(made.size()) + 6);
        return made.back().get();
    }
    std::vector<std::unique_ptr<ToolsPane>> made;
};

// A note and its shown window, alerts collected; the window goes before the note.
struct Shown
{
    explicit Shown(std::unique_ptr<KVQNote> made = std::make_unique<KVQNote>()) : note(std::move(made))
    {
        window = std::make_unique<KVQNoteWindow>(note.get());
        window->setAlertHandler([this](const QString &m) { alerts << m; });
        window->page()->setAlertHandler([this](const QString &m) { alerts << m; });
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    explicit Shown(const KVQNoteRequest &request) : Shown(std::make_unique<KVQNote>(request)) {}
    ~Shown()
    {
        window.reset();
        note.reset();
    }
    KVQNoteWindow &w() { return *window; }
    NotePage &page() { return *window->page(); }
    QScrollBar *scroll() { return window->sv()->verticalScrollBar(); }
    void select(int from, int to)
    {
        QTextCursor c(note->textDocument());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        page().text()->setTextCursor(c);
    }

    std::unique_ptr<KVQNote> note;
    std::unique_ptr<KVQNoteWindow> window;
    QStringList alerts;
};

void writePDF(const QString &path, int pages)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawText(100, 100, QStringLiteral("handout page %1").arg(i + 1));
    }
}

QImage iconImage(const UISegmentedControl *control, int segment)
{
    return control->imageForSegment(segment).pixmap(48, 48).toImage();
}

} // namespace

TEST(NoteWindowToolsTest, EscapeClosesTheFindRow)
{
    Shown s;
    s.note->setMode(NoteMode::Text);
    NoteFind *find = s.w().find();
    find->find();
    ASSERT_TRUE(find->showingFind());
    ASSERT_TRUE(find->bar()->isVisible());
    const int bandWithRow = s.w().sv()->geometry().top();
    QTest::keyClicks(find->bar()->search(), QStringLiteral("tide"));

    QTest::keyClick(find->bar()->search(), Qt::Key_Escape);
    EXPECT_FALSE(find->showingFind());
    EXPECT_FALSE(find->bar()->isVisible());
    // The page takes the row's place and the keyboard goes back to the text.
    EXPECT_LT(s.w().sv()->geometry().top(), bandWithRow);
    EXPECT_EQ(s.w().focusWidget(), s.page().text());
    // The field keeps what was typed for the next search.
    EXPECT_EQ(find->searchText(), QStringLiteral("tide"));

    // From the button as well, in a mode where the page view has the keyboard.
    s.note->setMode(NoteMode::Selection);
    find->find();
    find->bar()->findNextButton()->setFocus();
    QTest::keyClick(find->bar()->findNextButton(), Qt::Key_Escape);
    EXPECT_FALSE(find->showingFind());
    EXPECT_EQ(s.w().focusWidget(), s.page().playText());
}

TEST(NoteWindowToolsTest, TextToolsFollowTheMode)
{
    Shown s;
    KVQNoteWindow &w = s.w();
    ASSERT_EQ(s.note->currentMode(), NoteMode::Text);
    EXPECT_TRUE(w.topBar()->bulletPoint()->isEnabled());
    EXPECT_TRUE(w.topBar()->symbolInserter()->isEnabled());

    emit w.topBar()->symbolInserter()->selectedSegmentChanged(0);
    ASSERT_TRUE(w.characterPalette());
    ASSERT_TRUE(w.characterPalette()->isVisible());

    for (int mode : {0, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        s.note->setMode(NoteMode(mode));
        EXPECT_FALSE(w.topBar()->bulletPoint()->isEnabled());
        // Its command switches to text mode itself, so the symbol control stays usable.
        EXPECT_TRUE(w.topBar()->symbolInserter()->isEnabled());
        EXPECT_FALSE(w.characterPalette()->isVisible());
    }
    // Back in text mode the palette stays put away until asked for; the symbol command brings it
    // back in text mode.
    s.note->setMode(NoteMode::Text);
    EXPECT_TRUE(w.topBar()->bulletPoint()->isEnabled());
    EXPECT_FALSE(w.characterPalette()->isVisible());
    s.note->setMode(NoteMode::Drawing);
    emit w.topBar()->symbolInserter()->selectedSegmentChanged(0);
    EXPECT_EQ(s.note->currentMode(), NoteMode::Text);
    EXPECT_TRUE(w.characterPalette()->isVisible());
    EXPECT_TRUE(w.topBar()->bulletPoint()->isEnabled());
}

TEST(NoteWindowToolsTest, DarkPaletteSwapsTheTextToolImages)
{
    Shown s;
    KVQNoteWindow &w = s.w();
    struct Image
    {
        const char *name;
        UISegmentedControl *control;
        int segment;
    };
    const Image swapped[] = {
        {"clock", w.topBar()->clock(), 0},
        {"bullet", w.topBar()->bulletPoint(), 0},
        {"number", w.topBar()->bulletPoint(), 1},
        {"letter", w.topBar()->bulletPoint(), 2},
        {"symbols", w.topBar()->symbolInserter(), 0},
        {"text mode", w.topBar()->playModes(), 1},
    };
    QList<QImage> light;
    for (const Image &i : swapped)
        light << iconImage(i.control, i.segment);
    const QImage touchLight = iconImage(w.topBar()->playModes(), 0);
    ASSERT_FALSE(w.topBar()->darkAppearance());

    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(40, 40, 44));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.topBar()->darkAppearance());
    for (int n = 0; n < int(std::size(swapped)); ++n) {
        SCOPED_TRACE(swapped[n].name);
        EXPECT_NE(iconImage(swapped[n].control, swapped[n].segment), light[n]);
    }
    EXPECT_EQ(iconImage(w.topBar()->playModes(), 0), touchLight) << "only the text tools change";

    QApplication::setPalette(before);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.topBar()->darkAppearance());
    for (int n = 0; n < int(std::size(swapped)); ++n) {
        SCOPED_TRACE(swapped[n].name);
        EXPECT_EQ(iconImage(swapped[n].control, swapped[n].segment), light[n]);
    }
}

TEST(NoteWindowToolsTest, ReStampButtonAnswersByNoteKind)
{
    const QString time = TextStamping::restampExplanation(TextStamping::RestampKind::Time);
    const QString website = TextStamping::restampExplanation(TextStamping::RestampKind::Website);
    const QString page = TextStamping::restampExplanation(TextStamping::RestampKind::Page);
    ToolsPaneFactory factory;
    NotePanes::setFactory(&factory);
    QTemporaryDir dir;

    struct Case
    {
        const char *name;
        std::function<std::unique_ptr<KVQNote>()> make;
        QString explanation;
    };
    const auto request = [](auto set) {
        return [set] {
            KVQNoteRequest r;
            set(r);
            return std::make_unique<KVQNote>(r);
        };
    };
    const auto book = [&] {
        const QString folder = dir.filePath(QStringLiteral("handout.folianne"));
        QDir().mkpath(folder);
        PropertyList::writeFile(
            folder + QStringLiteral("/4D2C.xml"),
            QVariantMap{{"platform", "Mac"}, {"fulltext", QString()}, {"PDFBookFile", "b.pdf"}});
        auto note = std::make_unique<KVQNote>();
        EXPECT_TRUE(note->readFromURLOfTypeError(QUrl::fromLocalFile(folder), {}));
        EXPECT_TRUE(note->panes().spv);
        return note;
    };
    const Case cases[] = {
        {"audio", request([](KVQNoteRequest &) {}), time},
        {"text only", request([](KVQNoteRequest &r) { r.textOnly = true; }), time},
        {"video", request([](KVQNoteRequest &r) { r.videoRecording = true; }), time},
        {"web", request([](KVQNoteRequest &r) { r.web = true; }), website},
        {"universal", request([](KVQNoteRequest &r) { r.universal = true; }), website},
        {"book", book, page},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Shown s(c.make());
        // Outside text mode, or without a selection, the button explains itself for the kind.
        s.note->setMode(NoteMode::Selection);
        emit s.w().topBar()->clock()->selectedSegmentChanged(0);
        s.note->setMode(NoteMode::Text);
        s.select(3, 3);
        emit s.w().topBar()->clock()->selectedSegmentChanged(0);
        EXPECT_EQ(s.alerts, (QStringList{c.explanation, c.explanation}));
        EXPECT_EQ(s.w().topBar()->clock()->selectedSegment(), -1);
    }

    // A video note whose camera pane could not be made has nothing to explain.
    NotePanes::setFactory(nullptr);
    {
        KVQNoteRequest r;
        r.videoRecording = true;
        Shown s(r);
        emit s.w().topBar()->clock()->selectedSegmentChanged(0);
        EXPECT_TRUE(s.alerts.isEmpty());
    }

    // In a universal note a selection takes the pane's position as well.
    NotePanes::setFactory(&factory);
    {
        KVQNoteRequest r;
        r.universal = true;
        Shown s(r);
        s.note->setMode(NoteMode::Text);
        CharacterStamps &stamps = s.note->stamps();
        const UniversalTimecode untouched = stamps.universalTCs.value(0);
        s.select(2, 5);
        emit s.w().topBar()->clock()->selectedSegmentChanged(0);
        EXPECT_TRUE(s.alerts.isEmpty());
        const int pane = static_cast<ToolsPane *>(s.note->panes().suv)->position.urlIndex;
        for (int i : {2, 3, 4})
            EXPECT_EQ(stamps.universalTCs.value(i).urlIndex, pane) << i;
        EXPECT_EQ(stamps.universalTCs.value(5), untouched);
        EXPECT_EQ(stamps.universalTCs.value(0), untouched);
    }
    NotePanes::setFactory(nullptr);
}

TEST(NoteWindowToolsTest, ScrollingToTheBottomLengthensTheDrawingPage)
{
    Shown s;
    QScrollBar *scroll = s.scroll();
    const auto lines = [&] { return s.note->textDocument()->characterCount(); };

    // In text mode a scroll to the bottom adds nothing.
    s.note->setMode(NoteMode::Text);
    ASSERT_GT(scroll->maximum(), 0);
    const int textLines = lines();
    scroll->setValue(scroll->maximum());
    EXPECT_EQ(lines(), textLines);

    for (int mode : {2, 4}) {
        SCOPED_TRACE(mode);
        s.note->setMode(NoteMode(mode));
        scroll->setValue(0);
        const int before = lines();
        const int bottomBefore = scroll->maximum();
        // Blank lines come at most once per 0.05 s: scroll to the bottom until they come.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                scroll->setValue(0);
                scroll->setValue(scroll->maximum());
                return lines() > before;
            },
            60000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->maximum() > bottomBefore; }, 60000));
        // Not again within 0.05 s.
        const int after = lines();
        scroll->setValue(0);
        scroll->setValue(scroll->maximum());
        EXPECT_EQ(lines(), after);
    }
}

TEST(NoteWindowToolsTest, FollowLeavesThePageAloneAfterTheUserScrolled)
{
    Shown s;
    s.note->setMode(NoteMode::Selection);
    QScrollBar *scroll = s.scroll();
    ASSERT_GT(scroll->maximum(), 0);
    NoteSeeking *seeking = s.note->seeking();
    const double bottom = s.page().playText()->height() - 30;

    // Playback asks to show ink at the bottom of the page: nothing held it, so the page scrolls.
    scroll->setValue(0);
    seeking->scrollRectToVisible(QRectF(100, bottom, 20, 20));
    EXPECT_GT(scroll->value(), 0);

    // The user scrolls back up: for the next 5 s the follow leaves the page where the user put it.
    scroll->setValue(0);
    seeking->scrollRectToVisible(QRectF(100, bottom, 20, 20));
    EXPECT_EQ(scroll->value(), 0);

    // The window's own layout scrolls do not count as the user's: a taller window moves the
    // page up under the follow's last scroll, and the follow still scrolls afterwards.
    Shown other;
    other.note->textStamping()->replaceCharactersInRange(0, 0, QString(80, QChar('\n')), QTextCharFormat());
    other.page().processText();
    other.note->setMode(NoteMode::Selection);
    NoteSeeking *otherSeeking = other.note->seeking();
    otherSeeking->scrollRectToVisible(QRectF(100, other.page().playText()->height() - 30, 20, 20));
    const int followed = other.scroll()->value();
    ASSERT_GT(followed, 0);
    other.w().resize(other.w().width(), other.w().height() + 40);
    const int laidOut = other.scroll()->value();
    ASSERT_LT(laidOut, followed);
    otherSeeking->scrollRectToVisible(QRectF(100, 0, 20, 20));
    EXPECT_LT(other.scroll()->value(), laidOut);
}

TEST(NoteWindowToolsTest, DrawingToolsStayInsideTheWindow)
{
    Shown s;
    KVQNoteWindow &w = s.w();
    QWidget *popover = w.toolPopover()->popover();
    for (int width : {605, 900}) {
        SCOPED_TRACE(width);
        w.resize(width, 700);
        s.note->setMode(NoteMode::Drawing);
        ASSERT_TRUE(popover->isVisible());
        // The client area: the window's title bar and its buttons lie above it.
        const QRect client(w.mapToGlobal(QPoint(0, 0)), w.size());
        EXPECT_TRUE(client.contains(popover->geometry()))
            << popover->geometry().x() << "," << popover->geometry().y();
        // Beside the tool-mode segments: on their top edge, or on their bottom edge.
        const QRect modes(w.topBar()->playModes()->mapToGlobal(QPoint(0, 0)),
                          w.topBar()->playModes()->size());
        EXPECT_TRUE(popover->geometry().bottom() + 1 == modes.top() ||
                    popover->geometry().top() == modes.bottom() + 1);
        s.note->setMode(NoteMode::Text);
    }
}

TEST(NoteWindowToolsTest, PDFPaperWidensANarrowWindow)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("handout.pdf"));
    writePDF(pdf, 2);
    const QString notPDF = dir.filePath(QStringLiteral("notes.pdf"));
    ASSERT_TRUE(writeBytes(notPDF, "plain text, not a PDF"));

    struct Case
    {
        int width;
        int widened;
    };
    for (const Case &c : {Case{700, 794}, Case{800, 800}}) {
        SCOPED_TRACE(c.width);
        Shown s;
        s.w().resize(c.width, 700);
        ASSERT_EQ(s.w().width(), c.width);
        const QString picked = pdf;
        s.page().setFileChooser([&](const QString &, const QString &) { return picked; });
        QSignalSpy used(&s.page(), &NotePage::backgroundFileUsed);
        emit s.w().paperType()->selectedSegmentChanged(4);
        ASSERT_TRUE(used.wait(60000)) << "the PDF opens in its helper first";
        EXPECT_EQ(s.w().width(), c.widened);
        EXPECT_TRUE(s.page().onPDF());
        EXPECT_EQ(s.w().paperType()->selectedSegment(), 4);
        EXPECT_TRUE(s.alerts.isEmpty());
        // The text reaches down to the end of the PDF at the new page width.
        EXPECT_GE(s.page().playText()->height(), s.page().bg()->adjustedHeight() - 22);
    }

    // A file that is no PDF: the user is told; paper, segment, width and folder stay.
    Shown s;
    s.w().resize(700, 700);
    s.page().setFileChooser([&](const QString &, const QString &) { return notPDF; });
    const QStringList files = QDir(s.note->autoSavePath()).entryList(QDir::Files);
    const int segment = s.w().paperType()->selectedSegment();
    emit s.w().paperType()->selectedSegmentChanged(4);
    EXPECT_EQ(s.alerts.size(), 1);
    EXPECT_FALSE(s.page().onPDF());
    EXPECT_EQ(s.w().paperType()->selectedSegment(), segment);
    EXPECT_EQ(s.w().width(), 700);
    EXPECT_EQ(QDir(s.note->autoSavePath()).entryList(QDir::Files), files);
}

TEST(NoteWindowToolsTest, PhotoToolKeepsLongNamesWholeAndFitsThePaper)
{
    QTemporaryDir dir;
    // The cut at 20 units falls inside a surrogate pair.
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString path = dir.filePath(QString(19, QChar('a')) + face + QStringLiteral("-and-more.png"));
    QImage image(2000, 1000, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(path, "PNG"));

    Shown s;
    s.note->setMode(NoteMode::Camera);
    s.page().setFileChooser([&](const QString &, const QString &) { return path; });
    // A click on the photo layer in camera mode asks for the file.
    QTest::mouseClick(s.page().photoBackground(), Qt::LeftButton, {}, QPoint(100, 120));
    ASSERT_EQ(s.page().pm()->photos().size(), 1);

    const QString stored = s.page().photoRepresentation().first().toMap().value("filename").toString();
    EXPECT_TRUE(stored.endsWith(QString(19, QChar('a')) + QStringLiteral(".png"))) << stored.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(s.note->autoSavePath()).filePath(stored)));
    EXPECT_TRUE(QDir(s.note->autoSavePath()).entryList(QDir::Files).contains(stored));

    // The right edge stays on the paper; the top lies 22 above the click, before the photo
    // settles on its line.
    const Photo *photo = s.page().pm()->photos().first();
    EXPECT_NEAR(photo->frame().width(), s.page().bg()->width() - 100, 1.0);
    EXPECT_NEAR(photo->frame().height(), (s.page().bg()->width() - 100) / 2.0, 1.0);
    EXPECT_EQ(photo->frame().x(), 100);
}

TEST(NoteWindowToolsTest, DrawingFontPopUpsFollowTextBoxes)
{
    Shown s;
    KVQNoteWindow &w = s.w();
    s.note->setMode(NoteMode::Drawing);
    w.toolPopover()->inkTools()->selectTool(InkTool::Text);
    w.toolPopover()->inkTools()->changeDrawingMode();
    InkFontControls *fonts = w.toolPopover()->drawingFontControls();
    ASSERT_TRUE(fonts);
    ASSERT_EQ(fonts->fontSizes()->count(), 15);
    EXPECT_EQ(fonts->fontSizes()->itemText(0), QStringLiteral("9"));
    EXPECT_EQ(fonts->fontSizes()->itemText(14), QStringLiteral("288"));
    EXPECT_EQ(fonts->selectedFontSize(), 18);
    EXPECT_EQ(fonts->selectedFontName(), QStringLiteral("Arial"));

    // A box placed on the page takes the pop-ups' font: the name is kept as chosen.
    Drawing *ink = s.page().drawing();
    QTest::mouseClick(ink, Qt::LeftButton, {}, QPoint(120, 200));
    ASSERT_EQ(ink->textDrawings().size(), 1);
    TextForDrawing *box = ink->textDrawings().first();
    EXPECT_EQ(box->text()->targetFontName(), QStringLiteral("Arial"));
    EXPECT_EQ(box->text()->targetFontSize(), 18);

    // Choosing another size applies it to the box being typed in.
    box->text()->editor()->setFocus();
    fonts->fontSizes()->setCurrentText(QStringLiteral("36"));
    emit fonts->drawingFontChange();
    EXPECT_EQ(box->text()->targetFontSize(), 36);

    // Selecting in a box shows its font; a size with no item within a point leaves the pop-up.
    box->text()->setFontNamed(QStringLiteral("Georgia-BoldMT"), 20);
    QTest::keyClicks(box->text()->editor(), QStringLiteral("ebb"));
    box->text()->editor()->selectAll();
    EXPECT_EQ(fonts->selectedFontName(), QStringLiteral("Georgia-Bold"));
    EXPECT_EQ(fonts->selectedFontSize(), 36);
    box->text()->setFontNamed(QStringLiteral("Verdana"), 23.5);
    box->text()->editor()->moveCursor(QTextCursor::Start);
    EXPECT_EQ(fonts->selectedFontName(), QStringLiteral("Verdana"));
    EXPECT_EQ(fonts->selectedFontSize(), 24);
}
