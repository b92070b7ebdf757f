#pragma once
// Joins a note's takes into one file of 16,000 Hz mono: IMA4 CAF, or 16-bit WAVE when
// uncompressed. Each CAF take is decoded and brought to that format (channels mixed, rate
// converted) and appended in list order; other files are skipped. Runs synchronously on the
// caller's thread and shares nothing between calls. The output appears only when the whole
// operation succeeded; a failure leaves no file behind.
#include <QString>
#include <QStringList>

#include <cstdint>

class FileConverter
{
public:
    static constexpr int kWorkingSampleRate = 16000;
    // Working frames per read: 4096 bytes of 16-bit mono.
    static constexpr int kChunkFrames = 2048;

    // Writes every take, stopping after the chunk in which the running time passes limitSeconds
    // (0 or less: no limit). Returns 0 on success, else a status.
    static int32_t convertTheseFilesToOutputFileWithDurationInSecondsUncompressed(const QStringList &files,
                                                                                  const QString &outputPath,
                                                                                  float limitSeconds,
                                                                                  bool uncompressed);
    // Writes the chunks after startSeconds up to the one that crosses endSeconds (0 or less: to the
    // end of the last take). Returns 0 on success, else a status.
    static int32_t convertTheseFilesToOutputFileWithStartInSecondsEndInSecondsUncompressed(
        const QStringList &files, const QString &outputPath, float startSeconds, float endSeconds,
        bool uncompressed);
    // The name of a conversion status, empty for codes without one.
    static QString commonExtAudioResultCode(int32_t code);

private:
    static int32_t convert(const QStringList &files, const QString &outputPath, bool uncompressed,
                           float start, float end, bool rangeVariant);
};

// The note's audio export: all takes, no limit when limitSeconds <= 0. True when the file was written.
[[nodiscard]] bool ConvertToSingleFileWithDuration(const QStringList &files, const QString &outputPath,
                                                   bool uncompressed, float limitSeconds);
// The note's trim: keeps what lies between the two times. True when the file was written.
[[nodiscard]] bool ConvertToSingleFileBetween(const QStringList &files, const QString &outputPath,
                                              bool uncompressed, float startSeconds, float endSeconds);
