#pragma once
#include <QString>

// What the note's save and load ask of the shared cloud folder: whether a path lies in it, and
// coordinated packing and unpacking through the note's file presenter. The cloud subsystem
// implements it; without one every file is local. Main and presenter threads.
class NoteCloudServices
{
public:
    virtual ~NoteCloudServices() = default;
    virtual bool iCloudEnabled() const = 0;
    virtual bool isICloudPath(const QString &path) const = 0;
    // A folder source is packed into the destination note file, a file source unpacked into the
    // destination folder, under coordinated access. False on failure.
    virtual bool coordinatedOverwriteFromTo(const QString &source, const QString &destination) = 0;
    // Stops presenting and presents path (empty: nothing).
    virtual void updatePresentedURL(const QString &path) = 0;
    // The save panel onto the cloud folder, as a sheet on the note's window.
    virtual void showSavePanel(const QString &proposedName) = 0;
};
