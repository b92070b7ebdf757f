// Long notes in the running application: a note of a megabyte of text that came without
// stamps opens whole, its end can be scrolled to, clicked and typed into at once and saved whole,
// and a save that would write a note file too long to be read back is
// refused with an alert, the file on disk and the text in the window left as they were. A note
// whose save fits the limits the application reads notes under saves and opens again with its text
// and stamps; one whose save would not opens read-only, says so in its window without taking the
// keyboard, and its file is left as it was. A note that came without stamps, opened again, saves
// as compactly as it did the first time.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "NotePage.h"
#include "NoteRecord.h"
#include "NoteStorage.h"
#include "SpellCheckedTextView.h"
#include "TarLibrary.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

using namespace AppTest;

namespace {

using AppLongNoteTest = AppFixture;

// Lines of words, `bytes` long: text as a user's pasted transcript would be.
QString longText(qsizetype bytes)
{
    const QString line =
        QStringLiteral("the lecture went on about the quick brown fox and the lazy dog %1\n");
    QString text;
    text.reserve(bytes + line.size() + 16);
    for (int i = 0; text.size() < bytes; ++i)
        text += line.arg(i);
    text.truncate(bytes);
    return text;
}

// A note file whose property list holds only its text: no stamps, no rich text.
bool writeStamplessNote(const QString &folder, const QString &note, const QString &text)
{
    QDir().mkpath(folder);
    const QVariantMap list{{"platform", QStringLiteral("Mac")}, {"fulltext", text}};
    return PropertyList::writeFile(folder + "/5B0E1C2A-7D3F-4E4B-8C1A-2F6D9E0B3A71.xml", list) &&
           TarLibrary::tarFolderTo(folder, note);
}

// Lowers the note's property-list limits while it lives.
class LowerNoteLimits
{
public:
    explicit LowerNoteLimits(qint64 maxBytes) : m_saved(NoteRecord::limits())
    {
        PropertyListLimits lower = m_saved;
        lower.maxBytes = maxBytes;
        NoteRecord::setLimits(lower);
    }
    ~LowerNoteLimits() { NoteRecord::setLimits(m_saved); }

private:
    PropertyListLimits m_saved;
};

} // namespace

TEST_F(AppLongNoteTest, ANoteOfAMegabyteWithoutStampsOpensWhole)
{
    QTemporaryDir files;
    const QString path = files.filePath("Transcript.tonequill");
    const QString text = longText(1024 * 1024);
    ASSERT_TRUE(writeStamplessNote(files.filePath("made"), path, text));

    ASSERT_TRUE(delegate()->applicationOpenFile(path));
    KVQNoteWindow *window = acceptance::waitForNoteWindowOf(path, 60000);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    KVQNote *note = window->note();
    ASSERT_TRUE(note);

    EXPECT_TRUE(note->plainText() == text)
        << "the text is not whole: " << note->plainText().size() << " of " << text.size() << " units";
    EXPECT_EQ(window->page()->text()->document()->characterCount() - 1, text.size());
    // Text that came without stamps has no time and one wall-clock time, on every unit.
    const CharacterStamps &stamps = note->stamps();
    ASSERT_TRUE(stamps.isInStepWith(text.size()));
    EXPECT_TRUE(stamps.charTimecodes.isUniform());
    EXPECT_EQ(stamps.charTimecodes.first(), -1.0);
    EXPECT_EQ(stamps.charTimecodes.last(), -1.0);
    EXPECT_TRUE(stamps.systemTimecodes.isUniform());
    EXPECT_TRUE(stamps.highlighting.isUniform());
    EXPECT_EQ(stamps.highlighting.last(), 0);
    EXPECT_FALSE(note->isDocumentEdited());

    // It takes typing, and its stamps stay in step with it.
    acceptance::typeIntoNote(window, QStringLiteral("x"));
    EXPECT_EQ(note->plainText().size(), text.size() + 1);
    EXPECT_TRUE(note->stamps().isInStepWith(text.size() + 1));
}

TEST_F(AppLongNoteTest, TheEndOfALongNoteTakesAClickAndTypingAtOnceAndTheSaveKeepsItAll)
{
    QTemporaryDir files;
    const QString path = files.filePath("Lectures.tonequill");
    const QString text = longText(512 * 1024);
    ASSERT_TRUE(writeStamplessNote(files.filePath("made"), path, text));
    ASSERT_TRUE(delegate()->applicationOpenFile(path));
    KVQNoteWindow *window = acceptance::waitForNoteWindowOf(path, 60000);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    KVQNote *note = window->note();
    SpellCheckedTextView *shown = window->page()->text();
    QScrollArea *scroller = nullptr;
    for (QWidget *w = shown; w && !scroller; w = w->parentWidget())
        scroller = qobject_cast<QScrollArea *>(w);
    ASSERT_TRUE(scroller);

    // The user drags the scroll bar to the end: the last line comes into view.
    const int index = int(text.lastIndexOf(u' ')) + 1; // the last word
    QScrollBar *bar = scroller->verticalScrollBar();
    const auto onScreen = [&] {
        QTextCursor at(shown->document());
        at.setPosition(index);
        const QPoint centre = shown->viewport()->mapTo(scroller->viewport(), shown->cursorRect(at).center());
        return scroller->viewport()->rect().contains(centre);
    };
    EXPECT_TRUE(acceptance::waitFor(
        [&] {
            bar->setValue(bar->maximum());
            return onScreen();
        },
        60000))
        << "the last word is not on screen at the end of the page";

    // A click on the last word puts the caret there, and typing goes in there.
    acceptance::clickCharacter(window, index);
    const int caret = shown->textCursor().position();
    EXPECT_LE(std::abs(caret - index), 1) << "the click landed at " << caret << ", not at " << index;
    acceptance::typeText(shown, QStringLiteral("x"));
    QString expected = text;
    expected.insert(caret, u'x');
    EXPECT_TRUE(note->plainText() == expected) << "the typing did not go where the click was";

    // Saved at once: all of the text is in the note's list, the letter where it was typed.
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Save"}, &why)) << acceptance::str(why);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !note->isDocumentEdited(); }, 60000));
    const QVariantMap saved =
        PropertyList::readFile(note->storage().xmlFilePath(), nullptr, NoteRecord::limits())
            .value_or(QVariant())
            .toMap();
    const QString savedText = saved.value(QStringLiteral("fulltext")).toString();
    EXPECT_EQ(savedText.size(), expected.size());
    EXPECT_TRUE(savedText == expected) << "the saved text is not the text in the window";
}

TEST_F(AppLongNoteTest, ASaveTooLongToReadBackIsRefusedWithAnAlertAndKeepsTheFile)
{
    QTemporaryDir files;
    const QString path = files.filePath("Seminar.tonequill");
    ASSERT_TRUE(writeStamplessNote(files.filePath("made"), path, QStringLiteral("Seminar notes\n")));
    ASSERT_TRUE(delegate()->applicationOpenFile(path));
    KVQNoteWindow *window = acceptance::waitForNoteWindowOf(path, 10000);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    KVQNote *note = window->note();

    // Saved once as the application writes it, within the limits.
    QString why;
    acceptance::typeIntoNote(window, QStringLiteral("a"));
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Save"}, &why)) << acceptance::str(why);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !note->isDocumentEdited(); }, 60000));
    const QByteArray savedFile = readBytes(path);
    const QString list = note->storage().xmlFilePath();
    const QByteArray savedList = readBytes(list);
    ASSERT_FALSE(savedFile.isEmpty());
    ASSERT_FALSE(savedList.isEmpty());

    // A note may hold a little more than this list; the text typed next makes it far more, since
    // each character adds its stamps to the list.
    const LowerNoteLimits lower(savedList.size() + 1000);
    const QString typed = QString(200, u'w');
    acceptance::typeIntoNote(window, typed);
    const QString textBefore = note->plainText();
    ASSERT_TRUE(textBefore.endsWith(typed));

    Alerts alerts;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Save"}, &why)) << acceptance::str(why);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.messages.isEmpty(); }, 60000)) << "no alert";
    ASSERT_EQ(alerts.messages.size(), 1) << acceptance::str(alerts.messages.join('\n'));
    EXPECT_TRUE(alerts.messages.first().contains(QStringLiteral("too long to be saved")))
        << acceptance::str(alerts.messages.first());

    EXPECT_EQ(readBytes(path), savedFile) << "the note file changed";
    EXPECT_EQ(readBytes(list), savedList) << "the working folder's list changed";
    EXPECT_EQ(note->plainText(), textBefore);
    EXPECT_TRUE(note->isDocumentEdited()) << "the refused text counts as saved";
}

TEST_F(AppLongNoteTest, ANoteWhoseSaveFitsTheLimitsSavesAndReopensAndOneBeyondOpensReadOnlyWithItsFileKept)
{
    QTemporaryDir files;
    const QString path = files.filePath("Minutes.tonequill");
    ASSERT_TRUE(writeStamplessNote(files.filePath("made"), path, longText(24 * 1024)));
    const auto open = [&]() -> KVQNoteWindow * {
        if (!delegate()->applicationOpenFile(path))
            return nullptr;
        KVQNoteWindow *window = acceptance::waitForNoteWindowOf(path, 20000);
        return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    };
    QString why;

    // Typed into and saved as the application writes it, then once more after opening it again:
    // the size of its list is what a save of this note comes to.
    qint64 saved = 0;
    for (const QString &letter : {QStringLiteral("a"), QStringLiteral("b")}) {
        KVQNoteWindow *window = open();
        ASSERT_TRUE(window);
        acceptance::typeIntoNote(window, letter);
        ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Save"}, &why)) << acceptance::str(why);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->note()->isDocumentEdited(); }, 60000));
        saved = QFileInfo(window->note()->storage().xmlFilePath()).size();
        closeAllNotes();
    }
    ASSERT_GT(saved, 0);
    KVQNoteWindow *window = nullptr;

    qint64 savedAgain = 0;
    {
        // Limits with room for that save: the note opens to be edited, and what is typed is saved
        // and opens again with its stamps.
        const LowerNoteLimits within(saved + NoteRecord::SaveRoomBytes + 1024);
        window = open();
        ASSERT_TRUE(window);
        KVQNote *note = window->note();
        EXPECT_FALSE(note->isTooLongToSave()) << "its list was " << saved << " bytes";
        EXPECT_FALSE(window->findChild<QLabel *>(QStringLiteral("tooLongNotice")));
        acceptance::typeIntoNote(window, QStringLiteral("z"));
        const QString typed = note->plainText();
        ASSERT_TRUE(typed.endsWith(QStringLiteral("abz")));
        Alerts alerts;
        ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Save"}, &why)) << acceptance::str(why);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !note->isDocumentEdited(); }, 60000));
        EXPECT_TRUE(alerts.messages.isEmpty()) << acceptance::str(alerts.messages.join('\n'));
        savedAgain = QFileInfo(note->storage().xmlFilePath()).size();
        const CharacterStamps before = note->stamps();
        closeAllNotes();

        window = open();
        ASSERT_TRUE(window);
        note = window->note();
        EXPECT_FALSE(note->isTooLongToSave());
        EXPECT_TRUE(note->plainText() == typed) << "the saved text did not come back";
        // The stamps came back as they were saved (wall-clock times in whole seconds), the typed
        // letters' included, not made up afresh for the text.
        const CharacterStamps &stamps = note->stamps();
        ASSERT_TRUE(stamps.isInStepWith(typed.size()));
        EXPECT_EQ(stamps.charTimecodes, before.charTimecodes);
        EXPECT_EQ(stamps.highlighting, before.highlighting);
        for (const qsizetype at : {qsizetype(0), typed.size() - 2, typed.size() - 1}) {
            SCOPED_TRACE(at);
            EXPECT_EQ(stamps.systemTimecodes.at(at), std::round(before.systemTimecodes.at(at)));
        }
        closeAllNotes();
    }

    // Limits the note's list is within but a save of it is not: it opens, read-only, and says so.
    const QByteArray file = readBytes(path);
    ASSERT_GT(savedAgain, saved);
    const LowerNoteLimits beyond(savedAgain + NoteRecord::SaveRoomBytes / 2);
    Alerts alerts;
    window = open();
    ASSERT_TRUE(window);
    KVQNote *note = window->note();
    const QString text = note->plainText();
    EXPECT_TRUE(note->isTooLongToSave());
    QLabel *notice = window->findChild<QLabel *>(QStringLiteral("tooLongNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice->isVisible(); }, 60000));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("read only"))) << acceptance::str(notice->text());
    EXPECT_EQ(notice->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(alerts.messages.isEmpty())
        << "a modal alert said it: " << acceptance::str(alerts.messages.join('\n'));

    // The keys stay with the page, whose text takes no typing; nothing is written.
    SpellCheckedTextView *shown = window->page()->text();
    acceptance::typeIntoNote(window, QStringLiteral("q"));
    EXPECT_EQ(QApplication::focusWidget(), shown);
    EXPECT_TRUE(note->plainText() == text) << "the read-only text changed";
    EXPECT_FALSE(note->isDocumentEdited());
    closeAllNotes();
    EXPECT_EQ(readBytes(path), file) << "the note file changed";
}

TEST_F(AppLongNoteTest, APlainTextNoteOpenedAgainSavesAsCompactlyAsItsFirstSave)
{
    QTemporaryDir files;
    const QString path = files.filePath("Transcript.tonequill");
    const QString text = longText(24 * 1024);
    ASSERT_TRUE(writeStamplessNote(files.filePath("made"), path, text));
    QString why;

    // Opened, edited back to the same text and saved, twice: the second save writes what the
    // first did, and no stamp records for the characters that have none.
    qint64 sizes[2] = {0, 0};
    CharacterStamps stamps[2];
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(delegate()->applicationOpenFile(path));
        KVQNoteWindow *window = acceptance::waitForNoteWindowOf(path, 20000);
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        KVQNote *note = window->note();
        acceptance::typeIntoNote(window, QStringLiteral("x"));
        QTest::keyClick(window->page()->text(), Qt::Key_Backspace);
        ASSERT_TRUE(note->plainText() == text);
        ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Save"}, &why)) << acceptance::str(why);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !note->isDocumentEdited(); }, 60000));
        const QString list = note->storage().xmlFilePath();
        sizes[round] = QFileInfo(list).size();
        stamps[round] = note->stamps();
        const QVariantMap saved =
            PropertyList::readFile(list, nullptr, NoteRecord::limits()).value_or(QVariant()).toMap();
        EXPECT_TRUE(saved.value(QStringLiteral("fulltext")).toString() == text);
        EXPECT_TRUE(saved.value(QString::fromLatin1(NoteRecord::UniversalTCsKey)).toList().isEmpty())
            << saved.value(QString::fromLatin1(NoteRecord::UniversalTCsKey)).toList().size() << " records";
        closeAllNotes();
    }
    ASSERT_GT(sizes[0], text.size());
    EXPECT_LE(std::abs(sizes[1] - sizes[0]), 64)
        << "first save " << sizes[0] << " bytes, second " << sizes[1];
    // The stamps came back as saved: no time, the wall-clock time in whole seconds, no flags.
    ASSERT_TRUE(stamps[1].isInStepWith(text.size()));
    EXPECT_EQ(stamps[1].charTimecodes, stamps[0].charTimecodes);
    EXPECT_EQ(stamps[1].highlighting, stamps[0].highlighting);
    EXPECT_EQ(stamps[1].systemTimecodes,
              StampColumn<double>(text.size(), std::round(stamps[0].systemTimecodes.first())));
}
