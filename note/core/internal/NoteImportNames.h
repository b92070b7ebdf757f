#pragma once
#include <QString>

// The rules by which a file brought into a note is routed and named: which kind of note it makes,
// the name of its copy in the working folder, and the name of the note saved into a subject.
// Pure functions; any thread.
class NoteImportNames
{
public:
    // What an imported file or address becomes.
    enum class Route
    {
        EpubBook, // an ePub (or ".ibooks") book, converted to a PDF for the book pane
        PdfBook,  // a PDF, copied for the book pane
        Audio,    // an audio file, imported as a recording
        Video,    // a movie or a web address, for the video pane
        None,     // any other file: no note is built around it
    };
    // By the extension, searched for each word anywhere in it, ignoring case; a web address (any
    // case of "http") is always a video. A movie is a name the video kinds or the system's list
    // of video types know by its extension. pathOrURL: a path, a file URL or a web address.
    static Route routeFor(const QString &pathOrURL);
    static bool isWebAddress(const QString &pathOrURL);

    // How many characters of a long name a copy keeps before "." and the extension.
    static constexpr int kBookNameKeep = 12;
    static constexpr int kVideoNameKeep = 13;
    // Member names of the note archive hold at most this many UTF-8 bytes.
    static constexpr int kMaxNameBytes = 99;

    // The copy's file name: uuid followed by the file's name; a name of 17 characters or more is
    // first cut to its first `keep` characters, "." and its extension. The whole is then cut at a
    // character boundary (before the extension, which is kept whole when it fits) to at most
    // kMaxNameBytes UTF-8 bytes.
    static QString copyName(const QString &uuid, const QString &fileName, int keep);
    // The same with a fresh upper-case UUID.
    static QString freshCopyName(const QString &fileName, int keep);
    // The name cut to at most maxBytes UTF-8 bytes as copyName does it.
    static QString capToBytes(const QString &name, int maxBytes = kMaxNameBytes);
    // The note's title from its file's name: the part after the last ";", without extension (as a
    // save writes "title").
    static QString titleFromFileName(const QString &fileName);
};
