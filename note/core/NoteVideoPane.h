#pragma once
#include <QSizeF>
#include <QString>
#include <QVariantList>

// A side pane that plays and records video: camera or screen takes kept in the note's working
// folder, or imported videos. Implemented by the video pane; main thread.
class NoteVideoPane
{
public:
    virtual ~NoteVideoPane() = default;

    virtual void loadPlayList(const QVariantList &) {}
    virtual QVariantList playList() const { return {}; } // URL strings, possibly empty
    virtual double duration() const { return 0; }        // seconds of what it plays; error report
    virtual bool openVideo(const QString &) { return false; }
    virtual void playPauseToggle() {}
    virtual void setRate(float) {} // 1.0 normal speed

    // Takes.
    virtual bool recordMode() const { return false; }
    virtual void setRecordModePath(bool, const QString &) {}
    virtual bool isRecording() const { return false; }
    virtual void recordPauseToggle() {}
    virtual bool screenRecording() const { return false; }
    virtual void setScreenRecording(bool) {}
    virtual int fixedQuality() const { return 0; }
    virtual void setFixedQuality(int) {}
    virtual void exportVideo() {}
    // The take being written now (URL string); empty when none. Saves store it apart from the
    // play list, so that a file still being written is never listed as a finished take.
    virtual QString takeInProgress() const { return {}; }
    // A take a crash interrupted: added to the play list when it can be played, else reported.
    virtual void recoverTake(const QString &) {}

    // The size the pane's own window takes for a proposed size.
    virtual QSizeF windowWillResizeToSize(const QSizeF &proposed) const { return proposed; }
};
