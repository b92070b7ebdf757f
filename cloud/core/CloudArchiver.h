#pragma once
#include <QString>

// Packing and unpacking of note files and subject archives for the container's moves and
// exports. The note library owns the archive format and implements this; the application
// registers it with iCloudManager::setArchiver. Called on the main thread.
class CloudArchiver
{
public:
    virtual ~CloudArchiver() = default;
    // Unpacks a note file into an existing empty folder; false when it is not a readable archive.
    virtual bool untarFileTo(const QString &archive, const QString &folder) = 0;
    // Packs the files of a note's working folder into a new archive.
    virtual bool tarFolderTo(const QString &folder, const QString &archive) = 0;
    // Packs a folder with everything below it (a subject) into a new archive.
    virtual bool tarMultiLevelFolderTo(const QString &folder, const QString &archive) = 0;
};
