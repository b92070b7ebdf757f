#pragma once
#include <QString>
#include <QVariantMap>
#include <functional>

// Rewrites the item keys kept in a closed note's archive and renames the note after its title,
// as the note info popover saves. The archive is unpacked into a private scratch folder (removed
// afterwards), its property lists are edited, and a new archive is packed beside the target and
// moved into place, so the note is never written over in place and a note that cannot be
// unpacked is left exactly as it was. Class operations only; main thread.
class NoteInfoRewrite
{
public:
    // Where a note at `path` goes when given the title `title`: the note itself when the title is
    // empty, holds "/", or is its current name; otherwise the first free "<title>.<ext>",
    // "<title> 2.<ext>", "<title> 3.<ext>" ... in the note's folder.
    static QString targetPath(const QString &path, const QString &title);

    using Edit = std::function<void(QVariantMap &)>;
    // Applies `edit` to every top-level property list of the archive at `path` whose extension
    // contains "xml" and writes the archive at `target` (which may equal `path`); the old file is
    // removed when the note moved. False with the reason, and nothing changed, when the archive
    // cannot be unpacked, holds no property list, or cannot be packed.
    static bool rewrite(const QString &path, const QString &target, const Edit &edit,
                        QString *errorText = nullptr);
};
