#pragma once
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
struct SwsContext;

// Writes one QuickTime movie: picture as H.264 (yuv420p), sound as AAC stereo at 44100 Hz and
// 128000 bit/s. Takes decoded frames of any size and format: pictures are scaled to fit the
// movie's size (black bars keep the aspect), sound is resampled and laid end to end. Used by the
// exporter and the screen recorder on their worker threads; writeVideo and writeAudio may run on
// two threads at once (each stream has its own encoder, the muxer is locked), everything else on
// one thread.
class MovieWriter
{
public:
    struct Settings
    {
        int width = 0; // picture size in pixels, rounded down to even; 0: no picture
        int height = 0;
        int framesPerSecond = 30; // nominal rate, for the encoder's rate control
        int constantRateFactor = 23;
        QString preset = QStringLiteral("veryfast");
        int keyframeInterval = 0; // frames between keyframes; 0: the encoder's own
        bool sound = true;
        // Fragments at every keyframe with an empty header, so that a file cut off by a crash keeps
        // everything up to its last complete fragment.
        bool fragmented = false;
        // Encodes each picture as it comes (no look-ahead, no B-frames), so little is held in memory.
        bool lowDelay = false;
        bool fastStart = false; // header before the data, for playing while reading
    };

    static constexpr int kSampleRate = 44100;
    static constexpr int kBitRate = 128000;

    MovieWriter();
    ~MovieWriter();
    MovieWriter(const MovieWriter &) = delete;
    MovieWriter &operator=(const MovieWriter &) = delete;

    bool open(const QString &path, const Settings &settings, QString *errorText = nullptr);
    bool hasVideo() const { return m_video != nullptr; }
    bool hasSound() const { return m_audio != nullptr; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // A picture shown from `seconds` on; one not later than the last written is dropped. A
    // keyframe begins a fragment of a fragmented movie.
    bool writeVideo(const AVFrame *frame, double seconds, bool keyframe = false);
    // Sound appended after what was written before.
    bool writeAudio(const AVFrame *frame);
    // Ends the current run of sound (drains the resampler), then fills with silence up to `seconds`.
    bool padAudioTo(double seconds);
    // Seconds of sound handed in so far.
    double audioSeconds() const;

    // Drains the encoders and completes the file.
    bool finish(QString *errorText = nullptr);
    // Closes the file as it stands (nothing more is encoded).
    void abort();

    static QString errorString(int averror);

private:
    bool encode(AVCodecContext *codec, AVStream *stream, const AVFrame *frame);
    bool drainResampler();
    bool encodeAudioFrames(bool flush);
    void close();

    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_video = nullptr;
    AVCodecContext *m_audio = nullptr;
    AVStream *m_videoStream = nullptr;
    AVStream *m_audioStream = nullptr;
    AVFrame *m_picture = nullptr;
    AVFrame *m_fitted = nullptr; // a picture scaled to fit before it is centred
    SwsContext *m_scaler = nullptr;
    SwrContext *m_resampler = nullptr;
    AVAudioFifo *m_fifo = nullptr;
    int m_width = 0;
    int m_height = 0;
    int64_t m_lastVideoPts = -1;   // in the video encoder's time base
    int64_t m_audioSamplesOut = 0; // samples handed to the sound encoder
    int m_resamplerInFormat = -1;
    int m_resamplerInRate = 0;
    int m_resamplerInChannels = 0;
    bool m_headerWritten = false;
    std::mutex m_muxMutex;
};
