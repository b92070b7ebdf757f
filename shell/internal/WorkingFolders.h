#pragma once
#include <QDateTime>
#include <QString>

// The working folders the last run left in TemporaryFiles: which to reopen, which are old enough
// to delete, and the empty ones removed at launch. Stateless; main thread.
class WorkingFolders
{
public:
    enum class Action
    {
        Leave,
        Reopen,
        Delete
    };
    // Folders older than this (seconds before now) are deleted when they are not reopened.
    static constexpr qint64 MaximumAgeSeconds = 1209600; // 14 days

    // True when the name's extension contains, ignoring case, one of the note kinds a working
    // folder can carry ("tonequill", "reelquist", "folianne", "wharlow").
    static bool hasWorkingFolderExtension(const QString &name);
    // Reopen what changed at or after the cut-off, delete what is older than the maximum age,
    // leave the rest. Symbolic links, files, empty folders and other extensions are left alone.
    static Action actionForFolder(const QString &path, const QDateTime &cutOff, const QDateTime &now);
    // Removes what an import cut off by the end of the program left in the working folder at
    // `path` (the unpacked book of an ePub conversion, "epub_tmp"), then answers whether the
    // folder still holds anything of a note. A folder left with nothing is removed. Only for a
    // working folder no open note uses; links are never followed.
    static bool clearInterruptedImport(const QString &path);
    // Removes every folder directly in `folder` that has no entries at all (hidden ones count).
    // Answers how many went.
    static int removeEmptyFolders(const QString &folder);
    // True when path lies strictly inside folder, both compared as canonical paths.
    static bool isInside(const QString &path, const QString &folder);
    // The canonical path; for a path that does not exist, its folder's canonical path and its name
    // (the cleaned absolute path when the folder is missing too).
    static QString canonicalPath(const QString &path);
};
