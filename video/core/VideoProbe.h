#pragma once
#include <QSize>
#include <QString>
#include <optional>

class QIODevice;

// What a movie file holds, read with libavformat: its length and the size of its picture. Used to
// lay the takes out on the timeline before they play, and to tell a take cut short by a crash
// that can still be played from one that cannot. Any thread; local files only.
class VideoProbe
{
public:
    struct Info
    {
        double duration = 0; // seconds
        bool hasVideo = false;
        bool hasAudio = false;
        QSize videoSize; // pixels; empty without a picture
    };

    // The file's streams and length; nothing (logged) when it cannot be read as a movie.
    static std::optional<Info> probe(const QString &path);
    // The same for a movie read from an open, readable device (a file, or bytes in memory);
    // `name` only names it in log lines. A take is one file: a format that would open other files
    // or addresses (playlists, references to outside media) gets nothing beyond the device.
    static std::optional<Info> probeDevice(QIODevice *device, const QString &name);
};
