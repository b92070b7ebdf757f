// The costs that grow with the length of a note's text: the stamping of one keystroke in the middle
// of a 1,000,000-character note (splicing of the stamp arrays, the text change and its undo record,
// without a view: a key until the window shows it, while recording, is note_launch_bench's), one 0.1 s
// playback-follow tick over its stamps, alone and right after a keystroke, and pasting 1 MB of text, at a
// caret and over a selection; and pasting 1 MB into the editing view itself (stamping, the text change, the
// spelling pass and the layout the caret needs). Goals: well under a millisecond per keystroke and per tick;
// the paste under 100 ms. The view runs on the offscreen platform.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QUndoStack>

#include <benchmark/benchmark.h>

#include "AudioControlsInterface.h"
#include "CharacterStamps.h"
#include "ExclusionTextLayout.h"
#include "NotePageInterface.h"
#include "NoteSeeking.h"
#include "SpellCheckHighlighter.h"
#include "SpellCheckedTextView.h"
#include "SpellingDictionary.h"
#include "TextStamping.h"
#include "UserDefaults.h"

namespace {

constexpr int kNoteLength = 1000000;

QString makeText(int length)
{
    QString text;
    text.reserve(length);
    int line = 0;
    while (text.size() < length) {
        text += QStringLiteral("Line %1 of the lecture notes, typed while recording.\n").arg(line++);
    }
    text.truncate(length);
    return text;
}

// A note whose every unit was typed one tenth of a second after the one before.
struct LongNote
{
    QTextDocument doc;
    CharacterStamps stamps;
    QUndoStack undo;
    TextStamping stamping{&doc, &stamps};
    double now = 60.0;

    explicit LongNote(int length)
    {
        const QString text = makeText(length);
        {
            TextStamping::DirectChange direct(&stamping);
            doc.setPlainText(text);
        }
        stamps.seed(text.size(), 0.0);
        for (int i = 0; i < text.size(); ++i)
            stamps.charTimecodes.set(i, i * 0.1);
        stamping.setUndoManager(&undo);
        stamping.setTimecodeSource([this] { return now; });
    }
};

void BM_StampingOfKeystrokeInMiddleOfLongNote(benchmark::State &state)
{
    LongNote note(kNoteLength);
    int at = kNoteLength / 2;
    for (auto _ : state) {
        note.stamping.replaceCharactersInRange(at, 0, QStringLiteral("x"), QTextCharFormat());
        ++at;
    }
    state.counters["units"] = double(note.stamps.count());
}
BENCHMARK(BM_StampingOfKeystrokeInMiddleOfLongNote)->Unit(benchmark::kMicrosecond);

struct Player : AudioControlsInterface
{
    double time = 0;
    double currentTime() const override { return time; }
    void setCurrentTime(double t) override { time = t; }
};

struct Page : NotePageInterface
{
    QPointF locationForCharacter(int) const override { return {}; }
    double frameHeight() const override { return 1000; }
    void scrollTextRectToVisible(const QRectF &) override {}
    double pageWidth() const override { return 0; }
    void layOutAtWidth(double) override {}
    void initialProcessText() override {}
    bool showSystemTime() const override { return false; }
    void recordInkAnchors() override {}
    void recordPhotoAnchors() override {}
    void finishLoading() override {}
};

void BM_FollowTickOverLongNote(benchmark::State &state)
{
    CharacterStamps stamps;
    stamps.seed(kNoteLength, 0.0);
    for (int i = 0; i < kNoteLength; ++i)
        stamps.charTimecodes.set(i, i * 0.1);
    Player player;
    Page page;
    NoteSeeking seeking(&stamps);
    seeking.setClock(&player, nullptr);
    seeking.setParts({.page = &page, .audioMode = true});
    seeking.setScrollClock([] { return std::optional<double>(); });
    player.time = 1000.0;
    // The steady tick: ticks sort what the event loop's slices have not sorted yet.
    while (!seeking.followIndexSorted())
        seeking.updateTextSelection();
    for (auto _ : state) {
        seeking.updateTextSelection();
        player.time += 0.1f; // playing
    }
}
BENCHMARK(BM_FollowTickOverLongNote)->Unit(benchmark::kMicrosecond);

// Typing during playback: a keystroke in the middle of the note, stamped with the playback time,
// then the follow tick, which has to find the new unit. Only the tick is timed; the keystroke
// alone is BM_StampingOfKeystrokeInMiddleOfLongNote.
void BM_FollowTickAfterEdit(benchmark::State &state)
{
    LongNote note(kNoteLength);
    Player player;
    Page page;
    NoteSeeking seeking(&note.stamps);
    seeking.setClock(&player, nullptr);
    seeking.setParts({.page = &page, .audioMode = true});
    seeking.setScrollClock([] { return std::optional<double>(); });
    player.time = 1000.0;
    // The steady tick: ticks sort what the event loop's slices have not sorted yet.
    while (!seeking.followIndexSorted())
        seeking.updateTextSelection();
    int at = kNoteLength / 2;
    for (auto _ : state) {
        note.now = player.time;
        note.stamping.replaceCharactersInRange(at++, 0, QStringLiteral("x"), QTextCharFormat());
        QElapsedTimer timer;
        timer.start();
        seeking.updateTextSelection();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        player.time += 0.1f; // playing
    }
    state.counters["units"] = double(note.stamps.count());
}
BENCHMARK(BM_FollowTickAfterEdit)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Run at two sizes: the time grows with the length of the paste, not with its square.
void BM_PasteOneMegabyte(benchmark::State &state)
{
    const QString paste = makeText(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto note = std::make_unique<LongNote>(1000);
        state.ResumeTiming();
        note->stamping.replaceCharactersInRange(500, 0, paste, QTextCharFormat());
        benchmark::DoNotOptimize(note->stamps.count());
        state.PauseTiming();
        note.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * paste.size() * 2);
}
BENCHMARK(BM_PasteOneMegabyte)->Arg(1 << 18)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Pasting 1 MB over a selection of half a 1,000,000-character note: the replaced text and its stamps
// go into the undo record, the tail of every array moves once.
void BM_PasteOverHalfOfALongNote(benchmark::State &state)
{
    const QString paste = makeText(1 << 20);
    for (auto _ : state) {
        state.PauseTiming();
        auto note = std::make_unique<LongNote>(kNoteLength);
        state.ResumeTiming();
        note->stamping.replaceCharactersInRange(kNoteLength / 4, kNoteLength / 2, paste, QTextCharFormat());
        benchmark::DoNotOptimize(note->stamps.count());
        state.PauseTiming();
        note.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PasteOverHalfOfALongNote)->Unit(benchmark::kMillisecond);

// A 1,000-character note shown in the editing view, as the note window shows it.
struct NoteInView
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.ini")};
    LongNote note{1000};
    SpellCheckedTextView view{nullptr, &defaults};

    explicit NoteInView(bool exclusionLayout)
    {
        view.setStamping(&note.stamping);
        if (exclusionLayout)
            ExclusionTextLayout::install(&note.doc, view.viewport());
        view.resize(600, 800);
        view.show();
        QTextCursor c = view.textCursor();
        c.setPosition(500);
        view.setTextCursor(c);
        // The spelling dictionary is read once per process, behind the first view: the paste
        // is timed with it in place, as in a window that has been open a moment.
        SpellingDictionary &dictionary = SpellingDictionary::shared();
        while (!dictionary.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    }
};

// Until the return of the paste: what the user waits for. Arg 0: the view's own layout; 1: the
// page's layout that flows text around photos.
void BM_PasteOneMegabyteIntoTheEditingView(benchmark::State &state)
{
    auto *mime = new QMimeData;
    mime->setText(makeText(1 << 20));
    QApplication::clipboard()->setMimeData(mime);
    for (auto _ : state) {
        state.PauseTiming();
        auto n = std::make_unique<NoteInView>(state.range(0) != 0);
        state.ResumeTiming();
        n->view.paste();
        benchmark::DoNotOptimize(n->note.stamps.count());
        state.PauseTiming();
        n.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PasteOneMegabyteIntoTheEditingView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The anchor of the paste into the view: a plain QTextEdit of the same size holding the same
// 1,000 characters, without stamps or spelling, pasting the same megabyte at the same place.
void Anchor_PasteOneMegabyteIntoTheEditingView(benchmark::State &state)
{
    auto *mime = new QMimeData;
    mime->setText(makeText(1 << 20));
    QApplication::clipboard()->setMimeData(mime);
    state.SetLabel("plain QTextEdit");
    for (auto _ : state) {
        state.PauseTiming();
        auto edit = std::make_unique<QTextEdit>();
        edit->setPlainText(makeText(1000));
        edit->resize(600, 800);
        edit->show();
        QTextCursor c = edit->textCursor();
        c.setPosition(500);
        edit->setTextCursor(c);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        edit->paste();
        benchmark::DoNotOptimize(edit->document()->characterCount());
        state.PauseTiming();
        edit.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(Anchor_PasteOneMegabyteIntoTheEditingView)->Unit(benchmark::kMillisecond);

// The same paste until the spelling pass after it has checked every pasted line: the whole cost,
// most of it spent while the window keeps answering. Args as above. "longest_turn_ms": the longest
// event-loop turn after the paste, which is how long the window can be late to answer.
void BM_PasteOneMegabyteUntilSpellingIsChecked(benchmark::State &state)
{
    qint64 longestTurn = 0;
    auto *mime = new QMimeData;
    mime->setText(makeText(1 << 20));
    QApplication::clipboard()->setMimeData(mime);
    for (auto _ : state) {
        state.PauseTiming();
        auto n = std::make_unique<NoteInView>(state.range(0) != 0);
        state.ResumeTiming();
        n->view.paste();
        while (n->view.spellChecker()->isCheckPending()) {
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents();
            longestTurn = std::max(longestTurn, turn.nsecsElapsed());
        }
        state.PauseTiming();
        n.reset();
        state.ResumeTiming();
    }
    state.counters["longest_turn_ms"] = double(longestTurn) / 1e6;
}
BENCHMARK(BM_PasteOneMegabyteUntilSpellingIsChecked)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tonequill.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
