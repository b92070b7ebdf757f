#pragma once
// Test movies made in code, and what the FFmpeg libraries read back from a movie.
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

struct MovieInfo
{
    bool readable = false;
    double duration = 0; // seconds, the container's
    int videoStreams = 0;
    int audioStreams = 0;
    QString videoCodec; // "h264"
    QString audioCodec; // "aac"
    QSize size;         // of the first video stream
    int sampleRate = 0;
    int channels = 0;
    qint64 audioBitRate = 0;
    double audioDuration = 0; // seconds of the first audio stream, 0 when unknown
};

// A movie of `seconds` of one colour at `size` (empty: no picture) and 15 frames a second, with a 440 Hz tone (48000 Hz
// stereo, so the exporter has to resample) when `sound`. False when it could not be written.
bool writeTestMovie(const QString &path, QSize size, double seconds, QColor colour, bool sound);

MovieInfo probeMovie(const QString &path);

// The first picture shown at or after `seconds`, as RGB; null when there is none.
QImage movieFrame(const QString &path, double seconds);

// Whether two colours are alike within `tolerance` per channel (H.264 is lossy).
bool similarColour(QColor a, QColor b, int tolerance = 24);

// Root mean square of the first sound stream's samples from `fromSeconds` on (full scale 1.0); -1
// without sound.
double movieSoundLevel(const QString &path, double fromSeconds = 0);

// The time (seconds of the movie) of the first picture whose centre is like `colour`; -1 when none
// is.
double moviePictureTurns(const QString &path, QColor colour);

// The time (seconds of the movie) of the first 10 ms of sound from `fromSeconds` on whose level
// (root mean square, full scale 1.0) passes `level`; -1 when none does or there is no sound.
double movieSoundRises(const QString &path, double level, double fromSeconds = 0);
