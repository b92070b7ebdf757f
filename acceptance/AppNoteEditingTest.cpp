// Editing a note's page in the running application as a user does: undo takes back typing and
// never a step that changes nothing, one Return in the find field finds, the drawing tools leave
// the page's first lines in sight, a narrow book note keeps its whole bar within reach, and a
// recording that cannot be played is said so without an alert; a misspelt word is underlined.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "ModalWatcher.h"
#include "NotePanes.h"

#include "AudioBarsController.h"
#include "AudioControls.h"
#include "BookTestFiles.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "NoteAudio.h"
#include "NotePage.h"
#include "NoteToolPopover.h"
#include "NoteTopBar.h"
#include "NoteTransport.h"
#include "PropertyList.h"
#include "RecordingControls.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"
#include "SpellingDictionary.h"
#include "TestFiles.h"
#include "UISegmentedControl.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextLayout>
#include <QToolButton>
#include <algorithm>
#include <memory>
#include <utility>

using namespace AppTest;
using namespace acceptance;

namespace {

using AppNoteEditingTest = AppFixture;

QWidget *recordButton(QWidget *bar)
{
    return bar->findChild<QWidget *>(QStringLiteral("recordSimple"));
}

// The note's text without the empty lines a new page ends with.
QString writtenText(KVQNote *note)
{
    QString text = note->plainText();
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

} // namespace

// Typing, a take started and ended, typing again: each Edit > Undo takes back one burst of typing,
// and Redo brings them back, none of them a step that changes nothing.
TEST_F(AppNoteEditingTest, UndoTakesBackTypingAcrossATakeWithoutAnEmptyStep)
{
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    auto hints = std::make_unique<ModalWatcher>();
    typeIntoNote(window, QStringLiteral("Before the take. "));
    AudioBarsController *bars = window->bars();
    click(recordButton(bars->audio()));
    ASSERT_TRUE(waitFor([&] { return bars->isRecording(); })) << "the take did not start";
    typeIntoNote(window, QStringLiteral("During the take."));
    click(recordButton(bars->recorder()));
    ASSERT_TRUE(waitFor([&] { return !bars->isRecording(); })) << "the take did not end";

    const QStringList expected = {QStringLiteral("Before the take. During the take."),
                                  QStringLiteral("Before the take. "), QString()};
    ASSERT_EQ(writtenText(note), expected.first());
    QString why;
    for (qsizetype k = 1; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(chooseMenu(window, {"Edit", "Undo"}, &why)) << str(why);
        EXPECT_EQ(writtenText(note), expected.at(k));
    }
    for (qsizetype k = expected.size() - 2; k >= 0; --k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(chooseMenu(window, {"Edit", "Redo"}, &why)) << str(why);
        EXPECT_EQ(writtenText(note), expected.at(k));
    }
}

// The spelling dictionary is read behind the first window: a misspelt word typed into a new note
// is underlined once it has been read, and the correct words around it are not.
TEST_F(AppNoteEditingTest, AMisspeltWordIsUnderlined)
{
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto hints = std::make_unique<ModalWatcher>();
    typeIntoNote(window, QStringLiteral("The hosue on the hill "));
    SpellingDictionary &dictionary = SpellingDictionary::shared();
    ASSERT_TRUE(waitFor([&] { return dictionary.isFinished(); })) << "the dictionary was not read";
    if (!dictionary.dictionary())
        GTEST_SKIP() << "no English dictionary installed";
    const QTextBlock line = window->page()->text()->document()->firstBlock();
    const auto underlined = [&] {
        QList<std::pair<int, int>> runs;
        for (const QTextLayout::FormatRange &r : line.layout()->formats())
            if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                runs.append({r.start, r.length});
        return runs;
    };
    ASSERT_TRUE(waitFor([&] { return !underlined().isEmpty(); })) << "nothing was underlined";
    EXPECT_EQ(underlined(), (QList<std::pair<int, int>>{{4, 5}}));
}

// In drawing mode the tools lie under the tool-mode segments; the page's first lines stay in
// sight below them instead of under them.
TEST_F(AppNoteEditingTest, TheDrawingToolsLeaveTheFirstLinesInSight)
{
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (const QString &line : {QStringLiteral("First line of the lecture"), QStringLiteral("Second line"),
                                QStringLiteral("Third line")}) {
        typeIntoNote(window, line);
        QTest::keyClick(window->page()->text(), Qt::Key_Return);
    }

    QString why;
    ASSERT_TRUE(chooseMenu(window, {"Note", "Drawing Mode"}, &why)) << str(why);
    QWidget *tools = window->toolPopover()->popover();
    ASSERT_TRUE(waitFor([&] { return tools->isVisible(); })) << "the drawing tools did not show";
    const QRect toolsRect(tools->mapToGlobal(QPoint(0, 0)), tools->size());
    QScrollArea *page = window->sv();
    const QRect shown(page->viewport()->mapToGlobal(QPoint(0, 0)), page->viewport()->size());

    // The page view draws the text: the top of each line, 22 points high.
    RichTextView *lines = window->page()->playText();
    const QString typed = note->plainText();
    for (const int index : {0, int(typed.indexOf(QStringLiteral("Second")))}) {
        SCOPED_TRACE(index);
        const QPoint top = lines->mapToGlobal(lines->locationForCharacter(index).toPoint());
        const QRect lineRect(top, QSize(200, 22));
        EXPECT_FALSE(toolsRect.intersects(lineRect))
            << "the tools (" << toolsRect.y() << " to " << toolsRect.bottom() << ") cover the line at "
            << top.y();
        EXPECT_TRUE(shown.contains(lineRect.center())) << "the line is out of sight at " << top.y();
    }

    // Back in text mode the page takes its whole height again.
    ASSERT_TRUE(chooseMenu(window, {"Note", "Text Mode"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return !tools->isVisible(); }));
    EXPECT_LT(page->viewport()->mapToGlobal(QPoint(0, 0)).y(), toolsRect.bottom());
}

// Ctrl+F from selection mode, the word typed into the field, one Return: the match after the one
// found while typing is selected in the note, as every later Return does.
TEST_F(AppNoteEditingTest, OneReturnInTheFindFieldFinds)
{
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    typeIntoNote(window, QStringLiteral("Cells divide. Mitosis first, then meiosis; mitosis again."));
    const QString text = note->plainText();
    const int first = int(text.indexOf(QStringLiteral("Mitosis")));
    const int second = int(text.indexOf(QStringLiteral("mitosis")));
    ASSERT_GT(second, first);

    QString why;
    ASSERT_TRUE(chooseMenu(window, {"Note", "Selection Mode"}, &why)) << str(why);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    QWidget *field = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QLineEdit *>(field)) << "the find field does not have the keyboard";
    QTest::keyClicks(field, QStringLiteral("mitosis"));
    SpellCheckedTextView *page = window->page()->text();
    const auto selected = [&] {
        const QTextCursor c = page->textCursor();
        return std::pair<int, int>(c.selectionStart(), c.selectionEnd() - c.selectionStart());
    };
    EXPECT_EQ(selected(), std::make_pair(first, 7)) << "typing found nothing";

    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(selected(), std::make_pair(second, 7)) << "the first Return did not find the next match";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(selected(), std::make_pair(first, 7)) << "the next Return did not wrap round";
    EXPECT_EQ(QApplication::focusWidget(), field) << "the field lost the keyboard";
}

// Edit > Copy with the page view in front (selection mode, after Select All) puts the text on the
// clipboard together with one record per character; in text mode the editable text copies its
// selection as plain text.
TEST_F(AppNoteEditingTest, CopyFromThePageViewCarriesEachCharactersRecord)
{
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    typeIntoNote(window, QStringLiteral("Mitosis"));
    const QString text = note->plainText();

    QString why;
    ASSERT_TRUE(chooseMenu(window, {"Note", "Selection Mode"}, &why)) << str(why);
    ASSERT_TRUE(chooseMenu(window, {"Edit", "Select All"}, &why)) << str(why);
    ASSERT_TRUE(chooseMenu(window, {"Edit", "Copy"}, &why)) << str(why);
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), text);
    QString error;
    const QVariantList records =
        PropertyList::fromXml(copied->data(QStringLiteral("WharlowTextWithLinks")), &error)
            .value_or(QVariant())
            .toList();
    ASSERT_EQ(records.size(), text.size()) << str(error);
    for (qsizetype i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const QVariantMap record = records.at(i).toMap();
        EXPECT_EQ(record.value(QStringLiteral("c")).toString(), QString(text.at(i)));
        for (const char *key : {"urlIndex", "timecode", "audiotimecode"})
            EXPECT_TRUE(record.contains(QLatin1String(key))) << key;
    }

    // Typing mode: the editable text's own copy of its selection.
    ASSERT_TRUE(chooseMenu(window, {"Note", "Text Mode"}, &why)) << str(why);
    QTextCursor cursor = window->page()->text()->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    window->page()->text()->setTextCursor(cursor);
    ASSERT_TRUE(chooseMenu(window, {"Edit", "Copy"}, &why)) << str(why);
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Mit"));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("WharlowTextWithLinks")));
}

// A book opened beside its note, the window as narrow as it goes: every control of the note's
// bar (paper, clock, symbols, lists, tool modes) is whole on the screen where a click reaches it.
TEST_F(AppNoteEditingTest, ANarrowBookNoteKeepsItsWholeBarWithinReach)
{
    const QString pdf = QDir(privateRoot()).filePath(QStringLiteral("Narrow reader.pdf"));
    ASSERT_TRUE(writeBook(pdf, 3));
    ASSERT_TRUE(delegate()->applicationOpenFile(pdf));
    KVQNote *note = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            for (KVQNote *open : openNotes())
                if (open->panes().spv)
                    note = open;
            return note && windowOf(note) && windowOf(note)->isVisible();
        },
        60000))
        << "the book made no book note";
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->resize(window->minimumWidth(), window->height());
    ASSERT_TRUE(waitFor([&] { return window->width() == window->minimumWidth(); }));

    NoteTopBar *bar = window->topBar();
    const QList<QWidget *> controls = {bar->paperType(), bar->clock(), bar->symbolInserter(),
                                       bar->bulletPoint(), bar->playModes()};
    const auto whole = [](QWidget *control) {
        return control->isVisible() && control->parentWidget()->rect().contains(control->geometry());
    };
    // The layout follows the resize in the event loop.
    waitFor([&] { return std::all_of(controls.begin(), controls.end(), whole); }, 3000);
    const QRect client(window->mapToGlobal(QPoint(0, 0)), window->size());
    const char *names[] = {"paper", "clock", "symbols", "lists", "tool modes"};
    for (qsizetype k = 0; k < controls.size(); ++k) {
        QWidget *control = controls.at(k);
        SCOPED_TRACE(names[k]);
        ASSERT_TRUE(control->isVisible()) << "hidden";
        const QRect at(control->mapToGlobal(QPoint(0, 0)), control->size());
        EXPECT_TRUE(client.contains(at))
            << "outside the window: " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
        // What a click on its middle meets is the control itself, not something lying over it.
        QWidget *hit = QApplication::widgetAt(at.center());
        EXPECT_TRUE(hit == control || control->isAncestorOf(hit))
            << "covered by " << (hit ? hit->metaObject()->className() : "nothing");
        // Its parent shows all of it.
        const QRect inParent = control->geometry();
        EXPECT_TRUE(control->parentWidget()->rect().contains(inParent))
            << "cut off by its parent at " << inParent.x() << "," << inParent.y() << " " << inParent.width()
            << "x" << inParent.height() << " in " << control->parentWidget()->width() << "x"
            << control->parentWidget()->height();
    }
}

// A note whose recording was damaged after it was recorded (cut short to a few bytes) opens with a
// notice above its bar that names the recording, instead of only a log line; no alert comes up and
// the page goes on taking what the user types.
TEST_F(AppNoteEditingTest, ARecordingThatCannotBePlayedIsSaidAboveTheBar)
{
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto hints = std::make_unique<ModalWatcher>();
    AudioBarsController *bars = window->bars();
    click(recordButton(bars->audio()));
    ASSERT_TRUE(waitFor([&] { return bars->isRecording(); })) << "the take did not start";
    typeIntoNote(window, QStringLiteral("Recorded words"));
    ASSERT_TRUE(waitFor([&] { return bars->recorder()->timecodeText() != QStringLiteral("00:00"); }, 60000));
    click(recordButton(bars->recorder()));
    ASSERT_TRUE(waitFor([&] { return !bars->isRecording() && !note->audio().audioFullPaths().isEmpty(); }));
    hints.reset(); // the save panel below is answered by the test itself
    EXPECT_EQ(bars->audio()->playbackNotice(), nullptr) << "a good take is not unplayable";

    // The take is damaged in the working folder, then saved with the note.
    const QString take = note->audio().audioFullPaths().first();
    QFile damaged(take);
    ASSERT_TRUE(damaged.resize(12));
    const QString saved = documentsFolder() + QStringLiteral("/Damaged take.tonequill");
    whenModal([&](QWidget *panel) { chooseFiles(panel, {saved}); }, "QFileDialog");
    ASSERT_TRUE(clickMenuItem(window, QStringLiteral("saveDocumentAs:")));
    ASSERT_TRUE(waitFor([&] { return QFileInfo(saved).isFile() && !note->isDocumentEdited(); }, 60000));
    closeAllNotes();
    ASSERT_TRUE(openNotes().isEmpty());

    ModalWatcher watcher;
    ASSERT_TRUE(delegate()->applicationOpenFile(saved));
    window = waitForNoteWindowOf(saved, 10000);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    AudioControls *audio = window->bars()->audio();
    ASSERT_TRUE(waitFor([&] { return audio->playbackNotice() != nullptr; }, 60000))
        << "nothing says the recording cannot be played";
    QWidget *notice = audio->playbackNotice();
    EXPECT_EQ(notice->window(), window);
    const QLabel *message = notice->findChild<QLabel *>();
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->text().contains(QStringLiteral("cannot be played"))) << str(message->text());
    EXPECT_TRUE(message->text().contains(QFileInfo(take).fileName())) << str(message->text());

    typeIntoNote(window, QStringLiteral(" and more"));
    EXPECT_TRUE(window->note()->plainText().contains(QStringLiteral("and more")));
    EXPECT_EQ(QApplication::focusWidget(), window->page()->text()) << "the page lost the keyboard";
    EXPECT_TRUE(watcher.alerts.isEmpty()) << "an alert came up: " << str(watcher.alerts.join('\n'));
}

// A WAVE recording whose header reads well, so the note takes it in with its length, but whose
// data no decoder plays: its player fails once it reads the data, after the note opened. The
// notice above the bar names the recording and the player's reason; Play leaves the note paused
// where it was, and after the notice is dismissed, Play says it again. No alert comes up, the keys
// stay on the page, and the note goes on taking typing and is saved.
TEST_F(AppNoteEditingTest, ARecordingWhosePlayerFailsIsSaidAboveTheBarWithTheReason)
{
    const QString wav = QDir(privateRoot()).filePath(QStringLiteral("Garbled lecture.wav"));
    ASSERT_TRUE(writeBytes(wav, undecodableWave(2.0)));
    ModalWatcher watcher;
    ASSERT_TRUE(delegate()->applicationOpenFile(wav));
    KVQNote *note = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            for (KVQNote *open : openNotes())
                if (!open->audio().audioFullPaths().isEmpty() && windowOf(open) &&
                    windowOf(open)->isVisible())
                    note = open;
            return note != nullptr;
        },
        60000))
        << "the recording made no note";
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    AudioControls *audio = window->bars()->audio();
    EXPECT_GT(audio->totalDuration(), 1.5f) << "the recording's length was not read";

    ASSERT_TRUE(waitFor([&] { return audio->playbackNotice() != nullptr; }, 60000))
        << "nothing says the recording cannot be played";
    const NoteTransport::PlaybackState state = note->transport()->playbackState();
    ASSERT_EQ(state.playbackFailures.size(), 1);
    const QString reason = state.playbackFailures.first().reason;
    const auto expectNotice = [&] {
        QWidget *notice = audio->playbackNotice();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->window(), window);
        const QLabel *message = notice->findChild<QLabel *>();
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->text().contains(QFileInfo(note->audio().audioFullPaths().first()).fileName()))
            << str(message->text());
        EXPECT_TRUE(message->text().contains(reason.left(20))) << str(message->text());
    };
    expectNotice();
    EXPECT_FALSE(reason.trimmed().isEmpty());

    typeIntoNote(window, QStringLiteral("Notes on the lecture"));
    QString why;
    ASSERT_TRUE(chooseMenu(window, {"Audio", "Play/Pause"}, &why)) << str(why);
    EXPECT_TRUE(audio->paused()) << "the bar plays a recording that cannot be played";
    EXPECT_FALSE(note->transport()->playing());
    EXPECT_FLOAT_EQ(audio->currentTime(), 0.0f);
    expectNotice();

    // Dismissed, the notice comes back when playback is asked again.
    QToolButton *ok = audio->playbackNotice()->findChild<QToolButton *>();
    ASSERT_TRUE(ok);
    click(ok);
    ASSERT_TRUE(waitFor([&] { return audio->playbackNotice() == nullptr; }));
    ASSERT_TRUE(chooseMenu(window, {"Audio", "Play/Pause"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return audio->playbackNotice() != nullptr; })) << "Play said nothing";
    expectNotice();
    EXPECT_TRUE(audio->paused());

    typeIntoNote(window, QStringLiteral(" and more"));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Notes on the lecture and more")));
    EXPECT_EQ(QApplication::focusWidget(), window->page()->text()) << "the page lost the keyboard";
    EXPECT_TRUE(watcher.alerts.isEmpty()) << "an alert came up: " << str(watcher.alerts.join('\n'));

    const QString saved = documentsFolder() + QStringLiteral("/Garbled lecture.tonequill");
    watcher.expect(QStringLiteral("save panel"), ModalWatcher::fileDialog(), ModalWatcher::chooseFile(saved));
    ASSERT_TRUE(clickMenuItem(window, QStringLiteral("saveDocumentAs:")));
    ASSERT_TRUE(waitFor([&] { return QFileInfo(saved).isFile() && !note->isDocumentEdited(); }, 60000))
        << "the note was not saved";
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}
