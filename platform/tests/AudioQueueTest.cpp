/*
 * Runs capture and playback queues against a simulated audio device, so that what is recorded or
 * played can be compared sample for sample. Each test creates the device first, enqueues buffers,
 * starts the queue and then waits with QTest::qWaitFor, which keeps Qt events running meanwhile. A
 * capture handler keeps samples flowing by enqueuing the buffer it was handed; a handler that
 * leaves this out starves the queue on purpose. Slow, abandoned and failed opening of the input
 * are covered too, as are playback order and reset.
 */
#include "AudioQueueInput.h"
#include "AudioQueueOutput.h"
#include "AudioQueueTestDevice.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace {
// Values climb by one per sample from -15000 to 14999 and start over after 30000 samples, so in a
// shorter run no value repeats and a lost, doubled or swapped sample shows in a comparison.
std::vector<int16_t> ramp(size_t count)
{
    std::vector<int16_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = int16_t(int(i % 30000) - 15000);
    return v;
}
} // namespace

TEST(AudioQueueTest, InputDeliversFeedInWholeBuffersWithLevels)
{
    AudioQueueTestDevice device;
    std::vector<int16_t> feed(16000);
    // A 500 Hz tone at 16000 samples a second repeats every 32 samples. A full buffer of 768
    // samples holds 24 whole periods and the closing one of 640 holds 20, so both have the same
    // levels.
    for (size_t i = 0; i < feed.size(); ++i)
        feed[i] = int16_t(16384 * std::sin(2 * M_PI * 500 * double(i) / 16000));
    device.setInput(feed);

    std::mutex mutex; // the test's own; the handler runs on the device thread
    std::vector<int16_t> captured;
    std::vector<uint32_t> sizes;
    // The handler needs the queue's address, but is written while the queue is still being
    // constructed; it goes through this pointer, which is set before start().
    AudioQueueInput *queuePtr = nullptr;
    AudioQueueInput queue(16000, [&](AudioQueueBuffer *buffer) {
        {
            std::lock_guard lock(mutex);
            captured.insert(captured.end(), buffer->samples.begin(),
                            buffer->samples.begin() + buffer->sampleCount());
            sizes.push_back(buffer->byteSize);
        }
        // Four buffers can serve 21 deliveries only because each is given back here. The inner
        // block has released the mutex by now, so the queue is not entered with the test's lock
        // held.
        queuePtr->enqueueBuffer(buffer);
    });
    queuePtr = &queue;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(queue.enqueueBuffer(queue.allocateBuffer(768 * 2)));
    ASSERT_TRUE(queue.start());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(mutex);
        return captured.size() == feed.size();
    }));
    queue.stop();
    EXPECT_EQ(captured, feed);
    // 20 whole buffers of 768 samples, then the partial rest at the end of the feed.
    ASSERT_EQ(sizes.size(), 21u);
    EXPECT_EQ(sizes.front(), 1536u);
    // 16000 - 15360 leaves 640 samples, which are 1280 bytes.
    EXPECT_EQ(sizes.back(), (16000u - 20 * 768) * 2);
    // An amplitude of 16384 is half of the 16-bit full scale of 32768, hence a peak of 0.5; the
    // RMS of a sine is its peak over the square root of 2, about 0.354.
    EXPECT_NEAR(queue.averagePower(), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(queue.peakPower(), 0.5, 0.001);
}

TEST(AudioQueueTest, InputDropsSamplesWhenNoBufferIsFree)
{
    AudioQueueTestDevice device;
    device.setInput(ramp(4000));
    std::atomic<int> calls{0};
    AudioQueueInput queue(16000, [&](AudioQueueBuffer *) { ++calls; }); // never gives buffers back
    // The one buffer holds 1000 of the 4000 samples; the other 3000 find no buffer to go into.
    queue.enqueueBuffer(queue.allocateBuffer(1000 * 2));
    ASSERT_TRUE(queue.start());
    // Waits for the whole feed to be consumed rather than for the first call, so that a wrong
    // second call would have had its chance to happen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.inputFinished(); }));
    queue.stop();
    EXPECT_EQ(calls.load(), 1);
}

// A sound server slow to open the input holds only the capture thread: the caller's event loop
// runs on, and once the input opens the queue captures and says so.
TEST(AudioQueueTest, InputOpensWhileTheCallersEventLoopRuns)
{
    AudioQueueTestDevice device;
    device.setInput(ramp(4000));
    device.holdInputOpens(true);
    std::atomic<size_t> captured{0};
    AudioQueueInput *queuePtr = nullptr;
    AudioQueueInput queue(16000, [&](AudioQueueBuffer *buffer) {
        captured += buffer->sampleCount();
        queuePtr->enqueueBuffer(buffer);
    });
    queuePtr = &queue;
    std::vector<AudioDeviceOpening::Outcome> told;
    queue.setStartListener([&](const AudioDeviceOpening &opening) { told.push_back(opening.outcome); });
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(queue.enqueueBuffer(queue.allocateBuffer(768 * 2)));
    ASSERT_TRUE(queue.start());
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    // The timer can tick only if start() has returned and this thread's events are being handled,
    // so three ticks during a held open show that the caller is not blocked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.heldInputOpens() == 1 && ticks >= 3; }));
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(captured.load(), 0u);

    device.holdInputOpens(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty() && device.inputFinished(); }));
    queue.stop();
    EXPECT_EQ(told, std::vector<AudioDeviceOpening::Outcome>{AudioDeviceOpening::Opened});
    // 4000 samples are five buffers of 768 and a rest of 160: the delay in opening costs no
    // samples, and the partial last buffer is delivered as well.
    EXPECT_EQ(captured.load(), 4000u);
}

// Stopped while its input still opens, a queue returns at once, and what the late open brings
// never reaches it.
TEST(AudioQueueTest, InputStoppedWhileOpeningReturnsAtOnceAndCapturesNothing)
{
    AudioQueueTestDevice device;
    device.setLiveInput(ramp(160000)); // ten seconds: the position does not wrap here
    device.holdInputOpens(true);
    // The counter and the flag live outside the block below because the queue's callbacks refer to
    // them, and they are checked after the queue has been destroyed.
    std::atomic<int> calls{0};
    bool told = false;
    {
        AudioQueueInput queue(16000, [&](AudioQueueBuffer *) { ++calls; });
        queue.setStartListener([&](const AudioDeviceOpening &) { told = true; });
        queue.enqueueBuffer(queue.allocateBuffer(100 * 2));
        ASSERT_TRUE(queue.start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return device.heldInputOpens() == 1; }));
        queue.stop();
        EXPECT_FALSE(queue.isRunning());
    }
    // The open completes on the capture thread, which then closes the input again; meanwhile the
    // microphone goes on for a tenth of a second.
    device.holdInputOpens(false);
    const uint64_t heard = device.inputConsumed();
    // The buffer holds 100 samples, so the 1600 awaited here would have filled it many times over
    // had the late input still reached the queue.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return device.heldInputOpens() == 0 && device.inputConsumed() > heard + 1600; }));
    EXPECT_EQ(calls.load(), 0);
    EXPECT_FALSE(told);
}

// An input that cannot be opened is told to the listener with the reason, and the queue stops.
TEST(AudioQueueTest, InputThatCannotOpenTellsWhyAndStops)
{
    for (const auto outcome : {AudioDeviceOpening::NoDevice, AudioDeviceOpening::Failed}) {
        SCOPED_TRACE(int(outcome));
        AudioQueueTestDevice device;
        device.setInput(ramp(4000));
        device.setInputOpenOutcome(outcome);
        std::atomic<int> calls{0};
        AudioQueueInput queue(16000, [&](AudioQueueBuffer *) { ++calls; });
        std::vector<AudioDeviceOpening> told;
        queue.setStartListener([&](const AudioDeviceOpening &opening) { told.push_back(opening); });
        queue.enqueueBuffer(queue.allocateBuffer(100 * 2));
        // start() succeeds even though the open is going to fail: the outcome arrives later,
        // through the listener alone.
        ASSERT_TRUE(queue.start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told.front().outcome, outcome);
        EXPECT_FALSE(told.front().reason.isEmpty());
        EXPECT_FALSE(queue.isRunning());
        EXPECT_EQ(calls.load(), 0);
    }
}

TEST(AudioQueueTest, OutputPlaysBuffersInOrderAndHandsThemBack)
{
    AudioQueueTestDevice device;
    std::vector<int> returned;
    AudioQueueOutput queue(16000, [&](AudioQueueBuffer *buffer) { returned.push_back(buffer->index); });
    int stops = 0;
    queue.setRunningListener([&] { ++stops; });
    const std::vector<int16_t> data = ramp(3000);
    AudioQueueBuffer *a = queue.allocateBuffer(4000);
    AudioQueueBuffer *b = queue.allocateBuffer(4000);
    std::copy(data.begin(), data.begin() + 2000, a->samples.begin());
    // byteSize says how much of the buffer is to be played: 2000 samples here and 1000 in the
    // second buffer, which is only half filled.
    a->byteSize = 4000;
    std::copy(data.begin() + 2000, data.end(), b->samples.begin());
    b->byteSize = 2000;
    ASSERT_TRUE(queue.enqueueBuffer(a));
    ASSERT_TRUE(queue.enqueueBuffer(b));
    ASSERT_TRUE(queue.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned.size() == 2; }));
    EXPECT_EQ(returned, (std::vector<int>{0, 1}));
    // Running out of buffers does not end the run; the queue counts as running until it is told to
    // stop.
    EXPECT_TRUE(queue.isRunning());
    // After stop(false) the end is awaited through the running listener, not assumed on return.
    queue.stop(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stops == 1; }));
    EXPECT_FALSE(queue.isRunning());
    EXPECT_EQ(device.takeOutput(), data);
}

TEST(AudioQueueTest, ResetDropsQueuedBuffersWithoutHandingThemBack)
{
    AudioQueueTestDevice device;
    std::vector<int> returned;
    AudioQueueOutput queue(16000, [&](AudioQueueBuffer *buffer) { returned.push_back(buffer->index); });
    AudioQueueBuffer *a = queue.allocateBuffer(2000);
    a->byteSize = 2000;
    std::fill(a->samples.begin(), a->samples.end(), int16_t(7));
    ASSERT_TRUE(queue.enqueueBuffer(a));
    queue.reset(); // before start: nothing of it may play
    AudioQueueBuffer *b = queue.allocateBuffer(2000);
    b->byteSize = 2000;
    std::fill(b->samples.begin(), b->samples.end(), int16_t(9));
    ASSERT_TRUE(queue.enqueueBuffer(b));
    ASSERT_TRUE(queue.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned.size() == 1; }));
    // Index 1 is the second buffer allocated. The first, dropped by reset(), must show up neither
    // here nor as sevens in the output.
    EXPECT_EQ(returned.front(), 1);
    EXPECT_EQ(device.takeOutput(), std::vector<int16_t>(1000, 9));
    queue.stop(true);
}
