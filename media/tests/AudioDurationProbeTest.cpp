#include "AudioDurationProbe.h"

#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// One second of 16-bit mono silence at 8 kHz, as a plain PCM WAVE file.
QByteArray oneSecondOfWave()
{
    const quint32 dataBytes = 8000 * 2;
    QByteArray bytes("RIFF----WAVEfmt ");
    auto put32 = [&bytes](quint32 value) {
        char little[4];
        qToLittleEndian(value, little);
        bytes.append(little, 4);
    };
    auto put16 = [&bytes](quint16 value) {
        char little[2];
        qToLittleEndian(value, little);
        bytes.append(little, 2);
    };
    put32(16);
    put16(1);        // PCM
    put16(1);        // channels
    put32(8000);     // frames a second
    put32(8000 * 2); // bytes a second
    put16(2);        // bytes a frame
    put16(16);       // bits a sample
    bytes.append("data");
    put32(dataBytes);
    bytes.append(QByteArray(int(dataBytes), '\0'));
    qToLittleEndian(quint32(bytes.size() - 8), bytes.data() + 4);
    return bytes;
}

} // namespace

// A file brought in as audio is read as itself: a list that names other files (beside it, or
// anywhere) gives no length, however readable those files are.
TEST(AudioDurationProbeTest, AListOfOtherFilesIsNotFollowed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeBytes(dir.filePath("part.wav"), oneSecondOfWave()));
    const auto part = AudioDurationProbe::durationOfFile(dir.filePath("part.wav"));
    ASSERT_TRUE(part.has_value());
    EXPECT_NEAR(*part, 1.0, 0.01);

    const struct Case
    {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"parts.ffconcat", "ffconcat version 1.0\nfile part.wav\nfile part.wav\n"},
        {"playlist.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\npart.wav\n#EXT-X-ENDLIST\n"},
        {"absolute.ffconcat",
         "ffconcat version 1.0\nfile '" + QFile::encodeName(dir.filePath("part.wav")) + "'\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(writeBytes(path, c.content));
        EXPECT_FALSE(AudioDurationProbe::durationOfFile(path).has_value());
    }
}
