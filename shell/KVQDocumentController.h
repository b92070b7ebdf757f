#pragma once
#include <QHash>
#include <QPointer>
#include <functional>

#include "Document.h"
#include "DocumentController.h"
#include "NoteDocumentFactory.h"

class DocumentSelectorWindow;
class KVQNote;
class NoteMenuHost;
class QWidget;

// The application's document controller: registers the note kinds by extension, makes a KVQNote
// for every document (the kind comes from the new-note request or the file) and gives each note
// its window. Also the new-note picker's document factory. Made once by the application delegate;
// main thread.
class KVQDocumentController : public DocumentController, public NoteDocumentFactory
{
    Q_OBJECT
public:
    // Makes the window of a note that has just been added; the default makes a KVQNoteWindow.
    using WindowMaker = std::function<QWidget *(KVQNote *note)>;
    // Opens a file or link through the application's routing.
    using FileOpener = std::function<bool(const QString &pathOrLink)>;

    explicit KVQDocumentController(QObject *parent = nullptr);
    ~KVQDocumentController() override;

    // Every new note gets its own NoteShellServices; this is what swaps the menus; not owned.
    void setMenuHost(NoteMenuHost *host) { m_menuHost = host; }
    void setWindowMaker(WindowMaker maker) { m_windowMaker = std::move(maker); }
    void setFileOpener(FileOpener opener) { m_fileOpener = std::move(opener); }

    // File > New: shows the new-note picker with no subject chosen; makes no note.
    void newDocument(QObject *sender);
    // The picker's kind buttons: forwarded to the picker.
    void tonequill();
    void reelquist();
    void folianne();
    void linkery();
    DocumentSelectorWindow *documentSelector();

    // Adds the document, gives a note its services and its window, and shows it.
    void addAndShowDocument(Document *document);
    // The window shown for a document; nullptr when it has none (yet).
    QWidget *windowForDocument(Document *document) const;
    // Raises the document's window and makes it active.
    void bringToFront(Document *document);

    // A new note of the kind NewNoteRequest names. A web or universal note is refused, with the
    // reason, where the web engine may not start.
    Document *makeUntitledDocumentOfTypeError(const QString &typeName, QString *errorText = nullptr) override;

    // NoteDocumentFactory: a note of the kind NewNoteRequest names, made and shown at once (a
    // refusal is told to the user); and a file or link opened through the routing.
    bool newDocument() override;
    bool openFile(const QString &pathOrLink) override;
    bool opensAsNote(const QString &path) const override;

signals:
    // A note's window was made and is about to be shown.
    void noteWindowMade(KVQNote *note, QWidget *window);

private:
    KVQNote *makeNote();

    NoteMenuHost *m_menuHost = nullptr;
    WindowMaker m_windowMaker;
    FileOpener m_fileOpener;
    QHash<Document *, QPointer<QWidget>> m_windows;
    DocumentSelectorWindow *m_documentSelector = nullptr; // child
};
