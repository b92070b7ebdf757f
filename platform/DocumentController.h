#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <functional>

class Document;
class DocumentPanels;
class UserDefaults;

// True while the application is quitting; set by the application object's terminate and cleared
// again when termination is cancelled. Read by documents' autosave and close code.
extern std::atomic<bool> AppTerminating;

// The application's one document controller: document types by extension, open documents, new
// documents, recent documents and the panels documents ask through. Made once by the application
// (the subclass KVQDocumentController in the shell); main thread.
class DocumentController : public QObject
{
    Q_OBJECT
public:
    using Factory = std::function<Document *()>;

    explicit DocumentController(QObject *parent = nullptr);
    ~DocumentController() override;
    // The controller made first; nullptr before one exists.
    static DocumentController *sharedDocumentController();

    // Types: a type name, its file extensions (without dot, matched ignoring case) and how to make
    // a document of it. The first type registered is the default type.
    void registerDocumentType(const QString &typeName, const QStringList &extensions, Factory factory);
    QString defaultType() const;
    QString typeForContentsOfURLError(const QUrl &url, QString *errorText = nullptr) const;
    QStringList fileExtensionsFromType(const QString &typeName) const;

    // Making and opening. openDocument... returns the open document when the file is already
    // open (canonical paths compared) and nullptr on failure, with the reason in errorText.
    virtual Document *makeUntitledDocumentOfTypeError(const QString &typeName, QString *errorText = nullptr);
    virtual Document *makeDocumentWithContentsOfURLOfTypeError(const QUrl &url, const QString &typeName,
                                                               QString *errorText = nullptr);
    virtual Document *openDocumentWithContentsOfURLDisplayError(const QUrl &url, bool display,
                                                                QString *errorText = nullptr);
    virtual Document *openUntitledDocumentAndDisplayError(bool display, QString *errorText = nullptr);

    // Open documents. addDocument takes ownership (the controller becomes the Qt parent).
    QList<Document *> documents() const;
    void addDocument(Document *document);
    void removeDocument(Document *document);
    Document *documentForURL(const QUrl &url) const;
    Document *currentDocument() const { return m_current; }
    void setCurrentDocument(Document *document) { m_current = document; }
    bool hasEditedDocuments() const;

    // Recent documents, newest first, at most maximumRecentDocumentCount, kept in the user
    // defaults under "recentDocuments".
    void noteNewRecentDocumentURL(const QUrl &url);
    QList<QUrl> recentDocumentURLs() const;
    void clearRecentDocuments();
    static int maximumRecentDocumentCount() { return 10; }
    void setUserDefaults(UserDefaults *defaults) { m_defaults = defaults; }

    DocumentPanels *panels() const { return m_panels; }
    void setPanels(DocumentPanels *panels) { m_panels = panels; }

signals:
    void documentAdded(Document *document);
    void documentRemoved(Document *document);

private:
    struct DocumentType
    {
        QString name;
        QStringList extensions;
        Factory factory;
    };
    const DocumentType *typeNamed(const QString &typeName) const;
    UserDefaults &defaults() const;

    QList<DocumentType> m_types;
    QList<QPointer<Document>> m_documents;
    QPointer<Document> m_current;
    DocumentPanels *m_panels = nullptr;
    UserDefaults *m_defaults = nullptr;
};
