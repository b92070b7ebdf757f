#pragma once
#include <QString>
#include <QStringList>

// What the new-note picker's operations need of its window: implemented by DocumentSelectorWindow
// (and by fakes in tests). Main thread.
class DocumentSelectorDelegate
{
public:
    virtual ~DocumentSelectorDelegate() = default;
    // A modal open panel with the title, one file of the given extensions (no dots); the chosen
    // path, empty unless the user pressed OK.
    virtual QString loadFileWithInstructionsExtensions(const QString &title,
                                                       const QStringList &extensions) = 0;
    // Hides the picker.
    virtual void orderOut() = 0;
    // Shows the window in which a video link is typed.
    virtual void showVideoURLWindow() = 0;
};
