#pragma once
#include "CloudArchiver.h"

// The note library's archive format, lent to the container's renames and subject exports.
// Owned by the application object; main thread.
class CloudNoteArchiver : public CloudArchiver
{
public:
    bool untarFileTo(const QString &archive, const QString &folder) override;
    bool tarFolderTo(const QString &folder, const QString &archive) override;
    bool tarMultiLevelFolderTo(const QString &folder, const QString &archive) override;
};
