#pragma once
#include <QList>
#include <QString>
#include <QUrl>

class QMimeData;
class NoteDocumentFactory;

// What one dropped address became in a subject.
struct DropImportResult
{
    enum class Kind
    {
        Refused,      // nothing done and nothing to say (a file from this very subject)
        NoteCopied,   // a note file copied (or a note package packed) under a free name
        OpenedAsNote, // audio, video or PDF handed to the application to become a note here
        FileItem,     // a "<UUID>.file" item holding a copy and "metadata.xml"
        LinkItem,     // a "<UUID>.link" item for a web address
        Folder,       // a plain folder: refused, `reason` says so
        NotAnAddress, // dropped text that is neither a file nor a web address: nothing added
        Failed,       // something could not be copied or written; `reason` says what
    };
    Kind kind = Kind::Refused;
    QString itemPath; // the new entry in the subject folder, when one was made
    QString reason;   // user-facing text for Folder, NotAnAddress and Failed

    bool accepted() const
    {
        return kind == Kind::NoteCopied || kind == Kind::OpenedAsNote || kind == Kind::FileItem ||
               kind == Kind::LinkItem;
    }
};

// Imports dropped files and web addresses into one subject folder: note files are copied in under
// a free name (note packages packed into one file), audio, video and PDF files are opened by the
// application as new notes of the subject, other files become attached-file items and web
// addresses link items. Never writes over an entry already in the folder: each name is claimed
// by an exclusive create, and a taken one moves on to "name 2", "name 3", ... A failed copy
// leaves nothing half-made behind. Main thread (the note opening shows windows).
class TimelineDropImport
{
public:
    explicit TimelineDropImport(const QString &classPath, NoteDocumentFactory *factory = nullptr);

    DropImportResult importURL(const QUrl &url) const;

    // A file name made safe to create in the subject: no path separators (also not as "%2F"), no
    // control characters, no "..", no leading dot or blank, at most 200 bytes of UTF-8;
    // "Untitled" when nothing is left.
    static QString cleanedName(const QString &name);
    // Dropped plain text as an address: a file URL, or an http, https, ftp or mailto address;
    // an empty URL when the text is neither.
    static QUrl urlFromText(const QString &text);
    // The addresses a drag carries: its valid URLs, else its text as one address (urlFromText);
    // empty when it has neither.
    static QList<QUrl> droppedURLs(const QMimeData *mime);
    static bool isWebAddress(const QUrl &url);
    // Whether a dragged path lies inside a subject folder (of any place) or inside the container:
    // items are not dragged from one subject into another. Any text is answered at once.
    static bool isFromSubjectOrContainer(const QString &path);

private:
    DropImportResult copyNote(const QString &source) const;
    DropImportResult openAsNote(const QString &source) const;
    DropImportResult makeFileItem(const QString &source) const;
    DropImportResult makeLinkItem(const QUrl &url) const;
    DropImportResult failed(const QString &name) const;

    QString m_classPath;
    NoteDocumentFactory *m_factory; // not owned
};
