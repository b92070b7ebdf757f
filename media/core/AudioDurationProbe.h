#pragma once
// Synchronous duration of an audio file: CAF and WAVE from their headers, other formats through
// libavformat. Any thread; nothing is kept between calls.
#include <QString>

#include <optional>

class AudioDurationProbe
{
public:
    // Seconds, or nothing when the file cannot be read as audio.
    static std::optional<double> durationOfFile(const QString &path);

private:
    static std::optional<double> waveDuration(const QString &path);
    static std::optional<double> otherDuration(const QString &path);
};
