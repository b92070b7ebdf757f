#pragma once
// Fakes of the note's parts and small fixtures shared by the note document tests.
#include "NoteAppServices.h"
#include "NoteMediaBars.h"
#include "NotePageParts.h"
#include "TestFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
