#pragma once
// Fakes of the note's parts and small fixtures shared by the note document tests.
#include "NoteAppServices.h"
#include "NoteMediaBars.h"
#include "NotePageParts.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Points the per-user folders (data and the settings behind the user defaults) at a temporary
// folder for the whole test program.
class XdgDataHomeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", (m_dir->path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_dir->path() + "/config").toUtf8());
    }
    void TearDown() override { m_dir.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

class FakeBars : public NoteMediaBars
{
public:
    bool recording = false;
    bool playing = false;
    int takesStopped = 0;
    int takesStarted = 0;
    QStringList *timeline = nullptr;
    float duration = 0;

    bool isRecording() const override { return recording; }
    void stopTake() override
    {
        recording = false;
        ++takesStopped;
    }
    void startNewTake() override
    {
        recording = true;
        ++takesStarted;
    }
    void setRecordOffset(double) override {}
    bool isPlaying() const override { return playing; }
    void pause() override { playing = false; }
    void stop() override { playing = false; }
    void loadAudioFiles(QStringList *paths) override { timeline = paths; }
    float totalDuration() const override { return duration; }
    float currentTime() const override { return 0; }
    void clear() override {}
    void setViewOnly(bool) override {}
};

class FakeApp : public NoteAppServices
{
public:
    QStringList alerts;
    QStringList reports;
    bool findAudioFileErrorMessage(const QString &, const QString &) override { return false; }
    void audioErrorReportForKey(const QString &report, const QString &) override { reports << report; }
    void showAlert(const QString &message, const QString &) override { alerts << message; }
    void openURL(const QString &) override {}
};

class FakePage : public NotePageParts
{
public:
    int style = 1;
    QString pdf;
    bool systemTime = false;
    QVariantMap drawing;
    QVariantList photos;

    void setCharacterStamps(CharacterStamps *) override {}
    void applyHighlighting() override {}
    void setHighlight(int, int) override {}
    double pageWidth() const override { return 612; }
    void layOutAtWidth(double) override {}
    void initialProcessText() override {}
    bool showSystemTime() const override { return systemTime; }
    QVariantMap drawingRepresentation() const override { return drawing; }
    void loadDrawingRepresentation(const QVariantMap &d) override { drawing = d; }
    void setInkOffsetCorrection(double) override {}
    void recordInkAnchors() override {}
    void clearDrawing() override { drawing.clear(); }
    QVariantList photoRepresentation() const override { return photos; }
    void loadPhotos(const QVariantList &p) override { photos = p; }
    void recordPhotoAnchors() override {}
    void clearPhotos() override { photos.clear(); }
    int backgroundStyle() const override { return style; }
    void setBackgroundStyle(int s) override { style = s; }
    QString pdfBackgroundPath() const override { return pdf; }
    void setPDFBackgroundPath(const QString &p) override { pdf = p; }
    void setPaperOffset(double) override {}
    void setPDFAdjustment(double) override {}
    void finishLoading() override {}
    void setPageToolsVisible(bool) override {}
};

inline bool writeBytes(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bytes standing in for a recording: content does not matter, only that it survives unchanged.
inline QByteArray fakeRecording(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed);
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

// One raw ustar member, for archives our writer would never make (hostile names, sizes).
inline QByteArray tarMember(const QByteArray &name, const QByteArray &data, qint64 claimedSize = -1)
{
    QByteArray header(512, '\0');
    auto put = [&](int offset, const QByteArray &value) {
        for (int i = 0; i < value.size(); ++i)
            header[offset + i] = value[i];
    };
    put(0, name.left(99));
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    put(124, QByteArray::number(claimedSize < 0 ? data.size() : claimedSize, 8).rightJustified(11, '0'));
    put(136, "00000000000");
    put(148, "        ");
    header[156] = '0';
    put(257, QByteArray("ustar\0"
                        "00",
                        8));
    unsigned sum = 0;
    for (char c : header)
        sum += uchar(c);
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    QByteArray out = header + data;
    out += QByteArray((512 - data.size() % 512) % 512, '\0');
    return out;
}

inline QByteArray tarEnd()
{
    return QByteArray(1024, '\0');
}

// Runs a program with an argument list (no shell); its standard output, or empty on failure.
inline QByteArray runProgram(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}
