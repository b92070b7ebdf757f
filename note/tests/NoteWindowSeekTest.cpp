// A real note window over a real recording: a word's stamp seeks the playback bar (less the
// user's seek offset) and the follow tick highlights the word due at the player's position.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "AudioBarsController.h"
#include "AudioControls.h"
#include "CharacterStamps.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "MediaTestSupport.h"
#include "NoteAudio.h"
#include "NoteCommands.h"
#include "NotePage.h"
#include "NoteSeeking.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"
#include "UserDefaults.h"

TEST(NoteWindowSeekTest, WordStampSeeksThePlayerAndFollowHighlightsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString recording = QDir(dir.path()).filePath(QStringLiteral("lecture.caf"));
    ASSERT_TRUE(mediatest::writeIMA4Caf(recording, mediatest::speechLike(16000, 10.0)));

    UserDefaults::standard().setDoubleForKey(1.0, QStringLiteral("seekOffset"));
    auto note = std::make_unique<KVQNote>();
    auto window = std::make_unique<KVQNoteWindow>(note.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QString error;
    ASSERT_TRUE(note->audio().importAudioFile(recording, &error)) << error.toStdString();
    AudioControls *audio = window->bars()->audio();
    ASSERT_NEAR(audio->totalDuration(), 10.0, 0.1);

    // Type two words into the note, then give the second one the time 6 s.
    note->setMode(NoteMode::Text);
    SpellCheckedTextView *text = window->page()->text();
    text->setFocus();
    text->moveCursor(QTextCursor::Start);
    QTest::keyClicks(text, QStringLiteral("alpha beta"));
    const int beta = note->plainText().indexOf(QStringLiteral("beta"));
    ASSERT_GE(beta, 0);
    CharacterStamps &stamps = note->stamps();
    ASSERT_EQ(stamps.count(), note->plainText().size());
    for (int i = beta; i < beta + 4; ++i)
        stamps.charTimecodes.set(i, 6.0);
    stamps.touch();

    // A click on the word seeks to its stamp less the seek offset.
    note->setMode(NoteMode::Selection);
    note->seeking()->loadTimeForCharacterWithOffset(beta + 1, 0.0f);
    EXPECT_NEAR(audio->currentTime(), 5.0, 0.05);

    // The follow tick (every 0.1 s) highlights the word whose stamp is nearest within 2 s.
    RichTextView *page = window->page()->playText();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const CharacterRange h = page->highlight();
            return h.length > 0 && h.location >= beta && h.location < beta + 4;
        },
        60000));

    UserDefaults::standard().removeObjectForKey(QStringLiteral("seekOffset"));
    window.reset();
    note.reset();
}

// The follow keeps up with stamps changed while the window is open: each "clock" of a word stamps
// it with the player's position, and the running tick then highlights that word there.
TEST(NoteWindowSeekTest, FollowFindsWordsStampedAfterItStarted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString recording = QDir(dir.path()).filePath(QStringLiteral("lecture.caf"));
    ASSERT_TRUE(mediatest::writeIMA4Caf(recording, mediatest::speechLike(16000, 10.0)));

    auto note = std::make_unique<KVQNote>();
    auto window = std::make_unique<KVQNoteWindow>(note.get());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QString error;
    ASSERT_TRUE(note->audio().importAudioFile(recording, &error)) << error.toStdString();
    AudioControls *audio = window->bars()->audio();

    note->setMode(NoteMode::Text);
    SpellCheckedTextView *text = window->page()->text();
    text->setFocus();
    text->moveCursor(QTextCursor::Start);
    QTest::keyClicks(text, QStringLiteral("alpha beta gamma delta"));
    note->setMode(NoteMode::Selection);
    RichTextView *page = window->page()->playText();
    const auto highlightIn = [&](int word) {
        return QTest::qWaitFor(
            [&] {
                const CharacterRange h = page->highlight();
                return h.length > 0 && h.location >= word && h.location < word + 4;
            },
            2000);
    };

    const struct
    {
        const char *word;
        float time;
    } words[] = {{"beta", 6.0f}, {"delta", 2.0f}, {"gamma", 9.0f}};
    for (const auto &w : words) {
        SCOPED_TRACE(w.word);
        const int at = note->plainText().indexOf(QLatin1String(w.word));
        ASSERT_GE(at, 0);
        audio->setCurrentTime(w.time);
        note->commands().clock(true, at, 4);
        EXPECT_TRUE(highlightIn(at));
    }
    window.reset();
    note.reset();
}
