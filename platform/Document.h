#pragma once
#include <QObject>
#include <QString>
#include <QUndoCommand>
#include <QUndoStack>
#include <QUrl>
#include <functional>

class QTimer;
class Document;

// An undo step that can say it changes nothing a save writes: a mark that only keeps the undo
// history in order (the step pushed when a note is opened). Moving the undo stack across such
// steps alone leaves the document unedited and schedules no autosave. Every other QUndoCommand
// changes the document. Owned by the undo stack; main thread.
class DocumentUndoCommand : public QUndoCommand
{
public:
    explicit DocumentUndoCommand(bool changesDocument = true) : m_changesDocument(changesDocument) {}
    bool changesDocument() const { return m_changesDocument; }

private:
    bool m_changesDocument;
};

// What a document asks of the user: the close question, the save panel and alerts. Core code
// never shows a window; the widgets layer implements this and tests give a fake. Main thread.
class DocumentPanels
{
public:
    enum class CloseAnswer
    {
        Save,
        DontSave,
        Cancel
    };
    virtual ~DocumentPanels() = default;
    // "Do you want to save the changes made to the document?"
    virtual CloseAnswer askSaveChanges(Document &document) = 0;
    // A save location for the document; empty when the user cancelled.
    virtual QUrl askSaveLocation(Document &document, const QString &proposedName,
                                 const QString &typeName) = 0;
    virtual void showAlert(const QString &message, const QString &button) = 0;
};

// One open document: its file, type, edited state, undo manager, saves with a save operation,
// autosave hooks and activities that hold saves while a sheet is up. Subclasses write their
// contents by overriding the read and write hooks. Owned by the DocumentController; main thread.
class Document : public QObject
{
    Q_OBJECT
public:
    // The kind of every save, in the numbering the note file code relies on.
    enum SaveOperation : int
    {
        Save = 0,
        SaveAs = 1,
        SaveTo = 2,
        AutosaveElsewhere = 3,
        AutosaveInPlace = 4,
        AutosaveAs = 5,
    };
    enum ChangeType
    {
        ChangeDone,
        ChangeUndone,
        ChangeRedone,
        ChangeCleared
    };

    explicit Document(QObject *parent = nullptr);
    ~Document() override;

    QUrl fileURL() const { return m_fileURL; }
    virtual void setFileURL(const QUrl &url);
    QString fileType() const { return m_fileType; }
    void setFileType(const QString &typeName) { m_fileType = typeName; }
    // The file name without extension; while untitled its draft name when it has one, else
    // "Untitled", or "Untitled 2", "Untitled 3" ... by the number the controller gave it.
    QString displayName() const;
    // The name an untitled document goes by until it is saved (a document built around a file
    // is named after that file); empty for none.
    QString draftName() const { return m_draftName; }
    void setDraftName(const QString &name);
    // 1 for "Untitled", n for "Untitled n"; given by the controller when an untitled document is
    // added (the smallest number no other open untitled document has). 0 until then.
    int untitledNumber() const { return m_untitledNumber; }
    void setUntitledNumber(int number);

    QUndoStack *undoManager() const { return m_undoManager; }

    // Edited state: the change count, or an undo stack away from its clean index by at least one
    // step that changes the document.
    bool isDocumentEdited() const;
    void updateChangeCount(ChangeType change);
    bool hasUnautosavedChanges() const { return m_unautosavedChanges; }

    bool isDraft() const { return m_draft; }
    void setDraft(bool draft) { m_draft = draft; }

    // Reading. The default reads the file and hands it to readFromDataOfTypeError.
    virtual bool readFromURLOfTypeError(const QUrl &url, const QString &typeName,
                                        QString *errorText = nullptr);
    virtual bool readFromDataOfTypeError(const QByteArray &data, const QString &typeName,
                                         QString *errorText = nullptr);

    // Saving. saveToURL... is the single entry of every save; the default writes through
    // writeSafelyToURL... and then updates file URL, change count and recent documents.
    virtual bool saveToURLOfTypeForSaveOperationError(const QUrl &url, const QString &typeName,
                                                      int saveOperation, QString *errorText = nullptr);
    virtual bool writeSafelyToURLOfTypeForSaveOperationError(const QUrl &url, const QString &typeName,
                                                             int saveOperation, QString *errorText = nullptr);
    virtual bool writeToURLOfTypeError(const QUrl &url, const QString &typeName,
                                       QString *errorText = nullptr);
    // The contents as one block of data; the default has none (empty plus a reason).
    virtual QByteArray dataOfTypeError(const QString &typeName, QString *errorText = nullptr);

    // Menu commands. saveDocument asks for a location when the document has no file yet.
    virtual bool saveDocument();
    bool saveDocumentAs();
    bool saveDocumentTo();
    // Moves the document's file to url (replacing nothing) and makes it the document's file.
    bool moveToURL(const QUrl &url, QString *errorText = nullptr);
    // The same onto a name the caller has claimed with an empty file of its own (FileClaim): the
    // document's file takes the claim's place in one rename, so the name is never free between
    // the claim and the move. An untitled document is saved there.
    bool moveOntoClaimedURL(const QUrl &url, QString *errorText = nullptr);

    // Autosave hooks. scheduleAutosaving is called on every change; the default starts a
    // one-shot timer of autosaveDelay() seconds that autosaves in place.
    virtual bool autosavesInPlace() const { return true; }
    virtual void scheduleAutosaving();
    virtual bool autosavingIsImplicitlyCancellable() const { return true; }
    // The handler gets an empty text on success, else the reason; "cancelled" means the
    // document refused the write on purpose.
    virtual void
    autosaveWithImplicitCancellabilityCompletionHandler(bool cancellable,
                                                        std::function<void(const QString &)> handler);
    virtual QUrl autosavedContentsFileURL() const { return m_autosavedContentsFileURL; }
    virtual void setAutosavedContentsFileURL(const QUrl &url) { m_autosavedContentsFileURL = url; }
    static double autosaveDelay() { return 60.0; }

    // The close question: calls shouldClose(true) when the document may close. An edited
    // document with a file is saved in place first; one without a file asks the user.
    virtual void
    canCloseDocumentWithDelegateShouldCloseSelectorContextInfo(std::function<void(bool)> shouldClose);
    // Closes once: removes the document from the controller and emits closed().
    virtual void close();
    // True from the moment close() starts.
    bool isClosed() const { return m_closed; }

    // Document activities: while one runs (a sheet is up) autosaves and synchronous file access
    // are held and run when the last activity ends.
    void
    performActivityWithSynchronousWaitingUsingBlock(std::function<void(std::function<void()> done)> block);
    bool isActivityRunning() const { return m_activities > 0; }
    void performSynchronousFileAccessUsingBlock(std::function<void()> block);

    DocumentPanels *panels() const;
    // Tells the user why a save failed; the default shows an alert through the panels.
    virtual void presentError(const QString &error);

signals:
    void editedChanged(bool edited);
    void fileURLChanged(const QUrl &url);
    // The name displayName() answers changed (the document got a file, moved, or was numbered).
    void displayNameChanged();
    void closed();

protected:
    void setHasUnautosavedChanges(bool changes) { m_unautosavedChanges = changes; }

private:
    void undoIndexChanged(int index);
    // Whether a step of the undo stack (null: one no longer there) changes the document.
    static bool stepChangesDocument(const QUndoCommand *step);
    void endActivity();
    // Save As and Save To: ask for a location, then save there with the given operation.
    bool saveToAskedLocation(SaveOperation operation);

    QUrl m_fileURL;
    QString m_fileType;
    QUrl m_autosavedContentsFileURL;
    QUndoStack *m_undoManager;
    QTimer *m_autosaveTimer = nullptr;
    int m_changeCount = 0;
    int m_lastUndoIndex = 0; // the undo stack's index when it last moved
    int m_untitledNumber = 0;
    QString m_draftName;
    bool m_unautosavedChanges = false;
    bool m_draft = false;
    bool m_closed = false;
    int m_activities = 0;
    std::vector<std::function<void()>> m_heldWork;
};
