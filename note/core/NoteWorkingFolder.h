#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

class NoteAppServices;

// The folder a note works in ("Autosave_<n>.<extension>" in TemporaryFiles): where its property
// list, recordings, photos and paper live between the unpacking of its file and the packing of
// the next save. Gathers files into it (moving only its own, copying anyone else's), adopts
// another folder, finds files its property list names but lacks, and deletes only what lies in
// TemporaryFiles. Owned by its note (MyDocument); main thread, or a file presenter's queue while
// the note's lock is held.
class NoteWorkingFolder
{
public:
    // Makes TemporaryFiles when it is missing; the folder itself is set by adopt().
    NoteWorkingFolder();

    // The working folder; empty once a refused open gave its folder up.
    QString path() const { return m_path; }
    // Sets the folder as it is, copying nothing (a printing copy reads another note's folder).
    void setPath(const QString &path) { m_path = path; }
    // Takes path as the working folder, copying in the old folder's files that it lacks. An
    // empty path leaves the note without a folder.
    void adopt(const QString &path);
    // The per-user TemporaryFiles folder that holds every note's working folder.
    QString temporaryFiles() const { return m_temporaryFiles; }
    bool isInsideTemporaryFiles(const QString &path) const;

    // Deletes a folder inside TemporaryFiles (and nothing elsewhere); true when it is gone.
    bool deleteWorkingFolder(const QString &path) const;

    // Puts path into folder and answers where it is now. A file of this working folder is moved;
    // any other file is copied. Nothing at the destination is replaced: the same file gathered
    // before is kept, a different one keeps its name and this one takes the next free one. On
    // failure *error names it (the destination is still answered).
    QString gatherFile(const QString &path, const QString &folder, bool copying, QString *error) const;
    // gatherFile for each of paths, rewriting them to where they are now; the result holds their
    // file names in order. Failures are told to app (when given) and logged.
    QStringList gatherFiles(QStringList &paths, const QString &folder, bool copying,
                            NoteAppServices *app) const;

    // Copies into the folder the files the property list d names (recordings, video takes, local
    // pages of the panes) that it lacks, from the first file of that name found under the per-user
    // folder, other notes' working folders left out.
    void restoreMissingFiles(const QVariantMap &d) const;

    // The first file of that exact name under folder, depth first; empty when none. The search
    // is bounded in depth and entries and does not follow symbolic links; the folder `skipped`
    // is left out.
    static QString locateFileInFolder(const QString &name, const QString &folder,
                                      const QString &skipped = {});

    // File helpers for the note's save and load.
    // The canonical path, or for a path that does not exist yet its folder's canonical path and
    // its name.
    static QString canonicalOrAbsolute(const QString &path);
    // path lies below folder, with links and ".." resolved.
    static bool isInside(const QString &path, const QString &folder);
    // A plain file name: not empty, no folder separator, not "." or "..".
    static bool isPlainFileName(const QString &name);
    // Copies the tree at from into to, symbolic links left out; false when anything failed.
    static bool copyFolder(const QString &from, const QString &to);

private:
    QString m_temporaryFiles;
    QString m_path;
};
