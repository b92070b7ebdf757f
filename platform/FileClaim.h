#pragma once
#include <QString>

// Putting an entry under a name only when nothing has it yet, in one step of the file system, for
// every "free name, then write" in the program: another process (a second window of the user's,
// another machine's sync tool) may take the same free name between the look and the write, and
// plain rename() or Qt's renames (which fall back to copying over a file that appeared since their
// check) would then replace that file silently. Each operation either makes the entry or finds the
// name taken (Taken) and changes nothing there. Stateless; any thread.
class FileClaim
{
public:
    enum class Result
    {
        Done,
        Taken,  // something (a file, folder or link) is at the name: try another
        Failed, // refused for another reason, named in *errorText
    };

    // Which file a claim made: its device and inode.
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;
    };

    // Creates an empty file at path (O_CREAT | O_EXCL); *identity says which file it is.
    static Result createEmptyFile(const QString &path, QString *errorText = nullptr,
                                  Identity *identity = nullptr);
    // Gives a claimed name back: removes the file at path only while it is still the empty file
    // createEmptyFile made. A name another writer has taken since, or a file written into the
    // claim, stays. True when it was removed.
    static bool releaseEmptyFile(const QString &path, const Identity &identity);
    // Creates a folder at path; an existing folder counts as taken.
    static Result makeFolder(const QString &path, QString *errorText = nullptr);
    // Moves the file or folder at from to the name `to` in one rename that never replaces
    // (renameat2 with RENAME_NOREPLACE; where the file system lacks it, a file is linked under
    // the new name and the old name unlinked). Never copies: a move to another file system
    // fails, and the caller copies with copyFile.
    static Result renameNoReplace(const QString &from, const QString &to, QString *errorText = nullptr);
    // Makes the finished file at from known also as `to` (link()); the caller removes from.
    static Result linkNoReplace(const QString &from, const QString &to, QString *errorText = nullptr);
    // Copies the file from into a hidden temporary file beside `to`, then links the finished copy
    // under `to`: no half-written file ever shows under the name, and nothing there is replaced.
    static Result copyFile(const QString &from, const QString &to, QString *errorText = nullptr);
};
