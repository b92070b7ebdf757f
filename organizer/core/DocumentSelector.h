#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>

class ClassList;
class DocumentSelectorDelegate;
class NoteDocumentFactory;

// The new-note picker's choices: each fills NewNoteRequest, asks the document factory for a new
// note or opens a file, and puts the request back to rest on every way out. Its window is
// DocumentSelectorWindow, which owns it and is its delegate. Main thread.
class DocumentSelector : public QObject
{
    Q_OBJECT
public:
    explicit DocumentSelector(NoteDocumentFactory *factory, QObject *parent = nullptr);

    void setDelegate(DocumentSelectorDelegate *delegate) { m_delegate = delegate; }
    // The list whose open subject pane is reloaded after an import; the shared list when unset.
    void setClassList(ClassList *list);

    static QStringList audioExtensions();
    static QStringList videoExtensions();
    static QStringList bookExtensions();

    // One per picker button.
    void tonequill();            // "Record Audio"
    void importAudioForNote();   // "Import Audio"
    void scrivlet();             // "Basic Note"
    void startScreenRecording(); // "Screen Recording"
    void reelquistRecording();   // "Record Video"
    void reelquist();            // "Import Video File"
    void videoURL();             // "Import Video URL"
    void linkery();              // "Note for Web Research"
    void folianne();             // "Import PDF or eBook"
    void offlineFolianne();      // "Note for Offline Reading"
    void omnifold();             // "Universal Note"
    // The picker closed without a choice (Cancel or the close box).
    void windowWillClose();

private:
    void newDocument();
    void open(const QString &path);
    QString chooseFile(const QString &title, const QStringList &extensions);
    void orderOut();
    void reloadCurrentTimeline();

    NoteDocumentFactory *m_factory;
    DocumentSelectorDelegate *m_delegate = nullptr;
    QPointer<ClassList> m_classList;
};
