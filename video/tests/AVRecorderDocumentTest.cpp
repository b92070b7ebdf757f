/*
 * Checks the recorder document's choice of devices, quality and duration without real hardware. A
 * Devices object installs a factory that gives the next AVRecorderDocument a FakeCaptureBackend;
 * the test then acts through the document and reads from the fake what reached the backend. Owner
 * counts the document's reports back. Devices must be made before the recorder, because the fake
 * is already in place once the recorder's constructor returns.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "AVRecorderDocument.h"
#include "VideoFakes.h"

namespace {

// Counts calls rather than setting flags, so that a report sent twice fails a test just as a
// missing one does.
struct Owner : AVRecorderOwner
{
    void readyToRecord() override { ++ready; }
    void recordingSuccessfullyStarted() override { ++started; }
    void finishProcessing(AVRecorderDocument *) override { ++finished; }
    int ready = 0;
    int started = 0;
    int finished = 0;
};

// Each recorder made in a test gets a fake with the given devices; the test reaches it by pointer.
struct Devices
{
    // The factory keeps this object's address, so it must not be called once the object is gone.
    Devices(int cameras, int microphones)
    {
        AVRecorderDocument::setBackendFactory([this, cameras, microphones] {
            auto fake = std::make_unique<FakeCaptureBackend>(cameras, microphones);
            // The raw pointer is taken before ownership moves to the caller. It follows the
            // recorder made last: in a loop over several recorders it points to the current one's
            // fake.
            backend = fake.get();
            return fake;
        });
    }
    // Removes the factory, whose captured address would otherwise dangle into the next test.
    ~Devices() { AVRecorderDocument::setBackendFactory({}); }
    FakeCaptureBackend *backend = nullptr;
};

} // namespace

TEST(AVRecorderDocumentTest, ChoosesTheSecondOfSeveralDevicesAndTheOnlyOneOfOne)
{
    // Three cameras give index 1, which shows that the rule is "the second" and not "the last"; a
    // single device gives index 0. The popup has one entry more than there are cameras, as the
    // screen comes last.
    struct Case
    {
        int cameras, microphones, videoIndex, audioIndex;
        QByteArray camera, microphone;
    } cases[] = {{2, 2, 1, 1, "cam1", "mic1"}, {1, 1, 0, 0, "cam0", "mic0"}, {3, 1, 1, 0, "cam1", "mic0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cameras);
        Devices devices(c.cameras, c.microphones);
        Owner owner;
        AVRecorderDocument recorder(-1, &owner);
        EXPECT_EQ(recorder.videoPopupIndex(), c.videoIndex);
        EXPECT_EQ(recorder.audioPopupIndex(), c.audioIndex);
        EXPECT_EQ(devices.backend->camera, c.camera);
        EXPECT_EQ(devices.backend->microphone, c.microphone);
        EXPECT_EQ(recorder.videoPopupItems().last(), QStringLiteral("Record Screen"));
        EXPECT_EQ(recorder.videoPopupItems().size(), c.cameras + 1);
    }
}

TEST(AVRecorderDocumentTest, WithoutACameraTheScreenIsTheSource)
{
    Devices devices(0, 1);
    Owner owner;
    AVRecorderDocument recorder(-1, &owner);
    EXPECT_TRUE(recorder.isScreenSelected());
    EXPECT_EQ(recorder.videoPopupItems(), QStringList{QStringLiteral("Record Screen")});
    EXPECT_EQ(recorder.fixedQuality(), 2) << "screen takes are recorded in high quality";
}

TEST(AVRecorderDocumentTest, QualityPresetsFollowTheFixedQualityAndTheUsersChoice)
{
    Devices devices(1, 1);
    Owner owner;
    // A preset given to the constructor hides the popup and reaches the backend without any
    // further call; -1 below leaves the choice to the user.
    for (int fixed : {0, 1, 2}) {
        SCOPED_TRACE(fixed);
        AVRecorderDocument recorder(fixed, &owner);
        EXPECT_FALSE(recorder.showsQualityPopup());
        EXPECT_EQ(recorder.fixedQuality(), fixed);
        EXPECT_EQ(devices.backend->quality, fixed);
    }
    AVRecorderDocument recorder(-1, &owner);
    EXPECT_TRUE(recorder.showsQualityPopup());
    EXPECT_EQ(recorder.fixedQuality(), 1) << "Medium until the user chooses";
    recorder.selectQuality(0);
    EXPECT_EQ(recorder.fixedQuality(), 0);
    EXPECT_EQ(devices.backend->quality, 0);
    recorder.selectQuality(7); // not a preset: nothing changes
    EXPECT_EQ(recorder.fixedQuality(), 0);

    // "Record Screen" switches to the screen and to High.
    recorder.selectVideoInput(int(recorder.videoDevices().size()));
    // The index just past the last camera is the screen: with one camera that is index 1. The
    // backend's camera is cleared, and the earlier choice of 0 gives way to 2.
    EXPECT_TRUE(recorder.isScreenSelected());
    EXPECT_TRUE(devices.backend->camera.isEmpty());
    EXPECT_EQ(recorder.fixedQuality(), 2);
}

TEST(AVRecorderDocumentTest, DeviceListsFollowHotPluggingAndKeepTheUsersChoice)
{
    Devices devices(1, 1);
    Owner owner;
    AVRecorderDocument recorder(-1, &owner);
    QSignalSpy changed(&recorder, &AVRecorderDocument::choicesChanged);
    devices.backend->plug({"cam9", QStringLiteral("USB Camera"), false}, true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(recorder.videoPopupItems(),
              (QStringList{QStringLiteral("Camera 0"), QStringLiteral("USB Camera"),
                           QStringLiteral("Record Screen")}));
    EXPECT_EQ(recorder.selectedVideoDevice(), QByteArray("cam0")) << "the camera in use stays chosen";
    EXPECT_FALSE(recorder.showsQualityPopup()) << "after the first refresh the quality is fixed";

    // The chosen camera goes away: the list's rule chooses again.
    recorder.selectVideoInput(1);
    // The fake's list is edited directly, so the change has to be announced by hand. One camera
    // remains, and the choice falls back to index 0.
    devices.backend->cameraList.removeAt(1);
    emit devices.backend->devicesChanged();
    EXPECT_EQ(recorder.selectedVideoDevice(), QByteArray("cam0"));
    EXPECT_EQ(recorder.videoPopupItems().size(), 2);
}

TEST(AVRecorderDocumentTest, ACameraWithItsOwnSoundTakesNoMicrophone)
{
    Devices devices(0, 1);
    // Replaces the factory that Devices installed, so that the camera with its own sound is listed
    // before the recorder makes its first choice. The Devices destructor clears this one too.
    AVRecorderDocument::setBackendFactory([&devices] {
        auto fake = std::make_unique<FakeCaptureBackend>(0, 1);
        fake->cameraList.append({"dv", QStringLiteral("DV camera"), true});
        devices.backend = fake.get();
        return fake;
    });
    Owner owner;
    AVRecorderDocument recorder(-1, &owner);
    EXPECT_EQ(recorder.selectedVideoDevice(), QByteArray("dv"));
    EXPECT_TRUE(recorder.selectedVideoDeviceProvidesAudio());
    EXPECT_TRUE(devices.backend->microphone.isEmpty());
}

TEST(AVRecorderDocumentTest, DurationCountsFromTheReportedStartAndStopReportsOnceTheTakeIsWritten)
{
    Devices devices(1, 1);
    Owner owner;
    AVRecorderDocument recorder(-1, &owner);
    recorder.startCapture();
    EXPECT_EQ(owner.ready, 1);
    devices.backend->seconds = 3.5;
    // The backend already says 3.5 seconds, but the document answers 0 until the start of a
    // recording has been reported.
    EXPECT_EQ(recorder.duration(), 0);
    recorder.setFileURL(QStringLiteral("/tmp/never-written.mov"));
    recorder.setRecording(true);
    EXPECT_EQ(owner.started, 1);
    EXPECT_DOUBLE_EQ(recorder.duration(), 3.5);
    recorder.stopCapture();
    EXPECT_EQ(recorder.duration(), 0);
    EXPECT_EQ(owner.finished, 0) << "the stop is reported later, as a session reports it";
    EXPECT_TRUE(QTest::qWaitFor([&] { return owner.finished == 1; }, 60000));

    // Without an owner nothing is reported.
    recorder.startCapture();
    // The owner is taken away between start and stop, so the count must stay at the 1 from the
    // first take.
    recorder.setOwner(nullptr);
    recorder.stopCapture();
    QTest::qWait(50); // the late report would have come by now: none may
    EXPECT_EQ(owner.finished, 1);
}
