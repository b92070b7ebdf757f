#pragma once
#include <QString>
#include <QStringList>

// What an opened name becomes: a web note for an http(s) address, a new subject for a subject
// archive, else a note opened under the first document type that accepts it. Pure; any thread.
struct DocumentRoute
{
    enum Kind
    {
        WebAddress,
        SubjectArchive,
        Note
    };
    Kind kind = Note;
    // Document types to try, in order; the first that makes a document wins.
    QStringList types;
    // A book (PDF, ePub), a movie or a web address to be brought into a new note, rather than a
    // note file or an audio file.
    bool import = false;
};

class DocumentRouting
{
public:
    static const QString TonequillType; // audio and text notes, and every name nothing else takes
    static const QString ReelquistType; // video notes, movie files and web addresses
    static const QString FolianneType;  // book notes, PDF and ePub files
    static const QString LinkeryType;   // web notes
    static const QString OmnifoldType;  // universal notes (registered; routing opens them as audio)
    static const QString WharlowType;   // older web notes (registered; routing opens them as web)

    // True for a name that begins with "http://" or "https://", ignoring case.
    static bool isWebAddress(const QString &name);
    // Extension tests look for each word anywhere in the name's extension, ignoring case.
    static DocumentRoute routeForName(const QString &name);
};
