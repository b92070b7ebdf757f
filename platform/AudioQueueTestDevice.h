#pragma once
// Stand-in for the sound server in tests. While one exists, every audio queue that starts uses it:
// input queues capture the samples given to setInput(), output queues play into a collection that
// takeOutput() returns. Made and destroyed on the main thread; its own thread moves the samples.
#include "AudioQueueDevice.h"

#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

struct AudioQueueInputState;
struct AudioQueueOutputState;

class AudioQueueTestDevice
{
public:
    AudioQueueTestDevice();
    ~AudioQueueTestDevice();
    AudioQueueTestDevice(const AudioQueueTestDevice &) = delete;
    AudioQueueTestDevice &operator=(const AudioQueueTestDevice &) = delete;

    static AudioQueueTestDevice *current();

    // Samples an input queue captures, from the first. realTime paces them at sampleRate; otherwise
    // they come as fast as the queue takes them. With loop the feed never ends.
    void setInput(std::vector<int16_t> samples, bool realTime = false, int sampleRate = 16000,
                  bool loop = false);
    // A microphone in a room: the feed loops at sampleRate and goes on whether or not a queue
    // captures it, so what no queue takes is gone, as the speech between two takes is.
    void setLiveInput(std::vector<int16_t> samples, int sampleRate = 16000);
    // Samples of the feed handed to input queues so far.
    uint64_t inputConsumed() const { return m_inputPos.load(); }
    bool inputFinished() const;

    // Output pacing: realTime plays at sampleRate, otherwise as fast as queued.
    void setOutputRealTime(bool realTime, int sampleRate = 16000);
    std::vector<int16_t> takeOutput();
    size_t outputCount() const;

    // How input queues' opens go from now on, as a sound server's would: held opens wait (a
    // server slow to answer) until released; an outcome other than Opened refuses them.
    void holdInputOpens(bool hold);
    void setInputOpenOutcome(AudioDeviceOpening::Outcome outcome);
    // Opens waiting while held.
    int heldInputOpens() const;

    // A capture thread opens an input on the current device, if any: waits while opens are held,
    // then attaches the queue's state when the open succeeds. Safe against the device going.
    static AudioDeviceOpening openInputOnCurrent(const std::shared_ptr<AudioQueueInputState> &state);
    static void closeInputOnCurrent(const std::shared_ptr<AudioQueueInputState> &state);

    void attachInput(const std::shared_ptr<AudioQueueInputState> &state);
    void detachInput(const std::shared_ptr<AudioQueueInputState> &state);
    void attachOutput(const std::shared_ptr<AudioQueueOutputState> &state);
    void detachOutput(const std::shared_ptr<AudioQueueOutputState> &state);

private:
    void run();

    mutable QMutex m_mutex; // guards the lists and the open settings below; test code only
    QWaitCondition m_openChanged;
    bool m_holdOpens = false;
    int m_heldOpens = 0;
    AudioDeviceOpening::Outcome m_openOutcome = AudioDeviceOpening::Opened;
    std::vector<std::shared_ptr<AudioQueueInputState>> m_inputs;
    std::vector<std::shared_ptr<AudioQueueOutputState>> m_outputs;
    std::vector<int16_t> m_input;
    std::vector<int16_t> m_output;
    bool m_inputRealTime = false;
    bool m_outputRealTime = false;
    bool m_loop = false;
    bool m_live = false;
    int m_inputRate = 16000;
    int m_outputRate = 16000;
    std::atomic<uint64_t> m_inputPos{0};
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};
