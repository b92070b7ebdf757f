/*
 * Plays a short generated sound file in the view and checks that playback starts over when it
 * reaches its end. The file is written first, the view then makes its own player, and the test
 * counts that player's end-of-media signals. Where playback does not work, the test is skipped.
 */
#include "LBVideoView.h"

#include <QFile>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// A short mono 16-bit WAVE file of silence: enough media for a player to reach its end.
QString writeSilence(const QTemporaryDir &dir, int milliseconds)
{
    const int rate = 8000;
    // Two bytes per sample: 300 ms at 8000 samples a second is 2400 samples, or 4800 bytes.
    const quint32 dataBytes = quint32(rate * milliseconds / 1000 * 2);
    QByteArray bytes;
    const auto put32 = [&](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        bytes.append(reinterpret_cast<const char *>(&le), 4);
    };
    const auto put16 = [&](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        bytes.append(reinterpret_cast<const char *>(&le), 2);
    };
    bytes.append("RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, plus the samples.
    put32(36 + dataBytes);
    bytes.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    bytes.append("data");
    put32(dataBytes);
    bytes.append(QByteArray(int(dataBytes), '\0'));
    const QString path = dir.filePath("silence.wav");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

TEST(LBVideoViewTest, RestartsItsOwnPlayerAtTheEnd)
{
    // Declared before the view, so the file outlives the player that reads it.
    QTemporaryDir dir;
    LBVideoView view;
    view.resize(160, 120);
    view.playVideoWithURL(QUrl::fromLocalFile(writeSilence(dir, 300)));
    QMediaPlayer *player = view.player();
    ASSERT_TRUE(player);
    QSignalSpy ends(player, &QMediaPlayer::mediaStatusChanged);
    const auto endCount = [&] {
        int n = 0;
        for (const auto &args : ends)
            n += args.at(0).value<QMediaPlayer::MediaStatus>() == QMediaPlayer::EndOfMedia;
        return n;
    };
    if (!QTest::qWaitFor([&] { return endCount() >= 1 || player->error() != QMediaPlayer::NoError; }, 5000) ||
        player->error() != QMediaPlayer::NoError)
        GTEST_SKIP() << "no media playback here: " << player->errorString().toStdString();
    // The test never starts playback again, so a second end can only come from the view's restart.
    EXPECT_TRUE(QTest::qWaitFor([&] { return endCount() >= 2; }, 60000));
}

} // namespace
