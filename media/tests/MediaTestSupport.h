#pragma once
// Fixtures for the audio tests: synthesised signals, small file helpers and the ffmpeg program as
// an independent reader and writer of our formats.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace mediatest {

// A sum of two tones with a slow amplitude swell, like voiced speech; amplitude is the peak.
std::vector<int16_t> speechLike(int sampleRate, double seconds, double amplitude = 12000.0);
std::vector<int16_t> tone(int sampleRate, double seconds, double hz, double amplitude);

// Signal-to-noise ratio of test against reference in dB over the common length.
double snrDb(const std::vector<int16_t> &reference, const std::vector<int16_t> &test);

// Writes a CAF of IMA4 mono at rate with our encoder.
bool writeIMA4Caf(const QString &path, const std::vector<int16_t> &samples, int sampleRate = 16000);
// Writes a CAF of 16-bit PCM (interleaved when channels > 1).
bool writePCMCaf(const QString &path, const std::vector<int16_t> &interleaved, int sampleRate, int channels);
// Decodes a whole IMA4 mono CAF with a carried predictor.
std::optional<std::vector<int16_t>> readIMA4Caf(const QString &path);
// Reads the samples of a 16-bit mono WAVE.
std::optional<std::vector<int16_t>> readWave16(const QString &path);

bool haveProgram(const QString &name);
// Runs a program with an argument list; true on exit code 0.
bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
         int timeoutMs = 60000);
// ffmpeg's decoding of a file as 16-bit mono samples at its own rate.
std::optional<std::vector<int16_t>> ffmpegDecode(const QString &path);

} // namespace mediatest
