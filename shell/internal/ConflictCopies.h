#pragma once
#include "CloudBackend.h"

#include <QSet>
#include <QString>
#include <QStringList>

// Another machine's version of a note that the sync tool kept beside it when both machines changed
// the note. Such a version becomes a note of its own, named for the machine and the time, in the
// note's folder: nothing of either version is lost, and the user sees both. A version whose machine
// the sync tool is still being asked for keeps its own file name meanwhile (a name guessed from the
// file name would stay on disk, and on the other machines, if it were wrong) and is renamed when
// the answer comes. The application delegate owns the one instance; main thread.
class ConflictCopies
{
public:
    // Renames the kept version (a coordinated move) to its titled name (see
    // ConflictVersion::titledFileName), numbered " 2", " 3", ...
    // when that is taken. The new path, or empty with a log line when it could not be moved.
    static QString keepAsCopy(const CloudBackend::ConflictVersion &version);
    // Keeps each of an item's versions as a copy, newest first. A version whose bytes equal the
    // item's or another kept version's loses nothing by going, so it is removed: the tool may
    // make the same version on both machines under two names. The kept copies' paths; a version
    // whose machine is not known yet is listed under its own path, not renamed.
    static QStringList keepAll(const QString &itemPath, const QList<CloudBackend::ConflictVersion> &versions);

    // Keeps the version at `path` as a copy once the sync tool has said whose it is (see
    // keepAnswered).
    void keepWhenNamed(const QString &path) { m_awaitingNames.insert(path); }
    // Renames each waiting version whose machine is known now, and forgets those that went or are no
    // longer kept versions. Called when the sync tool has a new answer; the new paths.
    QStringList keepAnswered();
    bool awaitsNames() const { return !m_awaitingNames.isEmpty(); }

private:
    QSet<QString> m_awaitingNames; // paths of kept versions under their own names
};
