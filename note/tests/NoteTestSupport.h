#pragma once
// Fakes of the note's parts and small fixtures shared by the note document tests.
#include "AudioQueueTestDevice.h"
#include "MyDocument.h"
#include "NoteAppServices.h"
#include "NoteAudio.h"
#include "NoteAudioBars.h"
#include "NotePageInterface.h"
#include "NotePageModel.h"
#include "NoteTransport.h"
#include "TestFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Silence fed in real time to every input queue while it exists: the test audio device that
// the notes' takes record from.
struct TakeInput
{
    TakeInput() { device.setInput(std::vector<int16_t>(1600, 0), true, 16000, true); }
    AudioQueueTestDevice device;
};

// Audio bars that do nothing, and count the takes of the note whose take the test started: those
// its note ends, and those it starts after the first. A take captures from the test audio device
// (TakeInput), which must exist while it runs.
class FakeBars : public NoteAudioBars
{
public:
    int takesStopped = 0;
    int takesStarted = 0;
    MyDocument *note = nullptr; // whose takes are counted (set by startTake)

    bool recording() const { return note && note->audio().isRecording(); }
    // A take started by the user (not counted in takesStarted).
    void startTake(MyDocument *recordingNote)
    {
        note = recordingNote;
        QString error;
        ASSERT_TRUE(note->audio().startTake(&error)) << error.toStdString();
        QObject::connect(&note->audio(), &NoteAudio::takeStarted, &m_counting, [this] { ++takesStarted; });
        QObject::connect(&note->audio(), &NoteAudio::takeEnded, &m_counting, [this] { ++takesStopped; });
    }
    void hideVolume() override {}
    void showMode(NoteMode) override {}
    void relayout() override {}
    void showAlert(const QString &) override {}
    void showTakeNotice(const QString &, bool) override {}

private:
    QObject m_counting; // the counting connections go with the bars
};

class FakeApp : public NoteAppServices
{
public:
    QStringList alerts;
    QStringList reports;
    int finds = 0; // recordings looked for one at a time
    // The search for many missing recordings at once, when a test gives one.
    std::function<QStringList(const QStringList &)> search;
    bool findAudioFileErrorMessage(const QString &, const QString &) override
    {
        ++finds;
        return false;
    }
    std::function<QStringList(const QStringList &)> recordingSearch() override { return search; }
    void audioErrorReportForKey(const QString &report, const QString &) override { reports << report; }
    void showAlert(const QString &message, const QString &) override { alerts << message; }
    void openURL(const QString &) override {}
    void explainSharedFolderNotEnabled() override
    {
        alerts << QStringLiteral("Shared Folder is not enabled");
    }
    void reloadSubjectPane() override { ++subjectReloads; }
    int subjectReloads = 0;
};

// A page that records what the seeks and the follow ask; as a page model's editor it answers the
// ink, photos and paper it is given.
class FakePage : public NotePageInterface, public NotePageModel::Editor
{
public:
    int style = 1;
    QString pdf;
    bool systemTime = false;
    QVariantMap drawing;
    QVariantList photos;
    QList<QRectF> scrolls;
    int finishedLoads = 0;

    QPointF locationForCharacter(int index) const override { return QPointF(index, 100); }
    double frameHeight() const override { return 1000; }
    void scrollTextRectToVisible(const QRectF &r) override { scrolls.append(r); }
    double pageWidth() const override { return 612; }
    void layOutAtWidth(double) override {}
    void initialProcessText() override {}
    bool showSystemTime() const override { return systemTime; }
    void recordInkAnchors() override {}
    void recordPhotoAnchors() override {}
    void finishLoading() override { ++finishedLoads; }
    // As the editor of a note's page model (set it with NotePageModel::setEditor).
    QVariantMap drawingRepresentation() const override { return drawing; }
    QVariantMap universalDrawingRepresentation(bool, bool, int) const override { return drawing; }
    QVariantList photoRepresentation() const override { return photos; }
    int backgroundStyle() const override { return style; }
    QString pdfBackgroundPath() const override { return pdf; }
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
