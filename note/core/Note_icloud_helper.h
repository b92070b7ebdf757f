#pragma once
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "FileCoordinator.h"
#include "NoteCloudServices.h"

class FilePresenterQueue;
class MyDocument;

// The file presenter of one open note. While the note's file lies in the synced container it is
// registered for that file, packs the working folder into it and unpacks it under coordinated
// access, stores the note's CloudNoteMetadata after every pack that succeeded, and hands the
// presenter callbacks that touch the note (save before another writer, moved) to the main thread.
// A QObject child of its note, made and driven on the main thread; callbacks arrive on its own
// FilePresenterQueue, made when it first presents a file.
class Note_icloud_helper : public QObject, public FilePresenter, public NoteCloudServices
{
    Q_OBJECT
public:
    explicit Note_icloud_helper(MyDocument *note);
    ~Note_icloud_helper() override;

    MyDocument *note() const { return m_note; }
    void setNote(MyDocument *note) { m_note = note; }

    // NoteCloudServices. The container is a setting that may change while the program runs, so
    // both questions are asked again at every call.
    bool iCloudEnabled() const override;
    bool isICloudPath(const QString &path) const override;
    // A folder source is packed into the destination note file under a coordinated write when the
    // destination lies in the container, and the note's summary is then stored under the
    // destination's key; a file source is unpacked into the destination folder under a coordinated
    // read. True only when the transfer was made in full: a destination without a note extension,
    // a missing source, a refused access or a failed pack transfer nothing and store nothing.
    bool coordinatedOverwriteFromTo(const QString &source, const QString &destination) override;
    void updatePresentedURL(const QString &path) override;
    void showSavePanel(const QString &proposedName) override;

    // FilePresenter; presentedItemPath is asked from any thread.
    QString presentedItemPath() const override;
    FilePresenterQueue *presentedItemOperationQueue() const override { return m_iCloudOpQueue.get(); }
    void savePresentedItemChanges() override;
    void accommodatePresentedItemDeletion() override;
    void presentedItemDidChange() override;
    void presentedSubitemDidChangeAtPath(const QString &path) override;
    void presentedItemDidMoveToPath(const QString &path) override;
    // Another reader reads the note's file: the note's file is not writable until it is done.
    // Runs on the presenter's queue and touches only the note's flag.
    void relinquishPresentedItemToReader(const std::function<void(Reacquirer)> &reader) override;

private:
    // Runs `task` on the main thread and waits for it. Gives up, without running it, when the
    // main thread is itself waiting for this presenter: inside a coordinated access (which waits
    // for this callback) or taking this presenter away. False when it gave up.
    bool runOnMainThreadAndWait(const std::function<void()> &task, const char *what);
    void stopPresenting();

    QPointer<MyDocument> m_note;
    std::unique_ptr<FilePresenterQueue> m_iCloudOpQueue;
    mutable QMutex m_pathMutex;
    QString m_presentedURL; // empty: nothing presented
    bool m_registered = false;
    std::atomic<bool> m_unpresenting{false};
};
