#include "NoteSubjectSaving.h"

#include "ClassList.h"
#include "KVQNote.h"
#include "KVQNoteWindowInterface.h"
#include "NoteKindFlags.h"
#include "NoteStorage.h"
#include "SaveToClassWindow.h"
#include "SaveToClassWindowController.h"
#include "ShellAlerts.h"
#include "ShellLog.h"

#include <QDialog>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <utility>

NoteSubjectSaving::NoteSubjectSaving(KVQNote *note, ClassList *list)
    : QObject(note), m_note(note), m_classList(list)
{
}

NoteSubjectSaving *NoteSubjectSaving::forNote(KVQNote *note, ClassList *list)
{
    if (!note)
        return nullptr;
    auto *existing = note->findChild<NoteSubjectSaving *>(QString(), Qt::FindDirectChildrenOnly);
    if (existing) {
        if (list)
            existing->m_classList = list;
        return existing;
    }
    return new NoteSubjectSaving(note, list);
}

ClassList &NoteSubjectSaving::classList() const
{
    return m_classList ? *m_classList : ClassList::theClassList();
}

bool NoteSubjectSaving::wantsSubjectSheet() const
{
    if (m_skipSheet || !m_note || m_note->kind().assignedClass().isEmpty())
        return false;
    return classList().indexOfClassPath(m_note->kind().assignedClass()) >= 0;
}

void NoteSubjectSaving::saveDocument()
{
    if (!m_note)
        return;
    qCInfo(lcShell) << "SaveDocument assignedClass" << m_note->kind().assignedClass();
    if (!m_note->kind().assignedClass().isEmpty()) {
        const int index = classList().indexOfClassPath(m_note->kind().assignedClass());
        qCInfo(lcShell) << "IndexOfClass =" << index;
        if (index >= 0) {
            makeSheet(index, QString());
            delayedPanel();
            return;
        }
        // The subject is gone: the system's save.
        superSaveDocument();
        return;
    }
    // A note in its subject's draft file ("Untitled") has never been given a name: ask for one.
    if (!m_note->fileURL().isLocalFile() || m_note->kind().isSubjectDraft())
        m_note->saveDocumentAs();
    else
        superSaveDocument();
}

void NoteSubjectSaving::superSaveDocument()
{
    if (!m_note)
        return;
    m_skipSheet = true;
    m_note->MyDocument::saveDocument();
    m_skipSheet = false;
}

bool NoteSubjectSaving::savePanelClassChanged(int item, const QString &typedName)
{
    qCInfo(lcShell) << "Class" << item << "is selected";
    if (item < 1)
        return false;
    qCInfo(lcShell) << "Name received=" << typedName;
    showSaveToClassPanelName(item - 1, typedName);
    return true;
}

void NoteSubjectSaving::makeSheet(int classIndex, const QString &name)
{
    delete m_saveToClass; // takes its sheet window along
    m_saveToClass = new SaveToClassWindowController(this, &classList(), classIndex, name, this);
    connect(m_saveToClass, &SaveToClassWindowController::savedUnderOtherName, this, [](const QString &path) {
        ShellAlerts::show(tr("Another note took the name while this one was being saved. It was saved "
                             "as \"%1\".")
                              .arg(QFileInfo(path).fileName()),
                          tr("OK"));
    });
    m_sheet = nullptr;
}

void NoteSubjectSaving::showSaveToClassPanelName(int classIndex, const QString &name, int delayMs)
{
    makeSheet(classIndex, name);
    QTimer::singleShot(delayMs, this, &NoteSubjectSaving::delayedPanel);
}

void NoteSubjectSaving::delayedPanel()
{
    if (!m_saveToClass || m_sheet)
        return;
    QWidget *window = m_window;
    if (!window && m_note)
        window = dynamic_cast<QWidget *>(m_note->noteWindow());
    m_sheet = new SaveToClassWindow(m_saveToClass, window);
    m_sheet->begin();
}

void NoteSubjectSaving::moveToSubject()
{
    if (!m_note)
        return;
    qCInfo(lcShell) << "MoveToSubject";
    QString name = QFileInfo(m_note->storage().TARSaveFileURL().toLocalFile()).fileName();
    if (!m_note->storage().TARSaveFileURL().isLocalFile() || name.isEmpty())
        name = tr("Untitled") + QLatin1Char('.') + m_note->fileExtension();
    makeSheet(0, name);
    m_saveToClass->setMoving(true);
    QTimer::singleShot(PanelDelayMs, this, &NoteSubjectSaving::delayedPanel);
}

QString NoteSubjectSaving::fileExtension() const
{
    return m_note ? m_note->fileExtension() : QString();
}

bool NoteSubjectSaving::saveToPath(const QString &path, QString *errorText)
{
    if (!m_note)
        return false;
    // A save held under another sheet would write to the name only once that sheet ends, long
    // after this one has given the name up again for someone else to take: refused instead.
    if (m_note->storage().savesHeld()) {
        if (errorText)
            *errorText = tr("Close the note's other sheet first, then save the note again.");
        return false;
    }
    QString type = m_note->fileType();
    if (!m_note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(path), type, Document::SaveAs,
                                                      errorText))
        return false;
    m_note->setDraft(false);
    return true;
}

bool NoteSubjectSaving::moveToPath(const QString &path, QString *errorText)
{
    if (!m_note)
        return false;
    // The sheet holds the name with an empty file of its own. An untitled note is saved into it;
    // a saved note's file takes its place in one rename, so the name is never free in between
    // for another save to take.
    if (!m_note->fileURL().isLocalFile())
        return saveToPath(path, errorText);
    return m_note->moveOntoClaimedURL(QUrl::fromLocalFile(path), errorText);
}

void NoteSubjectSaving::classChanged(int item)
{
    // Only "-None-" acts at once: the sheet ends and the system's save follows once it has gone.
    if (item != 0 || !m_saveToClass)
        return;
    m_closeAfterSave = false;
    qCInfo(lcShell) << "Trying to end sheet for" << static_cast<void *>(m_saveToClass);
    if (m_sheet && m_sheet->window()) {
        m_sheet->window()->setProperty("ended", true);
        m_sheet->closePanel();
    }
    qCInfo(lcShell) << "done to end sheet";
    QTimer::singleShot(PanelDelayMs, this, &NoteSubjectSaving::superSaveDocument);
}

void NoteSubjectSaving::saveComplete()
{
    qCInfo(lcShell) << "SaveComplete";
    // After the sheet has finished its own work.
    if (std::exchange(m_closeAfterSave, false) && m_note)
        QMetaObject::invokeMethod(
            m_note,
            [note = m_note] {
                if (note)
                    note->close();
            },
            Qt::QueuedConnection);
}

void NoteSubjectSaving::saveCancelled()
{
    m_closeAfterSave = false;
}
