// The main road as a new user walks it, through the assembled application: first launch, a subject,
// a new audio note recorded while typing, saved into the subject, closed, reopened from the subject
// pane, clicked and played, drawn on, printed, its audio exported and trimmed, quit, and relaunched.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "ModalWatcher.h"
#include "NoteRecord.h"

#include "AudioBarsController.h"
#include "AudioControls.h"
#include "CharacterStamps.h"
#include "ClassListWindow.h"
#include "ClassProj.h"
#include "ClassTableView.h"
#include "DocumentButton.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "NoteAudio.h"
#include "NoteButton.h"
#include "NotePage.h"
#include "PhotoManager.h"
#include "RecordingControls.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"
#include "TrimmingCursor.h"
#include "TrimmingSlider.h"
#include "UISegmentedControl.h"
#include "UserDefaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPointer>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace acceptance;

namespace {

} // namespace

TEST(MainRoadTest, FirstNoteRecordedSavedReopenedAndRestored)
{
    ModalWatcher watcher;

    // First launch: the subject list is the first window, with a first subject and the main menu.
    ASSERT_TRUE(waitFor([] { return subjectListWindow() != nullptr; }, 60000)) << "no subject list";
    QWidget *list = subjectListWindow();
    QString why;
    EXPECT_TRUE(waitFor([&] { return menuItem(list, {"File", "New Note…"}, &why) != nullptr; })) << str(why);
    ASSERT_NE(menuItem(list, {"File", "Quit"}, &why), nullptr) << str(why);

    ClassListWindow &lists = ClassListWindow::theClassListWindow();
    ClassTableView *table = lists.classTable();
    ASSERT_GE(table->rowCount(), 1);
    const QRect firstRow = table->visualRect(table->model()->index(0, 0));
    click(table->viewport(), firstRow.center());
    ASSERT_TRUE(waitFor([&] { return lists.popover() && lists.popover()->isVisible(); }))
        << "no subject pane";
    ClassProj *pane = lists.proj();
    ASSERT_NE(pane, nullptr);
    const QString subject = pane->classPath();

    // The pane lies on the screen.
    const QRect screen = list->screen()->availableGeometry();
    const QRect paneFrame = lists.popover()->frameGeometry();
    EXPECT_TRUE(screen.contains(paneFrame)) << "pane at " << paneFrame.x() << "," << paneFrame.y();

    // New Note → the picker → Record Audio: an audio note window for the subject.
    click(findButton(lists.popover(), QStringLiteral("New Note")));
    ASSERT_TRUE(waitFor([] { return pickerButton(QStringLiteral("Record Audio")) != nullptr; }))
        << "the new-note picker did not open";
    click(pickerButton(QStringLiteral("Record Audio")));
    KVQNoteWindow *window = waitForNoteWindow(1);
    ASSERT_NE(window, nullptr) << "no note window";
    KVQNote *note = window->note();
    EXPECT_EQ(window->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Untitled"));
    ASSERT_NE(note, nullptr);

    // Record while typing: the take starts from the playback bar's record button; the note stays in
    // text mode and every typed character takes the recording time.
    AudioBarsController *bars = window->bars();
    ASSERT_NE(bars, nullptr);
    click(bars->audio()->findChild<QWidget *>(QStringLiteral("recordSimple")));
    ASSERT_TRUE(waitFor([&] { return bars->isRecording(); })) << "the take did not start";
    SpellCheckedTextView *text = window->page()->text();
    EXPECT_EQ(note->currentMode(), NoteMode::Text) << "a take changed the tool mode";
    const QStringList words{QStringLiteral("Photosynthesis "), QStringLiteral("makes "),
                            QStringLiteral("sugar "), QStringLiteral("from "), QStringLiteral("light.")};
    for (const QString &word : words) {
        // The user's pace, so the words take different times.
        const float before = bars->recordTime();
        ASSERT_TRUE(waitFor([&] { return bars->recordTime() > before + 0.4f; }));
        typeText(text, word);
    }
    const QString typed = words.join(QString());
    EXPECT_EQ(note->plainText().trimmed(), typed);
    EXPECT_EQ(note->currentMode(), NoteMode::Text);
    // The tone never makes the silence alert come up.
    EXPECT_TRUE(watcher.alerts.isEmpty()) << str(watcher.alerts.join('\n'));

    // The lecturer goes on a little after the last word, so that playing it back later has time
    // to show the highlight on that word before the recording ends, even on a busy machine.
    const float lastWordAt = bars->recordTime();
    ASSERT_TRUE(waitFor([&] { return bars->recordTime() > lastWordAt + 1.5f; }));

    // Stop: the take joins the timeline; the first stop explains the touch tool once, beside the
    // bar, leaving the tool as it was.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("SelectionDialog")); // a first take here too
    click(bars->recorder()->findChild<QWidget *>(QStringLiteral("recordSimple")));
    ASSERT_TRUE(waitFor([&] { return !bars->isRecording() && bars->totalDuration() > 1.5f; }))
        << "the take did not end";
    ASSERT_TRUE(bars->takeNotice()) << "the touch tool was not explained";
    EXPECT_TRUE(bars->takeNotice()->findChild<QLabel *>()->text().contains(QStringLiteral("Touch tool")));
    EXPECT_EQ(note->currentMode(), NoteMode::Text) << "the hint changed the tool";
    ASSERT_EQ(note->audio().audioFullPaths().size(), 1);
    const CharacterStamps &stamps = note->stamps();
    const int sugar = note->plainText().indexOf(QStringLiteral("sugar"));
    ASSERT_GE(sugar, 0);
    EXPECT_GT(stamps.charTimecodes.at(sugar), 0.5) << "typing was not stamped with the recording time";
    EXPECT_GT(stamps.charTimecodes.at(sugar), stamps.charTimecodes.at(0));

    // Save: the note was made for the subject, so the save sheet names it into the subject.
    watcher.expect(QStringLiteral("save to subject"), ModalWatcher::titled(QStringLiteral("Save to Subject")),
                   ModalWatcher::typeAndPress(QStringLiteral("Photosynthesis"), QStringLiteral("Save")));
    ASSERT_TRUE(chooseMenu(window, {"File", "Save"}, &why)) << str(why);
    const QString saved = QDir(subject).filePath(QStringLiteral("Photosynthesis.tonequill"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(saved) && !note->isDocumentEdited(); }, 60000))
        << "not saved into the subject; unexpected: " << str(watcher.unexpected.join('\n'));
    EXPECT_EQ(window->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Photosynthesis"));

    // Close the window: the note closes with it, its working folder goes, the subject list shows.
    const QString workingFolder = note->autoSavePath();
    ASSERT_TRUE(QDir(workingFolder).exists());
    QPointer<KVQNoteWindow> closing(window);
    QPointer<KVQNote> closingNote(note);
    ASSERT_TRUE(chooseMenu(window, {"File", "Close"}, &why)) << str(why);
    EXPECT_TRUE(waitFor([&] { return !closing || !closing->isVisible(); })) << "the window stayed";
    EXPECT_TRUE(waitFor([&] { return !closingNote; })) << "the note stayed open";
    EXPECT_FALSE(QDir(workingFolder).exists()) << "the working folder stayed";
    EXPECT_TRUE(waitFor([] { return subjectListWindow() != nullptr; })) << "no subject list after the close";

    // Reopen it from the subject pane's timeline.
    if (!lists.popover() || !lists.popover()->isVisible())
        click(table->viewport(), firstRow.center());
    NoteButton *button = nullptr;
    ASSERT_TRUE(waitFor([&] {
        button = noteButtonNamed(lists.popover(), QStringLiteral("Photosynthesis"));
        return button != nullptr;
    })) << "the saved note is not on the subject's timeline";
    click(button);
    window = waitForNoteWindowOf(saved);
    ASSERT_NE(window, nullptr) << "the note did not reopen";
    note = window->note();
    bars = window->bars();
    EXPECT_EQ(note->plainText().trimmed(), typed);
    EXPECT_FALSE(note->isDocumentEdited()) << "opening marked the note edited";
    ASSERT_TRUE(waitFor([&] { return bars->totalDuration() > 1.5f; })) << "the recording did not load";

    // The touch tool: a click on a word seeks the player to its time (no seek offset is set). The
    // note's commands follow its window to the front, which on Wayland the compositor grants a little
    // after the window shows.
    ASSERT_TRUE(waitFor([&] { return chooseMenu(window, {"Note", "Selection Mode"}, &why); })) << str(why);
    const int word = note->plainText().indexOf(QStringLiteral("sugar"));
    const double wordTime = note->stamps().charTimecodes.at(word + 1);
    SpellCheckedTextView *shown = window->page()->text();
    QTextCursor at(shown->document());
    at.setPosition(word + 2);
    const QPoint wordPoint = shown->viewport()->mapToGlobal(shown->cursorRect(at).center());
    clickInWindow(window, wordPoint);
    EXPECT_TRUE(waitFor([&] { return std::abs(bars->audio()->currentTime() - wordTime) < 0.15; }))
        << "player at " << bars->audio()->currentTime() << ", the word was said at " << wordTime;

    // Play: the highlight follows the words as they come.
    RichTextView *page = window->page()->playText();
    ASSERT_TRUE(chooseMenu(window, {"Audio", "Play/Pause"}, &why)) << str(why);
    const int light = note->plainText().indexOf(QStringLiteral("light"));
    // A generous wait: on a loaded machine the output device may start late.
    EXPECT_TRUE(
        waitFor([&] { return page->highlight().length > 0 && page->highlight().location >= light; }, 60000))
        << "the highlight did not follow playback: player at " << bars->audio()->currentTime()
        << ", highlight at " << page->highlight().location << ", \"light\" at " << light;
    ASSERT_TRUE(chooseMenu(window, {"Audio", "Play/Pause"}, &why)) << str(why);

    // Ink: a stroke drawn with the pen joins the note.
    ASSERT_TRUE(chooseMenu(window, {"Note", "Drawing Mode"}, &why)) << str(why);
    Drawing *ink = window->page()->drawing();
    const auto strokesBefore = ink->model().strokes().size();
    const QPoint inkFrom = ink->mapFromGlobal(shown->viewport()->mapToGlobal(QPoint(40, 220)));
    drag(ink, inkFrom, inkFrom + QPoint(160, 40));
    EXPECT_EQ(ink->model().strokes().size(), strokesBefore + 1) << "the stroke was not kept";

    // A photo: the camera tool asks for a picture and puts it on the page.
    const QString picture = QDir(AppTest::privateRoot()).filePath(QStringLiteral("leaf.png"));
    QImage leaf(320, 200, QImage::Format_RGB32);
    leaf.fill(QColor(30, 160, 60));
    ASSERT_TRUE(leaf.save(picture));
    watcher.always(QStringLiteral("photo tips"), ModalWatcher::alertContaining(QStringLiteral("photo")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));
    ASSERT_TRUE(chooseMenu(window, {"Note", "Camera Mode"}, &why)) << str(why);
    watcher.expect(QStringLiteral("picture"), ModalWatcher::fileDialog(), ModalWatcher::chooseFile(picture));
    const auto photosBefore = window->page()->pm()->photos().size();
    clickInWindow(window, shown->viewport()->mapToGlobal(QPoint(200, 300)));
    EXPECT_TRUE(waitFor([&] { return window->page()->pm()->photos().size() == photosBefore + 1; }))
        << "no photo; unexpected: " << str(watcher.unexpected.join('\n'));

    // Paper: graph paper from the paper segments.
    UISegmentedControl *paper = window->paperType();
    ASSERT_NE(paper, nullptr);
    const int styleBefore = window->page()->backgroundStyle();
    for (int segment = 0; segment < paper->segmentCount(); ++segment)
        if (segment != paper->selectedSegment()) {
            click(paper->findChildren<QAbstractButton *>().value(segment));
            break;
        }
    EXPECT_NE(window->page()->backgroundStyle(), styleBefore) << "the paper did not change";

    // Print to a PDF through the print panel: text that can be found, and the photo.
    const QString pdf = QDir(AppTest::privateRoot()).filePath(QStringLiteral("printed.pdf"));
    watcher.expect(QStringLiteral("print panel"), ModalWatcher::printDialog(), ModalWatcher::printToPdf(pdf));
    const QStringList temporaryBefore =
        QDir(AppTest::temporaryFilesFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_TRUE(chooseMenu(window, {"File", "Print…"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(pdf).size() > 0; }, 60000)) << "nothing printed";
    {
        QPdfDocument printed;
        ASSERT_EQ(printed.load(pdf), QPdfDocument::Error::None);
        ASSERT_GE(printed.pageCount(), 1);
        EXPECT_TRUE(printed.getAllText(0).text().contains(QStringLiteral("Photosynthesis")))
            << "the printed text cannot be found";
    }
    EXPECT_EQ(QDir(AppTest::temporaryFilesFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              temporaryBefore)
        << "printing left a folder behind";

    // Export the audio.
    const QString exported = QDir(AppTest::privateRoot()).filePath(QStringLiteral("lecture.caf"));
    watcher.expect(QStringLiteral("export audio"), ModalWatcher::fileDialog(),
                   ModalWatcher::chooseFile(exported));
    ASSERT_TRUE(chooseMenu(window, {"Audio", "Export Audio…"}, &why)) << str(why);
    EXPECT_TRUE(waitFor([&] { return QFileInfo(exported).size() > 16000; }, 60000)) << "no audio exported";

    // Trim the start off the recording.
    const float untrimmed = bars->totalDuration();
    watcher.always(QStringLiteral("trim sheet"), ModalWatcher::titled(QStringLiteral("Trim")),
                   [](QWidget *) {});
    ASSERT_TRUE(chooseMenu(window, {"Audio", "Trim Audio…"}, &why)) << str(why);
    QDialog *trim = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget *w : visibleWindows())
            if (w->windowTitle() == QStringLiteral("Trim"))
                trim = qobject_cast<QDialog *>(w);
        return trim != nullptr;
    })) << "no trim sheet";
    auto *slider = trim->findChild<TrimmingSlider *>();
    ASSERT_NE(slider, nullptr);
    QWidget *start = slider->startSlider();
    drag(start, start->rect().center(), start->rect().center() + QPoint(slider->width() / 3, 0));
    watcher.expect(QStringLiteral("trim confirmation"),
                   ModalWatcher::alertContaining(QStringLiteral("delete")),
                   ModalWatcher::pressButton(QStringLiteral("Trim Audio")));
    click(findButton(trim, QStringLiteral("Trim")));
    EXPECT_TRUE(waitFor([&] { return bars->totalDuration() < untrimmed - 0.3f; }, 60000))
        << "the recording was not trimmed: " << bars->totalDuration() << " of " << untrimmed;

    // The sheet holds the note's saves until it has gone, which on Wayland comes a little later.
    ASSERT_TRUE(waitFor([&] { return !note->isActivityRunning(); })) << "the trim sheet stayed";

    // Quit with the note open; the next launch brings it back.
    ASSERT_TRUE(chooseMenu(window, {"File", "Quit"}, &why)) << str(why);
    EXPECT_TRUE(QFileInfo(saved).size() > 0);
    QString output;
    EXPECT_TRUE(relaunch(QStringLiteral("MainRoadTest.DISABLED_RelaunchRestoresTheOpenNote"), &output))
        << str(output);

    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
    EXPECT_TRUE(watcher.pending().isEmpty()) << str(watcher.pending().join('\n'));
}

// The second launch of the road above, in a child process over the same home.
TEST(MainRoadTest, DISABLED_RelaunchRestoresTheOpenNote)
{
    ModalWatcher watcher;
    KVQNoteWindow *window = waitForNoteWindow(1, 10000);
    ASSERT_NE(window, nullptr) << "the open note was not restored";
    KVQNote *note = window->note();
    EXPECT_EQ(window->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Photosynthesis"));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("sugar")));
    EXPECT_FALSE(note->isDocumentEdited()) << "the restore marked the note edited";
    EXPECT_EQ(window->page()->pm()->photos().size(), 1);
    EXPECT_EQ(window->page()->drawing()->model().strokes().size(), 1);
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}
