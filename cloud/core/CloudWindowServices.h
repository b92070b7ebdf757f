#pragma once
#include <QString>
#include <functional>

class Document;

// The windows of the synced container that lower code asks for without knowing them: the
// shared-folder browser, the save panel onto the container, and the windows that wait for items
// to arrive before a note opens or an item is exported or moved out. The widgets implement it and
// the application registers one at start-up; with none registered the requests only log. Main
// thread.
class CloudWindowServices
{
public:
    enum class Transfer
    {
        Export, // copy the item (a subject folder with all it holds) to the destination
        Move,   // move it there
    };
    // Runs once everything at the source is local; answers whether the transfer succeeded.
    // Empty: a coordinated copy (export) or move.
    using TransferWork = std::function<bool(const QString &source, const QString &destination)>;
    // true when the transfer ran and succeeded; false when it failed, was cancelled or timed out.
    using Finished = std::function<void(bool done)>;

    virtual ~CloudWindowServices() = default;

    // The registered windows, or null.
    static CloudWindowServices *current();
    // Not owned; cleared by the owner (pass null) before it goes.
    static void setCurrent(CloudWindowServices *services);

    virtual void showBrowser() = 0;
    // Saves `note` into a folder of the container that the user picks, as a sheet on its window.
    virtual void showSavePanel(Document &note, const QString &proposedName) = 0;
    // Opens the note at `path` once it is downloaded, with a window while it waits.
    virtual void openNoteWhenDownloaded(const QString &path) = 0;
    // Waits with a window until everything at `source` is local, then exports or moves it to
    // `destination`; `finished` is called once, also after Cancel or a time-out.
    virtual void transferWhenDownloaded(Transfer transfer, const QString &source, const QString &destination,
                                        Finished finished = {}, TransferWork work = {}) = 0;
    // The diagnostic download of one named note (a NoteListName): its result in alerts, then a
    // save panel to copy the note elsewhere when its file is here.
    virtual void tryToDownloadSpecificNote(const QString &noteListName) { (void)noteListName; }
    // The container's note list changed (a note or its summary arrived): an open browser lists
    // it again.
    virtual void noteListChanged() {}
};
