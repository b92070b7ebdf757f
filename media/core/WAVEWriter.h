#pragma once
// Writes a RIFF WAVE file of 16-bit signed PCM; the chunk sizes are fixed by finish().
#include <QFile>
#include <QString>

#include <cstdint>

class WAVEWriter
{
public:
    ~WAVEWriter();
    bool create(const QString &path, int sampleRate, int channels, QString *errorText = nullptr);
    bool writeSamples(const int16_t *samples, int64_t count);
    bool finish(QString *errorText = nullptr);
    int64_t samplesWritten() const { return m_samples; }

private:
    QFile m_file;
    int64_t m_samples = 0;
};
