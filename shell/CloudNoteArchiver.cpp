/*
 * Passes each archive call straight to TarLibrary and returns its result unchanged, so packing,
 * unpacking and the handling of failures all happen there.
 */
#include "CloudNoteArchiver.h"

#include "TarLibrary.h"

bool CloudNoteArchiver::untarFileTo(const QString &archive, const QString &folder)
{
    return TarLibrary::untarFileTo(archive, folder);
}

bool CloudNoteArchiver::tarFolderTo(const QString &folder, const QString &archive)
{
    return TarLibrary::tarFolderTo(folder, archive);
}

bool CloudNoteArchiver::tarMultiLevelFolderTo(const QString &folder, const QString &archive)
{
    return TarLibrary::tarMultiLevelFolderTo(folder, archive);
}
