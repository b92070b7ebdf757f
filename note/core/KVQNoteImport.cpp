// Importing files into a note: the routing of each kind of file, the copies in the working
// folder, the ePub conversion and the save into a subject.
#include "KVQNote.h"

#include "KVQNoteWindowInterface.h"
#include "NoteAppServices.h"
#include "NoteBookConverter.h"
#include "NoteBookPane.h"
#include "NoteImportNames.h"
#include "NoteKind.h"
#include "NoteKindFlags.h"
#include "NoteLog.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NoteSubjectAutosave.h"
#include "NoteUndoLists.h"
#include "NoteVideoPane.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace {

NoteBookPane *bookRole(NotePane *pane)
{
    return paneRole<NoteBookPane>(pane);
}

NoteVideoPane *videoRole(NotePane *pane)
{
    return paneRole<NoteVideoPane>(pane);
}

// The local path of a path or file URL; a web address as it is.
QString localPath(const QString &pathOrURL)
{
    const QUrl url(pathOrURL);
    return url.isLocalFile() ? url.toLocalFile() : pathOrURL;
}

bool isLocal(const QString &pathOrURL)
{
    const QUrl url(pathOrURL);
    return url.scheme().isEmpty() || url.isLocalFile() || QFileInfo(pathOrURL).isAbsolute();
}

// The size an imported book's window takes (points).
constexpr double kBookWindowWidth = 905;
constexpr double kBookWindowHeight = 700;

} // namespace

bool KVQNote::importAudio(const QString &pathOrURL, QString *errorText)
{
    qCInfo(lcNote) << "importAudio, initializing svv, spv:" << pathOrURL;
    // Marks the note edited with a step undo cannot reach back across, and takes audio files.
    MyDocument::importAudio(pathOrURL, errorText);
    const NoteImportNames::Route route = NoteImportNames::routeFor(pathOrURL);
    bool imported = false;
    switch (route) {
    case NoteImportNames::Route::EpubBook:
        imported = importEpubBook(localPath(pathOrURL), errorText);
        break;
    case NoteImportNames::Route::PdfBook:
        imported = importPdfBook(localPath(pathOrURL), errorText);
        break;
    case NoteImportNames::Route::Audio:
        m_kind->setAudioMode(true);
        imported = true;
        break;
    case NoteImportNames::Route::Video:
        imported = importVideo(pathOrURL, errorText);
        break;
    case NoteImportNames::Route::None:
        // A text file or a document of another program would only make a video note whose movie
        // never loads: the file is named instead, and no note is made.
        qCWarning(lcNote) << "import refused: no note kind for" << pathOrURL;
        if (errorText)
            *errorText = tr("\"%1\" cannot be made into a note: it is not an audio file, a movie, a "
                            "book or a web address.")
                             .arg(QFileInfo(localPath(pathOrURL)).fileName());
        break;
    }
    if (imported)
        importIntoSubject(pathOrURL);
    return imported;
}

void KVQNote::setUpImportedBook()
{
    m_kind->setHideAudioControls(true);
    m_kind->setBookMode();
    if (m_window) {
        // Keeps its origin and takes the book's size.
        const QRectF frame = m_window->windowFrame();
        if (!frame.isEmpty())
            m_window->setWindowFrame(QRectF(frame.topLeft(), QSizeF(kBookWindowWidth, kBookWindowHeight)));
    }
    m_kind->setKind(NoteKind::Folianne);
    if (NotePane *bookPane = setUpBookPane())
        bookPane->setNoteMode(m_currentMode);
    syncSeekingPanes();
    if (m_window) {
        // A window showing pane and page stacked puts its divider at 0.5 points from the top; its
        // rule answers that with the pane's least height.
        m_window->setStackedDividerPosition(0.5);
        m_window->paneChanged();
        m_window->resizetmpv();
    }
}

QString KVQNote::copyIntoWorkingFolder(const QString &path, int keep, QString *errorText)
{
    const QFileInfo source(path);
    const QString folder = autoSavePath();
    const auto fail = [&](const QString &why) {
        qCWarning(lcNote) << "import copy failed" << path << folder << why;
        if (errorText)
            *errorText = tr("\"%1\" could not be copied into the note: %2").arg(source.fileName(), why);
        return QString();
    };
    if (!source.isFile())
        return fail(source.exists() ? tr("it is not a file.") : tr("the file does not exist."));
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return fail(tr("the note's working folder could not be made."));
    // A fresh name each time; a name that is taken is never written over.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString copy =
            folder + QLatin1Char('/') + NoteImportNames::freshCopyName(source.fileName(), keep);
        qCInfo(lcNote) << "Attempting copy from" << path << "to" << copy;
        QFile file(path);
        if (file.copy(copy))
            return copy;
        const QFileInfo taken(copy);
        if (taken.exists() || taken.isSymLink())
            continue;
        return fail(file.errorString());
    }
    return fail(tr("no free name was found."));
}

bool KVQNote::importPdfBook(const QString &path, QString *errorText)
{
    const QString copy = copyIntoWorkingFolder(path, NoteImportNames::kBookNameKeep, errorText);
    if (copy.isEmpty())
        return false;
    setUpImportedBook();
    if (NoteBookPane *b = bookRole(m_panes.spv)) {
        b->openFile(copy);
        m_panes.spv->setNoteMode(m_currentMode);
    }
    return true;
}

bool KVQNote::importEpubBook(const QString &path, QString *errorText)
{
    const QString name = QFileInfo(path).fileName();
    NoteBookConverter *converter = NoteBookConverter::shared();
    if (!converter) {
        qCWarning(lcNote) << "no book converter for" << path;
        if (errorText)
            *errorText = tr("The book \"%1\" cannot be converted here.").arg(name);
        return false;
    }
    const QString folder = autoSavePath();
    const QString temporary = folder + QStringLiteral("/epub_tmp");
    if (folder.isEmpty() || !QDir().mkpath(temporary)) {
        qCWarning(lcNote) << "no folder to unpack the book into" << temporary;
        if (errorText)
            *errorText = tr("The book \"%1\" could not be unpacked into the note.").arg(name);
        return false;
    }
    QString destination;
    do
        destination = folder + QLatin1Char('/') +
                      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".pdf");
    while (QFileInfo(destination).exists() || QFileInfo(destination).isSymLink());

    NoteBookConverter::Handlers handlers;
    handlers.complete = [this](const QString &pdf) { conversionComplete(pdf); };
    handlers.failed = [this](const QString &reason) { conversionFailed(reason); };
    QString reason;
    QObject *conversion = converter->convertBook(path, temporary, destination, this, handlers, &reason);
    if (!conversion) {
        qCWarning(lcNote) << "book conversion refused" << path << reason;
        QDir(temporary).removeRecursively();
        if (errorText)
            *errorText = reason.isEmpty()
                             ? tr("The book \"%1\" could not be converted.").arg(name)
                             : tr("The book \"%1\" could not be converted: %2").arg(name, reason);
        return false;
    }
    m_bookConversion = conversion;
    m_epub_tmp_folder = temporary;
    m_epubBookName = name;
    // The book pane waits, empty, for the converted book.
    setUpImportedBook();
    return true;
}

void KVQNote::endBookConversion()
{
    if (QObject *conversion = m_bookConversion.data()) {
        m_bookConversion.clear();
        // It is still on the stack that told us.
        conversion->deleteLater();
    }
    if (m_epub_tmp_folder.isEmpty())
        return;
    const QFileInfo folder(m_epub_tmp_folder);
    // Only the folder this note made inside its working folder; a link there is not followed.
    if (folder.isDir() && !folder.isSymLink()) {
        const bool deleted = QDir(m_epub_tmp_folder).removeRecursively();
        qCInfo(lcNote) << "Deleted epub_tmp" << deleted << m_epub_tmp_folder;
    }
    m_epub_tmp_folder.clear();
}

void KVQNote::conversionComplete(const QString &pdfPath)
{
    qCInfo(lcNote) << "book converted" << pdfPath;
    if (NoteBookPane *b = bookRole(m_panes.spv)) {
        b->openFile(pdfPath);
        m_panes.spv->setNoteMode(m_currentMode);
    }
    endBookConversion();
    // The book is new content: the next save writes it.
    undoLists()->addBlankUndo();
}

void KVQNote::conversionFailed(const QString &reason)
{
    qCWarning(lcNote) << "book conversion failed" << reason;
    endBookConversion();
    if (!reason.isEmpty())
        showImportAlert(tr("The book \"%1\" could not be converted.").arg(m_epubBookName) +
                        QStringLiteral("\n\n") + reason);
}

void KVQNote::showImportAlert(const QString &message)
{
    // Shown once the note is on screen: the import runs while the note is being opened.
    QTimer::singleShot(0, this, [this, message] {
        if (NoteAppServices *app = appServices())
            app->showAlert(message, tr("OK"));
    });
}

bool KVQNote::importVideo(const QString &pathOrURL, QString *errorText)
{
    const bool link = NoteImportNames::isWebAddress(pathOrURL);
    if (!link && !isLocal(pathOrURL)) {
        qCWarning(lcNote) << "video import refused: not a file or web address" << pathOrURL;
        if (errorText)
            *errorText = tr("\"%1\" is neither a file nor a web address.").arg(pathOrURL.left(300));
        return false;
    }
    QString copy;
    if (!link) {
        // The movie travels inside the note: a copy named by a fresh UUID and a short name.
        copy = copyIntoWorkingFolder(localPath(pathOrURL), NoteImportNames::kVideoNameKeep, errorText);
        if (copy.isEmpty())
            return false;
    }
    m_kind->setAudioMode(false);
    QDir().mkpath(autoSavePath());
    m_kind->setKind(NoteKind::Reelquist);
    if (NoteVideoPane *v = videoRole(setUpVideoPane()))
        v->openVideo(link ? QUrl(pathOrURL).toString() : QUrl::fromLocalFile(copy).toString());
    syncSeekingPanes();
    if (m_window)
        m_window->paneChanged();
    return true;
}

void KVQNote::importIntoSubject(const QString &importedPathOrURL)
{
    if (!m_importing)
        return;
    if (m_kind->assignedClass().isEmpty()) {
        m_importing = false;
        return;
    }
    // Named after the imported file without its extension (a web address by its last part).
    const QString stem = QFileInfo(localPath(importedPathOrURL)).completeBaseName();
    QString error;
    if (m_subjectAutosave->saveImportIntoAssignedClass(stem, &error)) {
        m_kind->setAssignedClass({});
        return;
    }
    // Not saved: the note stays open, untitled, and still belongs to its subject.
    m_importing = false;
    if (!error.isEmpty())
        showImportAlert(tr("The new note could not be saved in its subject.") + QStringLiteral("\n\n") +
                        error);
}
