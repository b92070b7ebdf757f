#pragma once
#include <QString>
#include <functional>

class QObject;

// How a note turns an ePub (or ".ibooks") book into the PDF its book pane shows. The shell
// implements it with its book converter and registers the one instance at start-up; without one,
// books cannot be imported. Main thread.
class NoteBookConverter
{
public:
    // Told once when a started conversion ends. complete gets the written PDF's path; failed gets
    // a reason for the user (empty when the user cancelled).
    struct Handlers
    {
        std::function<void(const QString &pdfPath)> complete;
        std::function<void(const QString &reason)> failed;
    };

    virtual ~NoteBookConverter() = default;

    // Starts converting bookPath into destination, unpacking into temporaryFolder, and shows the
    // conversion's progress with Cancel. The work is a child of owner, so it stops when the owner
    // goes; the answer is that child (destroying it cancels the conversion without telling the
    // handlers). Null with the reason in *errorText when the book cannot be read; the handlers
    // are then not called.
    virtual QObject *convertBook(const QString &bookPath, const QString &temporaryFolder,
                                 const QString &destination, QObject *owner, Handlers handlers,
                                 QString *errorText) = 0;

    // The registered converter; not owned. Null: none.
    static void setShared(NoteBookConverter *converter);
    static NoteBookConverter *shared();
};
