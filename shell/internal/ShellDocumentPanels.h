#pragma once
#include "Document.h"

#include <QObject>
#include <QPointer>

class ClassList;

// The panels documents ask through: the close question, the save panel (for a note, with the
// "Or save in a Subject:" pop-up, or the subject sheet for a note made for a subject) and alerts.
// Owned by the application delegate and handed to the document controller; main thread.
class ShellDocumentPanels : public DocumentPanels
{
public:
    // list: the subjects (the shared list when null); not owned.
    explicit ShellDocumentPanels(ClassList *list = nullptr) : m_classList(list) {}

    CloseAnswer askSaveChanges(Document &document) override;
    QUrl askSaveLocation(Document &document, const QString &proposedName, const QString &typeName) override;
    void showAlert(const QString &message, const QString &button) override;

    // Where File > Export as PDF… of the note writes: a panel in Documents proposing the note's
    // name, subjects shown by their names. Empty when cancelled.
    static QString askPdfExportLocation(QWidget *parent, const QString &noteName);

private:
    ClassList *m_classList;
    // The document whose close question was just answered Save; its save follows at once.
    QPointer<Document> m_savingToClose;
    QObject m_timers; // context of the timer that clears the mark
};
