#pragma once
// Stand-in for the sound server in tests. While one exists, every audio queue that starts uses it:
// input queues capture the samples given to setInput(), output queues play into a collection that
// takeOutput() returns. Made and destroyed on the main thread; its own thread moves the samples.
#include <QMutex>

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

    void attachInput(const std::shared_ptr<AudioQueueInputState> &state);
    void detachInput(const std::shared_ptr<AudioQueueInputState> &state);
    void attachOutput(const std::shared_ptr<AudioQueueOutputState> &state);
    void detachOutput(const std::shared_ptr<AudioQueueOutputState> &state);

private:
    void run();

    mutable QMutex m_mutex; // guards the lists below; test code only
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
