#include "KVQDocumentController.h"

#include "ClassList.h"
#include "DocumentRouting.h"
#include "DocumentSelector.h"
#include "DocumentSelectorWindow.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "LaunchTrace.h"
#include "NewNoteRequest.h"
#include "NoteShellServices.h"
#include "NoteStorage.h"
#include "Note_icloud_helper.h"
#include "ShellAlerts.h"
#include "ShellDocumentPanels.h"
#include "ShellLog.h"
#include "VideoURLWindowController.h"
#include "WebEngineStartup.h"
#include "WindowPlacement.h"

#include <QPointer>
#include <QWidget>

KVQDocumentController::KVQDocumentController(QObject *parent) : DocumentController(parent)
{
    // The first type is the default one: untitled notes and every name nothing else takes.
    const auto note = [this]() -> Document * { return makeNote(); };
    registerDocumentType(DocumentRouting::TonequillType, {QStringLiteral("tonequill")}, note);
    registerDocumentType(QStringLiteral("com.quorvane.tonequill3"), {}, note);
    registerDocumentType(DocumentRouting::ReelquistType, {QStringLiteral("reelquist")}, note);
    registerDocumentType(DocumentRouting::FolianneType, {QStringLiteral("folianne")}, note);
    registerDocumentType(DocumentRouting::LinkeryType, {QStringLiteral("linkery")}, note);
    registerDocumentType(DocumentRouting::WharlowType, {QStringLiteral("wharlow")}, note);
    registerDocumentType(DocumentRouting::OmnifoldType, {QStringLiteral("omfld")}, note);

    connect(this, &DocumentController::documentRemoved, this, [this](Document *document) {
        const QPointer<QWidget> window = m_windows.take(document);
        if (!window)
            return;
        // The window's page still points into the note: the note goes only after its window.
        document->setParent(nullptr);
        connect(window.data(), &QObject::destroyed, document, &QObject::deleteLater);
        window->close();
    });
}

KVQDocumentController::~KVQDocumentController()
{
    for (const QPointer<QWidget> &window : std::as_const(m_windows))
        delete window.data();
}

KVQNote *KVQDocumentController::makeNote()
{
    const NewNoteRequest &asked = NewNoteRequest::shared();
    KVQNoteRequest request;
    request.textOnly = asked.textOnly;
    request.offlineBook = asked.offlineBook;
    request.videoRecording = asked.videoRecording;
    request.screenRecording = asked.screenRecording;
    request.web = asked.web;
    request.universal = asked.universal;
    request.importing = asked.importing;
    request.assignedClass = asked.subject;
    auto *note = new KVQNote(request);
    note->setAppServices(new NoteShellServices(note));
    // Every note gets its presenter: the shared folder may be set up while the note is open.
    note->storage().setCloudServices(new Note_icloud_helper(note));
    if (m_menuHost)
        note->setMenuHost(m_menuHost);
    // A note made for a subject autosaves into it only while the subject list still has that
    // subject, and the list's open timeline then shows the new file.
    note->setSubjectFolderHook({[](const QString &classPath) {
                                    const ClassList *list = ClassList::existingClassList();
                                    return !list || list->indexOfClassPath(classPath) >= 0 ? classPath
                                                                                           : QString();
                                },
                                [](const QString &) {
                                    if (ClassList *list = ClassList::existingClassList())
                                        list->reloadCurrentTimeline();
                                }});
    return note;
}

DocumentSelectorWindow *KVQDocumentController::documentSelector()
{
    if (!m_documentSelector) {
        m_documentSelector = new DocumentSelectorWindow(this, this);
        // "Import Video URL": the typed link opens as a video note of no subject.
        m_documentSelector->setVideoURLWindowBuilder([this](QWidget *window) {
            new VideoURLWindowController(window, [this](const QString &link) {
                {
                    NewNoteRequestScope scope;
                    scope.request().importing = true;
                    openFile(link);
                }
                if (ClassList *list = ClassList::existingClassList())
                    list->reloadCurrentTimeline();
            });
        });
    }
    return m_documentSelector;
}

void KVQDocumentController::newDocument(QObject *)
{
    DocumentSelectorWindow *picker = documentSelector();
    // A subject pane that asks for a note sets its subject again after this returns; what is
    // cleared here is a subject left from an earlier request.
    NewNoteRequest::shared().subject.clear();
    picker->show();
}

void KVQDocumentController::tonequill()
{
    documentSelector()->selector()->tonequill();
}

void KVQDocumentController::reelquist()
{
    documentSelector()->selector()->reelquist();
}

void KVQDocumentController::folianne()
{
    documentSelector()->selector()->folianne();
}

void KVQDocumentController::linkery()
{
    documentSelector()->selector()->linkery();
}

Document *KVQDocumentController::makeUntitledDocumentOfTypeError(const QString &typeName, QString *errorText)
{
    // A web or universal note's pane starts the web engine as it is made.
    const NewNoteRequest &asked = NewNoteRequest::shared();
    if (asked.web || asked.universal) {
        QString reason;
        if (!WebEngineStartup::mayStart(&reason)) {
            qCWarning(lcShell) << "web note not made: the web engine may not start";
            if (errorText)
                *errorText = reason;
            return nullptr;
        }
    }
    return DocumentController::makeUntitledDocumentOfTypeError(typeName, errorText);
}

bool KVQDocumentController::newDocument()
{
    QString error;
    Document *document = makeUntitledDocumentOfTypeError(defaultType(), &error);
    if (!document) {
        qCWarning(lcShell) << "new note not made" << error;
        if (!error.isEmpty())
            ShellAlerts::show(error);
        return false;
    }
    addAndShowDocument(document);
    return true;
}

bool KVQDocumentController::openFile(const QString &pathOrLink)
{
    return m_fileOpener ? m_fileOpener(pathOrLink) : false;
}

bool KVQDocumentController::opensAsNote(const QString &) const
{
    // Every file the routing is given becomes a note: a note file, or one built around it.
    return true;
}

void KVQDocumentController::addAndShowDocument(Document *document)
{
    if (!document)
        return;
    addDocument(document);
    auto *note = qobject_cast<KVQNote *>(document);
    if (!note || m_windows.value(document))
        return;
    QWidget *window = nullptr;
    if (m_windowMaker) {
        window = m_windowMaker(note);
    } else {
        window = new KVQNoteWindow(note, nullptr);
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (!window)
        return;
    if (auto *noteWindow = qobject_cast<KVQNoteWindow *>(window)) {
        const QPointer<KVQNote> exported(note);
        noteWindow->setPdfSavePanel([exported](QWidget *parent) {
            return ShellDocumentPanels::askPdfExportLocation(parent,
                                                             exported ? exported->displayName() : QString());
        });
    }
    m_windows.insert(document, window);
    emit noteWindowMade(note, window);
    window->show();
    WindowPlacement::placeOnScreen(window);
    window->raise();
    window->activateWindow();
    LaunchTrace::mark("note window shown");
}

QWidget *KVQDocumentController::windowForDocument(Document *document) const
{
    return m_windows.value(document).data();
}

void KVQDocumentController::bringToFront(Document *document)
{
    QWidget *window = windowForDocument(document);
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}
