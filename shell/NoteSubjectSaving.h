#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include "KVQNote.h"
#include "SubjectSaveOwner.h"

class ClassList;
class SaveToClassWindow;
class SaveToClassWindowController;
class QWidget;

// Saving a note into a subject: the Save command of a note made for a subject offers the subject
// sheet instead of the save panel; the save panel's "Or save in a Subject:" pop-up turns to the
// sheet; the sheet's "-None-" turns back to the system's save; Move to Subject. Implements what
// the sheet needs of the note. A child of its note, made on first use; main thread.
class NoteSubjectSaving : public QObject, public SubjectSaveOwner
{
    Q_OBJECT
public:
    // The delay between one panel or sheet leaving the window and the next one coming up.
    static constexpr int PanelDelayMs = 600;

    // The note's own instance, made on first call. list: the subjects (the shared list when null).
    static NoteSubjectSaving *forNote(KVQNote *note, ClassList *list = nullptr);

    KVQNote *note() const { return m_note; }
    // The sheet now or last shown (nullptr before the first).
    SaveToClassWindowController *saveToClass() const { return m_saveToClass; }
    SaveToClassWindow *sheetWindow() const { return m_sheet; }
    // Sheets go on this window (the note's window when unset).
    void setNoteWindow(QWidget *window) { m_window = window; }

    // The Save command.
    void saveDocument();
    // The system's save, with its panel when the note has no file yet; never the subject sheet.
    void superSaveDocument();
    // True when a save panel for this note should give way to the subject sheet now: the note
    // was made for a subject that still exists.
    bool wantsSubjectSheet() const;
    // The save panel's pop-up: item 0 "-None Selected-", item i subject i - 1. True when the panel
    // is to be cancelled because the sheet takes over (shown PanelDelayMs later with typedName).
    bool savePanelClassChanged(int item, const QString &typedName);
    void showSaveToClassPanelName(int classIndex, const QString &name, int delayMs = PanelDelayMs);
    // The sheet about to be shown answers the close question's Save: once it has saved, the note
    // closes (with its window); a cancelled sheet leaves it open.
    void setCloseAfterSave(bool close) { m_closeAfterSave = close; }
    void delayedPanel();
    void moveToSubject();

    // SubjectSaveOwner
    QString fileExtension() const override;
    bool saveToPath(const QString &path, QString *errorText) override;
    bool moveToPath(const QString &path, QString *errorText) override;
    void classChanged(int item) override;
    void saveComplete() override;
    void saveCancelled() override;

private:
    NoteSubjectSaving(KVQNote *note, ClassList *list);
    ClassList &classList() const;
    void makeSheet(int classIndex, const QString &name);

    QPointer<KVQNote> m_note;
    QPointer<ClassList> m_classList;
    QPointer<QWidget> m_window;
    SaveToClassWindowController *m_saveToClass = nullptr; // child
    SaveToClassWindow *m_sheet = nullptr;                 // child of m_saveToClass
    bool m_skipSheet = false;
    bool m_closeAfterSave = false;
};
