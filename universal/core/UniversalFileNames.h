#pragma once
#include <QString>

#include "UniversalAddress.h"

// Names and copies of the files a universal tab brings into the note's working folder. A copy is
// named by a new UUID string followed by a name part, and every name fits the note archive's
// member names (99 bytes of UTF-8), so that each imported file travels inside the note file. A
// copy never replaces a file that is there. Files only; any thread.
class UniversalFileNames
{
public:
    // Member names of the note archive hold at most this many bytes.
    static constexpr int kMaxNameBytes = 99;
    // A file larger than this cannot be stored in the note archive.
    static constexpr qint64 kMaxImportBytes = Q_INT64_C(8589934591);

    // A new UUID string (36 characters, upper case), the first part of every copied name.
    static QString newUUIDString();

    // The name of the copy of `sourceFileName` (a name, not a path) for kind:
    // - PDF: uuid + the name; at 91 characters or more, shortened by legelLengthName;
    // - video, audio and previews: uuid + the name; a name of 17 characters or more becomes its
    //   first 13 characters, "." and its extension;
    // - ePub: uuid + ".pdf" (the converter's output);
    // then cut to kMaxNameBytes bytes of UTF-8 (cutToBytes).
    static QString importedName(const QString &uuid, const QString &sourceFileName,
                                UniversalAddress::ImportKind kind);
    // The part before the extension cut to its first 85 characters and the extension appended
    // again, when `name` has 91 characters or more; otherwise `name`.
    static QString legelLengthName(const QString &name);
    // The part before the extension cut at a character boundary until the whole name's UTF-8
    // form has at most maxBytes bytes; the extension is kept.
    static QString cutToBytes(const QString &name, int maxBytes = kMaxNameBytes);

    // Why `path` cannot be imported (not a readable regular file, or too large for the note);
    // empty when it can.
    static QString importProblem(const QString &path);

    // Copies `source` into `folder` (made when missing) under importedName with a fresh UUID.
    // Returns the copy's file name; empty, with the reason in errorText and one log line, when the
    // file cannot be imported or copied. An existing file of that name is never replaced.
    static QString copyInto(const QString &source, const QString &folder, UniversalAddress::ImportKind kind,
                            QString *errorText = nullptr);
};
