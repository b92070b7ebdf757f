#pragma once
#include <QString>
#include <QtGlobal>

// Unpacks an ePub book (a zip file) into a folder with our zip reader, so that every file lands
// inside that folder: absolute names, "..", names that are not in clean form and symbolic links
// are skipped with a log line, and a book above the caps is refused. Main thread or any one thread.
class EpubUnpacker
{
public:
    // Caps on what one book may unpack to; a book above any of them is refused as a whole.
    struct Limits
    {
        qint64 maxEntries = 10000;
        qint64 maxEntrySize = 64 * 1024 * 1024;  // bytes, uncompressed
        qint64 maxTotalSize = 512 * 1024 * 1024; // bytes, uncompressed, all entries
    };

    // Whether an entry name may become a file below the destination: relative, "/"-separated,
    // already clean (no ".", ".." or empty parts), no backslash or control character. A trailing
    // "/" (a folder entry) is allowed.
    static bool isSafeEntryName(const QString &name);
    // Whether the zip entry's external attributes mark a symbolic link (Unix mode in the high word).
    static bool isSymbolicLink(quint32 externalAttributes);

    // Unpacks bookPath into folder (made if missing). False with errorText when the book is not a
    // readable zip, is above the limits or a file cannot be written; entries that are skipped for
    // their names do not make it fail. Files already in the folder are never replaced.
    static bool unpack(const QString &bookPath, const QString &folder, const Limits &limits,
                       QString *errorText = nullptr);
    static bool unpack(const QString &bookPath, const QString &folder, QString *errorText = nullptr)
    {
        return unpack(bookPath, folder, Limits(), errorText);
    }
};
