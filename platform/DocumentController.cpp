/*
 * Keeps the list of open documents and turns a file or a type name into a document on it. Opening
 * a file first looks for an open document with the same path, then picks a type by file extension,
 * has that type's factory make the document, reads the file into it, and adds it to the list last.
 * Types must therefore be registered before anything is opened or made. List entries are
 * QPointers, so a document destroyed elsewhere leaves a null entry, which the loops here skip.
 * Recent files are kept as a list of paths in the user defaults.
 */
#include "DocumentController.h"

#include <memory>

#include "Document.h"
#include "PlatformLog.h"
#include "UserDefaults.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

std::atomic<bool> AppTerminating{false};

namespace {
// The first controller constructed fills this and a later one does not displace it. Destroying
// that first one sets it back to null, even while another controller exists.
DocumentController *s_shared = nullptr;
const QString kRecentKey = QStringLiteral("recentDocuments");

// Reduces a URL to one comparable path, so a symbolic link and its target give the same string.
// canonicalFilePath() is empty for a file that does not exist, hence the fallback to the absolute
// path.
QString canonicalOrAbsolute(const QUrl &url)
{
    const QFileInfo info(url.toLocalFile());
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}
} // namespace

DocumentController::DocumentController(QObject *parent) : QObject(parent)
{
    if (!s_shared)
        s_shared = this;
}

DocumentController::~DocumentController()
{
    if (s_shared == this)
        s_shared = nullptr;
}

DocumentController *DocumentController::sharedDocumentController()
{
    return s_shared;
}

void DocumentController::registerDocumentType(const QString &typeName, const QStringList &extensions,
                                              Factory factory)
{
    m_types.append({typeName, extensions, std::move(factory)});
}

QString DocumentController::defaultType() const
{
    return m_types.isEmpty() ? QString() : m_types.first().name;
}

// The result points into m_types, so it must not be kept across a registerDocumentType call, which
// may move the entries. Of two types with the same name, the one registered first is found.
const DocumentController::DocumentType *DocumentController::typeNamed(const QString &typeName) const
{
    for (const DocumentType &type : m_types)
        if (type.name == typeName)
            return &type;
    return nullptr;
}

QString DocumentController::typeForContentsOfURLError(const QUrl &url, QString *errorText) const
{
    // The type is chosen by name alone; the file is not read. suffix() is the part after the last
    // dot, so "notes.tar.gz" is looked up as "gz". When two types share an extension, the one
    // registered first wins.
    const QString suffix = QFileInfo(url.toLocalFile()).suffix();
    for (const DocumentType &type : m_types)
        for (const QString &extension : type.extensions)
            if (extension.compare(suffix, Qt::CaseInsensitive) == 0)
                return type.name;
    if (errorText)
        *errorText = tr("The file \"%1\" is of a kind this application cannot open.")
                         .arg(QFileInfo(url.toLocalFile()).fileName());
    return {};
}

QStringList DocumentController::fileExtensionsFromType(const QString &typeName) const
{
    const DocumentType *type = typeNamed(typeName);
    return type ? type->extensions : QStringList();
}

// The new document is not on the open list yet and belongs to the caller until addDocument takes
// it.
Document *DocumentController::makeUntitledDocumentOfTypeError(const QString &typeName, QString *errorText)
{
    const DocumentType *type = typeNamed(typeName);
    if (!type || !type->factory) {
        if (errorText)
            *errorText = tr("No document of type %1 can be made.").arg(typeName);
        return nullptr;
    }
    Document *document = type->factory();
    if (document)
        document->setFileType(typeName);
    return document;
}

Document *DocumentController::makeDocumentWithContentsOfURLOfTypeError(const QUrl &url,
                                                                       const QString &typeName,
                                                                       QString *errorText)
{
    Document *document = makeUntitledDocumentOfTypeError(typeName, errorText);
    if (!document)
        return nullptr;
    // The file URL is set first; a document that turns the file into new content (an import)
    // clears it again while reading.
    document->setFileURL(url);
    if (!document->readFromURLOfTypeError(url, typeName, errorText)) {
        qCWarning(lcPlatform) << "document open failed" << url.toLocalFile();
        // A plain delete is enough: the document was not added to the list, so no documentAdded
        // went out for it.
        delete document;
        return nullptr;
    }
    return document;
}

Document *DocumentController::openDocumentWithContentsOfURLDisplayError(const QUrl &url, bool,
                                                                        QString *errorText)
{
    if (Document *open = documentForURL(url))
        return open;
    const QString type = typeForContentsOfURLError(url, errorText);
    if (type.isEmpty())
        return nullptr;
    Document *document = makeDocumentWithContentsOfURLOfTypeError(url, type, errorText);
    if (!document)
        return nullptr;
    // Added only after reading has succeeded, because addDocument looks at the file URL to decide
    // whether the document needs an untitled number, and reading may have cleared that URL.
    addDocument(document);
    // A document that came back untitled (an import, a recovered draft) is no recent file.
    if (!document->fileURL().isEmpty())
        noteNewRecentDocumentURL(url);
    return document;
}

Document *DocumentController::openUntitledDocumentAndDisplayError(bool, QString *errorText)
{
    Document *document = makeUntitledDocumentOfTypeError(defaultType(), errorText);
    if (document)
        addDocument(document);
    return document;
}

QList<Document *> DocumentController::documents() const
{
    QList<Document *> list;
    for (const QPointer<Document> &document : m_documents)
        if (document)
            list.append(document);
    return list;
}

void DocumentController::addDocument(Document *document)
{
    if (!document || m_documents.contains(document))
        return;
    document->setParent(this);
    // A document that already has a number keeps it; 0 means none was given.
    if (document->fileURL().isEmpty() && document->untitledNumber() == 0) {
        // The smallest number whose name no other open document goes by: "Untitled", "Untitled 2",
        // ... A document saved under such a name ("Untitled 4" in a subject) keeps it taken.
        QList<int> taken;
        QSet<QString> names;
        for (const QPointer<Document> &open : std::as_const(m_documents)) {
            if (open && open->fileURL().isEmpty())
                taken << open->untitledNumber();
            else if (open)
                names.insert(open->displayName());
        }
        int number = 1;
        const auto nameOf = [](int n) {
            return n > 1 ? Document::tr("Untitled %1").arg(n) : Document::tr("Untitled");
        };
        // With untitled documents 1 and 3 open and a saved one displayed as "Untitled 2", 1 is
        // taken by number, 2 by name and 3 by number, so the new document gets 4.
        while (taken.contains(number) || names.contains(nameOf(number)))
            ++number;
        document->setUntitledNumber(number);
    }
    // Appended before the signal, so a slot that asks for documents() already finds the new one.
    m_documents.append(document);
    emit documentAdded(document);
}

void DocumentController::removeDocument(Document *document)
{
    // A document that is not listed ends here, so a second removal emits no second signal.
    if (m_documents.removeAll(document) == 0)
        return;
    // Cleared before the signal, so that slots do not see the closing document as the current one.
    if (m_current == document)
        m_current = nullptr;
    emit documentRemoved(document);
    // A closed document goes once control returns to the event loop.
    if (document->parent() == this)
        document->deleteLater();
}

Document *DocumentController::documentForURL(const QUrl &url) const
{
    if (!url.isLocalFile())
        return nullptr;
    const QString path = canonicalOrAbsolute(url);
    // Both sides go through canonicalOrAbsolute, so a file opened through a link matches the
    // document opened under its real path. Untitled documents have no local URL and are passed
    // over.
    for (const QPointer<Document> &document : m_documents)
        if (document && document->fileURL().isLocalFile() && canonicalOrAbsolute(document->fileURL()) == path)
            return document;
    return nullptr;
}

bool DocumentController::hasEditedDocuments() const
{
    for (const QPointer<Document> &document : m_documents)
        if (document && document->isDocumentEdited())
            return true;
    return false;
}

UserDefaults &DocumentController::defaults() const
{
    // A store set through setUserDefaults is borrowed: it must outlive its use here, and the
    // destructor does not delete it.
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

void DocumentController::noteNewRecentDocumentURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return;
    QStringList list = defaults().objectForKey(kRecentKey).toStringList();
    const QString path = url.toLocalFile();
    // Removing the path before putting it in front moves a reopened file to the top instead of
    // listing it twice. With 10 entries stored, a new path makes 11 and the oldest is dropped.
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > maximumRecentDocumentCount())
        list.removeLast();
    defaults().setObjectForKey(list, kRecentKey);
}

QList<QUrl> DocumentController::recentDocumentURLs() const
{
    QList<QUrl> urls;
    // Stored paths are returned as they are, so a file moved or deleted since is still listed.
    for (const QString &path : defaults().objectForKey(kRecentKey).toStringList())
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

void DocumentController::clearRecentDocuments()
{
    defaults().removeObjectForKey(kRecentKey);
}
