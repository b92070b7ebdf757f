#include "AudioBarsController.h"
#include "AudioControls.h"
#include "AudioDurationProbe.h"
#include "AudioEditingViewController.h"
#include "AudioQueueTestDevice.h"
#include "CharacterStamps.h"
#include "FontSizePopup.h"
#include "KVQNote.h"
#include "MSlider.h"
#include "MediaTestSupport.h"
#include "MyDocument.h"
#include "NoteAudio.h"
#include "NoteSeeking.h"
#include "NoteStorage.h"
#include "NoteTransport.h"
#include "NoteWiring.h"
#include "RecordingControls.h"
#include "TextStamping.h"
#include "UISegmentedControl.h"
#include "UserDefaults.h"
#include "VolumeView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCharFormat>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

struct FakeSound : TimelineSound
{
    float length = 0;
    float position = 0;
    bool running = false;
    int *seeks = nullptr;

    float duration() const override { return length; }
    bool isPlaying() const override { return running; }
    void play() override { running = true; }
    void pause() override { running = false; }
    void resume() override { running = true; }
    void stop() override { running = false; }
    float currentTime() const override { return position; }
    void setCurrentTime(float s) override
    {
        position = s;
        ++*seeks;
    }
    void disposeOfPlayer() override {}
    void setPlaybackSpeed(float) override {}
    void setAmp(bool) override {}
    void setNoiseReduction(bool) override {}
};

// A playback bar over two fake files of 10 s and 20 s.
struct FakeBar
{
    int seeks = 0;
    QStringList paths{"a.caf", "b.caf"};
    std::vector<FakeSound *> sounds; // owned by the timeline
    NoteTransport transport{[this](const QString &path, TimelineSoundEvents) {
        auto sound = std::make_unique<FakeSound>();
        sound->length = path == "a.caf" ? 10 : 20;
        sound->seeks = &seeks;
        sounds.push_back(sound.get());
        return std::unique_ptr<TimelineSound>(std::move(sound));
    }};
    AudioControls bar{&transport};
    FakeBar()
    {
        bar.resize(600, 70);
        bar.loadAudioFiles(&paths);
    }
};

} // namespace

TEST(AudioBarsTest, SliderIgnoresTheTickWhileDraggedAndJustAfter)
{
    FakeBar f;
    MSlider *slider = f.bar.position();
    QTest::mousePress(slider, Qt::LeftButton, {}, slider->rect().center());
    EXPECT_TRUE(slider->dragging());
    const int held = slider->value();
    slider->setDoubleValue(10);
    EXPECT_EQ(slider->value(), held);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, slider->rect().center());
    EXPECT_FALSE(slider->dragging());
    slider->setDoubleValue(10);
    EXPECT_EQ(slider->value(), held); // within 0.3 s of the release
    // Once the quiet time is over the tick moves it again.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            slider->setDoubleValue(10);
            return slider->value() == 10;
        },
        60000));
}

TEST(AudioBarsTest, LongDragSeeksAtEveryChangeAndOnceMoreAfterwards)
{
    FakeBar f;
    MSlider *slider = f.bar.position();
    slider->setCount(0);
    f.seeks = 0;
    for (int i = 1; i <= 20; ++i)
        slider->setValue(i * 40); // the user's drag: each change is the slider's action
    EXPECT_EQ(f.seeks, 20);
    EXPECT_FLOAT_EQ(f.bar.currentTime(), 24.0f); // 800 / 1000 of 30 s
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.seeks == 21; }, 60000));
    QTest::qWait(200); // no further seek may follow
    EXPECT_EQ(f.seeks, 21);
}

TEST(AudioBarsTest, BarShowsTimesAndEndsPausedWithNoFiles)
{
    FakeBar f;
    f.bar.setCurrentTime(75.9f);
    EXPECT_EQ(f.bar.timeInText(), "0:29"); // clamped to 29.5
    EXPECT_EQ(f.bar.timeOutText(), "0:30");
    EXPECT_EQ(AudioControls::formatTime(75.9f), "1:15");
    f.bar.cleanForReuse();
    EXPECT_EQ(f.bar.timeInText(), "00:00");
    EXPECT_FALSE(f.bar.position()->isEnabled());
}

TEST(AudioBarsTest, AmplifierOnAndNoiseReductionOffUnlessSet)
{
    UserDefaults::standard().removeObjectForKey("AmpPreference");
    UserDefaults::standard().removeObjectForKey("AmpPopup");
    UserDefaults::standard().removeObjectForKey("NoiseReductionPreference");
    FakeBar f;
    EXPECT_TRUE(f.bar.amplifying());
    EXPECT_FALSE(f.bar.reducingNoise());

    QSignalSpy alerts(&f.bar, &AudioControls::alertRequested);
    f.bar.amp(); // the first use explains the amplifier and stores the choice
    f.bar.amp();
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(UserDefaults::standard().boolForKey("AmpPreference"));
    UserDefaults::standard().setBoolForKey(false, "AmpPreference");
    FakeBar off;
    EXPECT_FALSE(off.bar.amplifying());
}

TEST(AudioBarsTest, VolumeMeterPieces)
{
    VolumeView meter;
    meter.resize(200, 27);
    meter.setValue(1.0f);
    EXPECT_EQ(meter.foregroundWidth(), 186);
    EXPECT_TRUE(meter.rightAnchorShown());
    meter.setValue(0.0f);
    EXPECT_FALSE(meter.leftAnchorShown());
    EXPECT_FALSE(meter.foregroundShown());
    EXPECT_FALSE(meter.rightAnchorShown());
}

// The bar holds no clock: two bars over one transport show the same position, and a seek sent to
// the transport (as a click on a stamped word sends it) moves what both show.
TEST(AudioBarsTest, PlaybackBarsAreViewsOfTheTransport)
{
    FakeBar f;
    AudioControls second{&f.transport};
    second.resize(600, 70);
    f.transport.setCurrentTime(12.25);
    for (AudioControls *bar : {&f.bar, &second}) {
        EXPECT_FLOAT_EQ(bar->currentTime(), 12.25f);
        EXPECT_EQ(bar->timeInText(), "0:12");
    }
    f.bar.play();
    EXPECT_FALSE(second.paused());
    second.play();
    EXPECT_TRUE(f.bar.paused());
    // Past the first 10 s file: the position is on the note's timeline, not in one file.
    second.setCurrentTime(25.0f);
    EXPECT_DOUBLE_EQ(f.transport.currentTime(), 25.0);
    EXPECT_EQ(f.bar.timeInText(), "0:25");
}

// While the player plays on by itself, the bar follows what the transport reports; it has no clock
// of its own to read.
TEST(AudioBarsTest, PlayingBarFollowsTheTransportsReports)
{
    FakeBar f;
    f.bar.play();
    ASSERT_FALSE(f.bar.paused());
    ASSERT_FALSE(f.sounds.empty());
    f.sounds.front()->position = 4.5f;
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.bar.timeInText() == "0:04"; }, 60000));
    EXPECT_FLOAT_EQ(f.bar.currentTime(), 4.5f);
    f.bar.pause();
    EXPECT_TRUE(f.bar.paused());
}

TEST(AudioBarsTest, ShowVolumeDefaultAndToggle)
{
    UserDefaults::standard().setBoolForKey(false, "showVolume");
    NoteTransport barTransport;
    RecordingControls bar{&barTransport};
    EXPECT_FALSE(bar.showingVolume());
    bar.hideVolume();
    EXPECT_TRUE(bar.showingVolume());
    EXPECT_TRUE(UserDefaults::standard().boolForKey("showVolume"));
    EXPECT_EQ(bar.recordTime(), 0.0f);
    bar.record(); // a bar without a note sends nothing
    EXPECT_FALSE(bar.recording());
}

// Record on the test audio device, type three words, stop, and click the second word.
TEST(AudioBarsTest, RecordTypeStopAndClickSeeks)
{
    AudioQueueTestDevice device;
    device.setInput(mediatest::speechLike(16000, 10.0), true, 16000, true);

    KVQNote doc; // an audio note
    QWidget window;
    window.resize(700, 90);
    AudioBarsController bars(&doc, &window);
    NoteWiring::Views views;
    bars.addToWiring(views);
    const NoteWiring wiring(&doc, views);
    QStringList alerts;
    bars.setAlertHandler([&](const QString &message) { alerts << message; });
    // Stamps and seeks go through the note's transport, which the bars show.

    ASSERT_TRUE(doc.audio().recordMode());
    EXPECT_TRUE(bars.recordingBarShown());
    ASSERT_EQ(doc.audio().audioFullPaths().size(), 1);

    const QStringList words{"one ", "two ", "three "};
    QList<double> typedAt;
    int at = 0;
    for (int i = 0; i < words.size(); ++i) {
        // The stamps read the note's transport, in double seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return doc.transport()->recordTime() >= 0.4 * (i + 1); }, 60000));
        typedAt << doc.timecode();
        doc.textStamping()->replaceCharactersInRange(at, 0, words[i], QTextCharFormat());
        at += int(words[i].size());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return bars.recordTime() >= 1.6f; }, 60000));
    doc.audio().recordMenuItem(); // ends the take
    EXPECT_FALSE(bars.recordingBarShown());
    EXPECT_FALSE(bars.isRecording());

    // Each word carries the recording time at which it was typed, in order.
    at = 0;
    for (int i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(words[i].toStdString());
        for (int k = 0; k < words[i].size(); ++k)
            EXPECT_DOUBLE_EQ(doc.stamps().charTimecodes.at(at + k), typedAt[i]);
        EXPECT_GE(typedAt[i], 0.4 * (i + 1));
        EXPECT_LT(typedAt[i], 0.4 * (i + 1) + 1.0); // loose: a loaded machine wakes late
        at += int(words[i].size());
    }
    const auto takeLength = AudioDurationProbe::durationOfFile(doc.audio().audioFullPaths().first());
    ASSERT_TRUE(takeLength);
    EXPECT_GE(*takeLength, typedAt.last());
    EXPECT_NEAR(bars.totalDuration(), *takeLength, 0.01);
    EXPECT_NEAR(bars.recorder()->recordOffset(), *takeLength, 0.01);

    // The first take ever shows the touch-tool hint once, beside the bars, without an alert and
    // without taking the note's tool.
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    ASSERT_TRUE(bars.takeNotice());
    EXPECT_TRUE(bars.takeNotice()->findChild<QLabel *>()->text().contains("Touch tool"));
    EXPECT_EQ(bars.audio()->notRecording(), nullptr) << "the take did not fail";

    // Clicking the second word seeks the paused player to its stamp less the seek offset.
    doc.seeking()->loadTimeForCharacterWithOffset(int(words[0].size()) + 1, 0.0f);
    const double expected = std::max(0.0, typedAt[1] - double(doc.seeking()->seekOffset()));
    EXPECT_NEAR(bars.currentTime(), expected, 0.01);
    EXPECT_FALSE(bars.isPlaying());
}

TEST(AudioBarsTest, FailedTakeIsCountedAndTheNoteReturnsToPlayback)
{
    AudioQueueTestDevice device;
    device.setInput(mediatest::speechLike(16000, 10.0), true, 16000, true);
    UserDefaults::standard().setIntegerForKey(1, "SelectionDialog"); // no first-use hint here

    MyDocument doc;
    QWidget window;
    window.resize(700, 90);
    AudioBarsController bars(&doc, &window);
    NoteWiring::Views views;
    bars.addToWiring(views);
    const NoteWiring wiring(&doc, views);
    QStringList alerts;
    bars.setAlertHandler([&](const QString &message) { alerts << message; });
    doc.transport()->setRecordOffset(75.5f);
    doc.transport()->cleanForReuse();

    ASSERT_TRUE(doc.audio().recordMode());
    EXPECT_EQ(bars.recorder()->timecodeText(), "Paused 01:15"); // until the first tick
    ASSERT_TRUE(QTest::qWaitFor([&] { return bars.recordTime() >= 76.0f; }, 60000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return bars.recorder()->timecodeText().startsWith("Recording 01:1"); }, 60000));

    doc.transport()->recordingFailed();
    EXPECT_FALSE(bars.isRecording());
    EXPECT_FALSE(bars.recordingBarShown());
    // Told beside the bars, and the bar says so, without an alert.
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    ASSERT_TRUE(bars.takeNotice());
    EXPECT_TRUE(
        bars.takeNotice()->findChild<QLabel *>()->text().startsWith("The recording stopped unexpectedly."));
    EXPECT_TRUE(bars.audio()->notRecording());
    ASSERT_EQ(doc.audio().audioFullPaths().size(), 1); // the partial take stays the note's
    const float partial = bars.recorder()->recordOffset() - 75.5f;
    EXPECT_GE(partial, 0.45f);
    EXPECT_NEAR(bars.totalDuration(), partial, 0.01);

    // The next take starts after the failed one, so its stamps cannot overlap it.
    ASSERT_TRUE(doc.audio().recordMode());
    EXPECT_EQ(bars.takeNotice(), nullptr) << "a new take answers the notice";
    EXPECT_EQ(bars.audio()->notRecording(), nullptr);
    EXPECT_GE(bars.recordTime(), 75.5f + partial);
    doc.audio().recordMenuItem();
    EXPECT_EQ(doc.audio().audioFullPaths().size(), 2);
}

TEST(AudioBarsTest, SilentInputWarnsOncePerTake)
{
    AudioQueueTestDevice device;
    device.setInput(std::vector<int16_t>(16000, 0), true, 16000, true);
    QTemporaryDir folder;
    NoteTransport barTransport;
    RecordingControls bar{&barTransport};
    bar.show();
    for (int take = 1; take <= 2; ++take) {
        SCOPED_TRACE(take);
        ASSERT_TRUE(barTransport.startTake(folder.filePath(QStringLiteral("take%1.caf").arg(take))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar.silenceNotice() != nullptr; }, 60000));
        const QLabel *text = bar.silenceNotice()->findChild<QLabel *>();
        ASSERT_TRUE(text);
        EXPECT_TRUE(
            text->text().startsWith("WARNING: The recorded audio contains sections of complete silence."));
        // Dismissed, it stays away for the rest of the take.
        auto *dismiss = bar.silenceNotice()->findChild<QToolButton *>("dismissSilenceNotice");
        ASSERT_TRUE(dismiss);
        EXPECT_EQ(dismiss->focusPolicy(), Qt::NoFocus);
        dismiss->click();
        EXPECT_EQ(bar.silenceNotice(), nullptr);
        QTest::qWait(300); // the take records on; no second warning
        EXPECT_EQ(bar.silenceNotice(), nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the warning never comes as an alert";
        EXPECT_TRUE(barTransport.endTake());
        EXPECT_FALSE(bar.recording());
    }
}

// The time text in full and clear of its neighbours, in both layouts at the widths they are used
// at (the normal one wide enough for record button, text and tool segments on one row; the
// compact one in note windows, whose page is never narrower than 500), also past the hundredth
// minute.
TEST(AudioBarsTest, TimeTextShowsWholeInBothLayoutsAtEveryWidth)
{
    NoteTransport barTransport;
    RecordingControls bar{&barTransport};
    bar.show();
    QWidget *recordButton = bar.findChild<QWidget *>("recordSimple");
    ASSERT_TRUE(recordButton);
    QWidget *segments = bar.findChild<UISegmentedControl *>();
    ASSERT_TRUE(segments);
    const std::pair<bool, std::vector<int>> layouts[] = {{false, {360, 379, 380, 450, 600, 900}},
                                                         {true, {500, 599, 600, 605, 900, 1440}}};
    for (const auto &[compact, widths] : layouts) {
        bar.setKVQMode(compact);
        for (int width : widths) {
            for (float offset : {0.0f, 75.5f, 6012.0f}) {
                SCOPED_TRACE(testing::Message()
                             << (compact ? "compact " : "normal ") << width << " " << offset);
                bar.resize(width, compact ? (width >= 600 ? 86 : 121) : 70);
                bar.setRecordOffset(offset); // reported back: "Paused" and the time
                const QLabel *label = bar.timecode();
                const QFontMetrics metrics(label->font());
                EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width());
                EXPECT_LE(metrics.height(), label->contentsRect().height());
                EXPECT_GE(label->x(), 0);
                EXPECT_LT(label->geometry().right(), width);
                EXPECT_FALSE(label->geometry().intersects(recordButton->geometry()));
                EXPECT_FALSE(label->geometry().intersects(bar.volume()->geometry()));
                if (segments->isVisible()) {
                    EXPECT_FALSE(label->geometry().intersects(segments->geometry()));
                }
            }
        }
    }
}

TEST(AudioBarsTest, UnplacedControlsStayHiddenAndAct)
{
    UserDefaults::standard().setIntegerForKey(1, "AmpPopup"); // the explanation was seen
    FakeBar f;
    NoteTransport recorderTransport;
    RecordingControls recorder{&recorderTransport};
    f.bar.show();
    recorder.show();
    const std::pair<QWidget *, QWidget *> made[] = {
        {f.bar.recordButton(), &f.bar},       {f.bar.playSimple(), &f.bar},
        {f.bar.ampButton(), &f.bar},          {f.bar.fontSizes(), &f.bar},
        {recorder.recordButton(), &recorder}, {recorder.fontSizes(), &recorder}};
    for (const auto &[control, bar] : made) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_EQ(control->parentWidget(), bar);
        EXPECT_FALSE(control->isVisible());
    }

    // The one-segment play control toggles playback and never stays selected.
    f.bar.playSimple()->setSelectedSegment(0);
    f.bar.play();
    EXPECT_FALSE(f.bar.paused());
    EXPECT_EQ(f.bar.playSimple()->selectedSegment(), -1);
    f.bar.playSimple()->findChild<QToolButton *>()->click();
    EXPECT_TRUE(f.bar.paused());
    EXPECT_EQ(f.bar.playSimple()->selectedSegment(), -1);

    // The second record button pauses playback first, like the visible one.
    f.bar.play();
    f.bar.recordButton()->click();
    EXPECT_TRUE(f.bar.paused());

    // The amplifier button switches the amplifier, shows its state and stores the choice; the
    // menu's setter keeps the button in step.
    const bool was = f.bar.amplifying();
    f.bar.ampButton()->click();
    EXPECT_EQ(f.bar.amplifying(), !was);
    EXPECT_EQ(f.bar.ampButton()->isChecked(), !was);
    EXPECT_EQ(UserDefaults::standard().boolForKey("AmpPreference"), !was);
    f.bar.setAmplifying(was);
    EXPECT_EQ(f.bar.ampButton()->isChecked(), was);
    f.bar.cleanForReuse();
    EXPECT_FALSE(f.bar.ampButton()->isEnabled()); // with no audio, like play and the skips
}

TEST(AudioBarsTest, FontSelectionPicksTheMatchingSizeElseTheDash)
{
    struct Case
    {
        float size;
        const char *shown;
    };
    // Each row follows the one before, so a miss after a match must go back to "-".
    const Case cases[] = {{18, "18"}, {13, "-"}, {64, "64"}, {0, "-"}, {12.5f, "-"}, {12, "12"}};
    NoteTransport playbackTransport;
    AudioControls playback{&playbackTransport};
    NoteTransport recordingTransport;
    RecordingControls recording{&recordingTransport};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        playback.updateFontSelection(c.size);
        recording.updateFontSelection(c.size);
        EXPECT_EQ(playback.fontSizes()->currentText(), c.shown);
        EXPECT_EQ(recording.fontSizes()->currentText(), c.shown);
    }
}

namespace {

// A note that lists the saves it runs and the recordings each one saw.
struct SaveCountingNote : MyDocument
{
    QList<int> saves;
    QStringList savedRecordings;
    bool executeSave(int op) override
    {
        saves << op;
        savedRecordings = audio().audioFullPaths();
        return MyDocument::executeSave(op);
    }
};

} // namespace

// However the trim sheet closes, the autosaves asked for under it run once afterwards, and after a
// trim they save the trimmed recording.
TEST(AudioBarsTest, TrimSheetHoldsTheNotesSavesUntilItCloses)
{
    struct Case
    {
        const char *name;
        std::function<void(AudioEditingViewController &)> close;
    };
    const Case cases[] = {
        {"Cancel button", [](AudioEditingViewController &panel) { panel.cancel(); }},
        {"Escape or close button", [](AudioEditingViewController &panel) { panel.view()->reject(); }},
        {"Trim",
         [](AudioEditingViewController &panel) {
             panel.setConfirmation([](const QString &) { return true; });
             panel.cut();
         }},
    };
    SaveCountingNote note;
    QWidget window;
    window.resize(700, 90);
    AudioBarsController bars(&note, &window);
    NoteWiring::Views views;
    bars.addToWiring(views);
    const NoteWiring wiring(&note, views);
    window.show();
    QStringList alerts;
    bars.setAlertHandler([&](const QString &message) { alerts << message; });
    QDir().mkpath(note.autoSavePath());
    const QString take = QDir(note.autoSavePath()).filePath("take.caf");
    ASSERT_TRUE(mediatest::writeIMA4Caf(take, mediatest::speechLike(16000, 4.0)));
    note.audio().audioFullPaths().append(take);
    note.transport()->updateAudioFiles();

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        note.setHasEdited(true);
        note.saves.clear();
        bars.editAudio();
        ASSERT_TRUE(bars.trimSheetShown());
        EXPECT_TRUE(note.storage().savesHeld());
        note.storage().invokeAutosaving(); // the autosave timer fires twice under the sheet
        note.storage().invokeAutosaving();
        EXPECT_TRUE(note.saves.isEmpty());

        c.close(*bars.audioEditing());
        EXPECT_FALSE(bars.trimSheetShown());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !note.storage().savesHeld(); }, 60000));
        EXPECT_EQ(note.saves, QList<int>{MyDocument::AutosaveIntoWorkingFolder});
        EXPECT_EQ(note.savedRecordings, note.audio().audioFullPaths());
    }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    EXPECT_NE(note.audio().audioFullPaths(), QStringList{take}); // the trim replaced the recording
}

TEST(AudioBarsTest, WindowClosedUnderTheTrimSheetReleasesTheNotesSaves)
{
    SaveCountingNote note;
    note.setHasEdited(true);
    {
        QWidget window;
        window.resize(700, 90);
        auto *bars = new AudioBarsController(&note, &window, &window);
        NoteWiring::Views views;
        bars->addToWiring(views);
        const NoteWiring wiring(&note, views);
        window.show();
        bars->editAudio(); // a note without audio may be trimmed: the sheet opens on 0:00
        ASSERT_TRUE(bars->trimSheetShown());
        note.storage().invokeAutosaving();
    }
    EXPECT_TRUE(note.saves.isEmpty()); // not during the window's teardown
    ASSERT_TRUE(QTest::qWaitFor([&] { return !note.storage().savesHeld(); }, 60000));
    EXPECT_EQ(note.saves, QList<int>{MyDocument::AutosaveIntoWorkingFolder});
}
