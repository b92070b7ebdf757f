/*
 * Keeps one document's file, edited state and undo history in step, and decides when its contents
 * reach the disk. Save commands, autosaves and the close question come together in
 * saveToURLOfTypeForSaveOperationError, which writes first and changes the document's state only
 * after the write succeeded. The writing goes through overridable hooks that end in
 * dataOfTypeError, which a subclass must supply unless it overrides an earlier hook. Changes
 * arrive through the undo stack or updateChangeCount and start the autosave timer. While an
 * activity runs, autosaves and file access wait in a queue that is emptied when the last activity
 * ends.
 */
#include "Document.h"

#include "DocumentController.h"
#include "FileClaim.h"
#include "PlatformLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <QUndoStack>

#include <cerrno>
#include <cstdio>

Document::Document(QObject *parent) : QObject(parent), m_undoManager(new QUndoStack(this))
{
    connect(m_undoManager, &QUndoStack::indexChanged, this, &Document::undoIndexChanged);
}

Document::~Document() = default;

void Document::setFileURL(const QUrl &url)
{
    if (m_fileURL == url)
        return;
    m_fileURL = url;
    emit fileURLChanged(url);
    emit displayNameChanged();
}

void Document::setUntitledNumber(int number)
{
    if (m_untitledNumber == number)
        return;
    m_untitledNumber = number;
    if (m_fileURL.isEmpty())
        emit displayNameChanged();
}

void Document::setDraftName(const QString &name)
{
    if (m_draftName == name)
        return;
    m_draftName = name;
    if (m_fileURL.isEmpty())
        emit displayNameChanged();
}

QString Document::displayName() const
{
    // A file's name wins over the draft name, which in turn wins over the number. Numbers 0 and 1
    // both give plain "Untitled"; 2 gives "Untitled 2".
    if (m_fileURL.isEmpty() && !m_draftName.isEmpty())
        return m_draftName;
    if (m_fileURL.isEmpty())
        return m_untitledNumber > 1 ? tr("Untitled %1").arg(m_untitledNumber) : tr("Untitled");
    // Only the last extension is dropped, so "a.b.txt" shows as "a.b".
    return QFileInfo(m_fileURL.toLocalFile()).completeBaseName();
}

bool Document::stepChangesDocument(const QUndoCommand *step)
{
    // The cast gives null both for a null step and for a command of another class, so either
    // counts as a change. Only a DocumentUndoCommand can say otherwise.
    const auto *own = dynamic_cast<const DocumentUndoCommand *>(step);
    return !own || own->changesDocument();
}

bool Document::isDocumentEdited() const
{
    // A nonzero count settles the answer without the undo stack. The count may be negative:
    // undoing a change counted before the last save gives -1, which is edited too, and redoing it
    // returns to 0.
    if (m_changeCount != 0)
        return true;
    if (m_undoManager->isClean())
        return false;
    const int clean = m_undoManager->cleanIndex();
    if (clean < 0)
        return true; // the saved state was undone and written over
    // The steps between the two indexes are those that separate the document from its saved state,
    // whichever way it moved. With clean 2 and index 5, commands 4, 3 and 2 are looked at; with
    // clean 5 and index 3, commands 4 and 3.
    const int index = m_undoManager->index();
    // Nearest steps first: nearly always the first one answers.
    for (int i = std::max(clean, index) - 1; i >= std::min(clean, index); --i)
        if (stepChangesDocument(m_undoManager->command(i)))
            return true;
    return false;
}

void Document::updateChangeCount(ChangeType change)
{
    const bool was = isDocumentEdited();
    switch (change) {
    case ChangeDone:
    case ChangeRedone:
        ++m_changeCount;
        m_unautosavedChanges = true;
        break;
    case ChangeUndone:
        --m_changeCount;
        m_unautosavedChanges = true;
        break;
    case ChangeCleared:
        m_changeCount = 0;
        m_undoManager->setClean();
        break;
    }
    // Clearing needs no autosave. It also leaves the unautosaved flag alone, so a save resets that
    // flag itself.
    if (change != ChangeCleared)
        scheduleAutosaving();
    // Signalled only when the state flips, unlike undoIndexChanged, which signals on every move of
    // the stack.
    if (was != isDocumentEdited())
        emit editedChanged(!was);
}

void Document::undoIndexChanged(int index)
{
    // The same index again: the top step took in another (typing goes on), or the stack was
    // emptied; both count as a change.
    bool changes = index == m_lastUndoIndex;
    // The range is the steps crossed since the last move: from 3 to 5, or back from 5 to 3, it is
    // commands 3 and 4. After the stack was emptied the commands are gone, and the null ones count
    // as changes.
    for (int i = std::min(index, m_lastUndoIndex); i < std::max(index, m_lastUndoIndex) && !changes; ++i)
        changes = stepChangesDocument(m_undoManager->command(i));
    m_lastUndoIndex = index;
    if (changes) {
        m_unautosavedChanges = true;
        scheduleAutosaving();
    }
    emit editedChanged(isDocumentEdited());
}

bool Document::readFromURLOfTypeError(const QUrl &url, const QString &typeName, QString *errorText)
{
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = file.errorString();
        qCWarning(lcPlatform) << "document read failed" << file.fileName() << file.errorString();
        return false;
    }
    return readFromDataOfTypeError(file.readAll(), typeName, errorText);
}

bool Document::readFromDataOfTypeError(const QByteArray &, const QString &typeName, QString *errorText)
{
    if (errorText)
        *errorText = tr("Documents of type %1 cannot be read.").arg(typeName);
    return false;
}

bool Document::saveToURLOfTypeForSaveOperationError(const QUrl &url, const QString &typeName,
                                                    int saveOperation, QString *errorText)
{
    // An empty type name means the document keeps the type it has.
    const QString type = typeName.isEmpty() ? m_fileType : typeName;
    if (!writeSafelyToURLOfTypeForSaveOperationError(url, type, saveOperation, errorText))
        return false;
    switch (saveOperation) {
    case Save:
    case SaveAs:
    case AutosaveInPlace:
    case AutosaveAs:
        setFileURL(url);
        m_fileType = type;
        m_unautosavedChanges = false;
        // After AutosaveAs the document belongs to the new file but still counts as edited. An
        // autosave timer already running is not stopped here; when it fires, the default autosave
        // finds nothing to write.
        if (saveOperation != AutosaveAs)
            updateChangeCount(ChangeCleared);
        if (saveOperation == SaveAs)
            if (auto *controller = DocumentController::sharedDocumentController())
                controller->noteNewRecentDocumentURL(url);
        break;
    // The copy elsewhere is only remembered: the document keeps its own file and stays edited.
    case AutosaveElsewhere:
        m_unautosavedChanges = false;
        setAutosavedContentsFileURL(url);
        break;
    // SaveTo ends up here: it writes a copy and leaves the document's file, type and edited state
    // as they were.
    default:
        break;
    }
    return true;
}

bool Document::writeSafelyToURLOfTypeForSaveOperationError(const QUrl &url, const QString &typeName, int,
                                                           QString *errorText)
{
    return writeToURLOfTypeError(url, typeName, errorText);
}

bool Document::writeToURLOfTypeError(const QUrl &url, const QString &typeName, QString *errorText)
{
    const QByteArray data = dataOfTypeError(typeName, errorText);
    // Null means failure, while empty but not null is valid and writes an empty file. A subclass
    // with nothing to write must therefore return QByteArray("") rather than QByteArray().
    if (data.isNull())
        return false;
    QSaveFile file(url.toLocalFile());
    // QSaveFile writes to a temporary file, and commit puts it in place of the target, so a
    // failure at any of the three steps leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (errorText)
            *errorText = file.errorString();
        qCWarning(lcPlatform) << "document write failed" << file.fileName() << file.errorString();
        return false;
    }
    return true;
}

QByteArray Document::dataOfTypeError(const QString &typeName, QString *errorText)
{
    if (errorText)
        *errorText = tr("Documents of type %1 cannot be written as data.").arg(typeName);
    return {};
}

bool Document::saveDocument()
{
    if (m_fileURL.isEmpty())
        return saveDocumentAs();
    QString error;
    if (saveToURLOfTypeForSaveOperationError(m_fileURL, m_fileType, Save, &error))
        return true;
    presentError(error);
    return false;
}

bool Document::saveDocumentAs()
{
    return saveToAskedLocation(SaveAs);
}

bool Document::saveDocumentTo()
{
    return saveToAskedLocation(SaveTo);
}

bool Document::saveToAskedLocation(SaveOperation operation)
{
    DocumentPanels *p = panels();
    if (!p)
        return false;
    const QUrl url = p->askSaveLocation(*this, displayName(), m_fileType);
    // Cancelling the panel is no error, so no alert is shown, but the false result still tells the
    // close question not to go on.
    if (url.isEmpty())
        return false;
    QString error;
    if (saveToURLOfTypeForSaveOperationError(url, m_fileType, operation, &error))
        return true;
    presentError(error);
    return false;
}

bool Document::moveToURL(const QUrl &url, QString *errorText)
{
    const QString to = url.toLocalFile();
    const auto taken = [&] {
        if (errorText)
            *errorText = tr("\"%1\" already exists.").arg(to);
        return false;
    };
    // exists() follows links and answers false for a link whose target is gone, so links are asked
    // about separately. The document's own current path is refused as taken too.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return taken();
    if (m_fileURL.isEmpty()) {
        // Nothing on disk yet: moving an untitled document is saving it there. The name is
        // claimed first, so a file that appeared there since the look above is never written over.
        FileClaim::Identity claimed;
        const FileClaim::Result claim = FileClaim::createEmptyFile(to, errorText, &claimed);
        if (claim == FileClaim::Result::Taken)
            return taken();
        if (claim == FileClaim::Result::Failed)
            return false;
        if (saveToURLOfTypeForSaveOperationError(url, m_fileType, SaveAs, errorText))
            return true;
        // The save failed, so the claim made above is given back, using the identity recorded when
        // it was made.
        FileClaim::releaseEmptyFile(to, claimed);
        return false;
    }
    const QString from = m_fileURL.toLocalFile();
    // Neither step replaces a file that appeared at the name since the look above.
    FileClaim::Result moved = FileClaim::renameNoReplace(from, to);
    if (moved == FileClaim::Result::Failed) {
        // Another file system: copy, then remove the original only once the copy is complete.
        moved = FileClaim::copyFile(from, to);
        // The copy is complete by now, so an original that cannot be removed is only logged and
        // the move still counts as done.
        if (moved == FileClaim::Result::Done && !QFile::remove(from))
            qCWarning(lcPlatform) << "moved document left its original" << from;
    }
    if (moved == FileClaim::Result::Taken)
        return taken();
    if (moved != FileClaim::Result::Done) {
        if (errorText)
            *errorText = tr("The document could not be moved to \"%1\".").arg(to);
        qCWarning(lcPlatform) << "document move failed" << from << to;
        return false;
    }
    // Only the location changes: a document with unsaved edits is still edited after the move.
    setFileURL(url);
    if (auto *controller = DocumentController::sharedDocumentController())
        controller->noteNewRecentDocumentURL(url);
    return true;
}

bool Document::moveOntoClaimedURL(const QUrl &url, QString *errorText)
{
    const QString to = url.toLocalFile();
    if (m_fileURL.isEmpty())
        return saveToURLOfTypeForSaveOperationError(url, m_fileType, SaveAs, errorText);
    const QString from = m_fileURL.toLocalFile();
    // rename() replaces whatever stands at the target, so the caller must really hold the claim.
    // On failure the claim is left there for the caller to deal with.
    bool moved = ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    if (!moved && errno == EXDEV) {
        // Another file system: a complete copy takes the claim's place, then the original goes.
        const QFileInfo target(to);
        // The copy sits in the target's own folder so that the second rename stays within one file
        // system. For "/b/Note.x" it is "/b/.Note.x.moving".
        const QString copy =
            target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".moving");
        // QFile::copy does not overwrite, so a copy left from an interrupted move would make this
        // one fail.
        QFile::remove(copy);
        moved = QFile::copy(from, copy) &&
                ::rename(QFile::encodeName(copy).constData(), QFile::encodeName(to).constData()) == 0;
        if (!moved)
            QFile::remove(copy);
        else if (!QFile::remove(from))
            qCWarning(lcPlatform) << "moved document left its original" << from;
    }
    if (!moved) {
        if (errorText)
            *errorText = tr("The document could not be moved to \"%1\".").arg(to);
        qCWarning(lcPlatform) << "document move failed" << from << to;
        return false;
    }
    setFileURL(url);
    if (auto *controller = DocumentController::sharedDocumentController())
        controller->noteNewRecentDocumentURL(url);
    return true;
}

void Document::scheduleAutosaving()
{
    if (!m_unautosavedChanges) {
        if (m_autosaveTimer)
            m_autosaveTimer->stop();
        return;
    }
    if (!m_autosaveTimer) {
        m_autosaveTimer = new QTimer(this);
        m_autosaveTimer->setSingleShot(true);
        connect(m_autosaveTimer, &QTimer::timeout, this, [this] {
            autosaveWithImplicitCancellabilityCompletionHandler(true, [](const QString &) {});
        });
    }
    // A running timer is not restarted, so steady typing cannot put the autosave off: with changes
    // at 0 and 30 seconds, it fires at 60.
    if (!m_autosaveTimer->isActive())
        m_autosaveTimer->start(int(autosaveDelay() * 1000));
}

void Document::autosaveWithImplicitCancellabilityCompletionHandler(
    bool, std::function<void(const QString &)> handler)
{
    if (m_activities > 0) {
        // The handler is held along with the save, so a close waiting on it gets its answer only
        // when the activity ends.
        m_heldWork.push_back(
            [this, handler] { autosaveWithImplicitCancellabilityCompletionHandler(true, handler); });
        return;
    }
    // Nothing to write, no file yet, or no autosaving in place all report success without saving.
    if (!m_unautosavedChanges || m_fileURL.isEmpty() || !autosavesInPlace()) {
        handler(QString());
        return;
    }
    QString error;
    const bool ok = saveToURLOfTypeForSaveOperationError(m_fileURL, m_fileType, AutosaveInPlace, &error);
    // An empty text means success to the handler, so a failure that gave no reason gets a general
    // one.
    handler(ok ? QString() : (error.isEmpty() ? tr("The document could not be autosaved.") : error));
}

void Document::canCloseDocumentWithDelegateShouldCloseSelectorContextInfo(
    std::function<void(bool)> shouldClose)
{
    if (!isDocumentEdited()) {
        shouldClose(true);
        return;
    }
    if (!m_fileURL.isEmpty() && autosavesInPlace()) {
        autosaveWithImplicitCancellabilityCompletionHandler(false, [this, shouldClose](const QString &error) {
            if (!error.isEmpty())
                presentError(error);
            shouldClose(error.isEmpty());
        });
        return;
    }
    DocumentPanels *p = panels();
    if (!p) {
        // With nobody to ask, the document stays open rather than losing its changes.
        shouldClose(false);
        return;
    }
    switch (p->askSaveChanges(*this)) {
    case DocumentPanels::CloseAnswer::Save:
        // Cancelling the save panel or a failed save makes this false, which keeps the document
        // open.
        shouldClose(saveDocument());
        break;
    case DocumentPanels::CloseAnswer::DontSave:
        shouldClose(true);
        break;
    case DocumentPanels::CloseAnswer::Cancel:
        shouldClose(false);
        break;
    }
}

void Document::close()
{
    if (m_closed)
        return;
    // Set before the controller is called, so a close() reached again from there returns at once.
    m_closed = true;
    if (m_autosaveTimer)
        m_autosaveTimer->stop();
    if (auto *controller = DocumentController::sharedDocumentController())
        controller->removeDocument(this);
    emit closed();
}

void Document::performActivityWithSynchronousWaitingUsingBlock(
    std::function<void(std::function<void()>)> block)
{
    ++m_activities;
    // Copies of the done callback share this flag, so calling it twice ends the activity once. The
    // guarded pointer makes a call after the document's destruction do nothing.
    auto ended = std::make_shared<bool>(false);
    QPointer<Document> self(this);
    block([self, ended] {
        if (*ended || !self)
            return;
        *ended = true;
        self->endActivity();
    });
}

void Document::endActivity()
{
    if (--m_activities > 0)
        return;
    // The queue is moved out before it runs, because held work may start an activity and queue
    // more, which would change the list during the loop.
    auto held = std::move(m_heldWork);
    m_heldWork.clear();
    for (auto &work : held)
        work();
}

void Document::performSynchronousFileAccessUsingBlock(std::function<void()> block)
{
    // A held block runs later, so the caller cannot count on it having run when this returns.
    if (m_activities > 0)
        m_heldWork.push_back(std::move(block));
    else
        block();
}

DocumentPanels *Document::panels() const
{
    auto *controller = DocumentController::sharedDocumentController();
    return controller ? controller->panels() : nullptr;
}

void Document::presentError(const QString &error)
{
    if (auto *p = panels())
        p->showAlert(error.isEmpty() ? tr("The document could not be saved.") : error, tr("OK"));
}
