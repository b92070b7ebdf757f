#pragma once
#include "CloudBackend.h"

#include <QString>

// Another machine's version of a note that the sync tool kept beside it when both machines changed
// the note. Such a version becomes a note of its own, named for the machine and the time, in the
// note's folder: nothing of either version is lost, and the user sees both. Main thread.
class ConflictCopies
{
public:
    // Renames the kept version (a coordinated move) to its titled name (see
    // ConflictVersion::titledFileName), numbered " 2", " 3", ...
    // when that is taken. The new path, or empty with a log line when it could not be moved.
    static QString keepAsCopy(const CloudBackend::ConflictVersion &version);
    // Keeps each of an item's versions as a copy, newest first. A version whose bytes equal the
    // item's or another kept version's loses nothing by going, so it is removed: the tool may
    // make the same version on both machines under two names. The kept copies' paths.
    static QStringList keepAll(const QString &itemPath, const QList<CloudBackend::ConflictVersion> &versions);
};
