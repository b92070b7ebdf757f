#pragma once
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// The application's open and save panels. Each is the toolkit's own panel on every desktop, never
// the desktop's native one (whose completion of typed names takes keys typed quickly, and which
// can show neither subjects by their names nor leave out their own files); subject folders show
// by their names and their own files are left out (SubjectFolderNames). An open panel starts
// where the user last chose a file in one, else in `folder` when given, else in the user's home;
// never inside a subject folder or the application's own folders. Modal; main thread.
class FilePanels
{
public:
    // One existing file; empty when cancelled. `filter` as QFileDialog's name filters ("Images
    // (*.png *.jpg)"), empty for any file.
    static QString openFile(QWidget *parent, const QString &title, const QString &filter = {},
                            const QString &folder = {});
    // Existing files, in the order chosen; empty when cancelled.
    static QStringList openFiles(QWidget *parent, const QString &title, const QString &filter = {},
                                 const QString &folder = {});
    // A file to write, proposing `proposed` (a name, or a path whose folder the panel opens in);
    // empty when cancelled.
    static QString saveFile(QWidget *parent, const QString &title, const QString &proposed,
                            const QString &filter = {});

    // Makes a panel one of ours: the toolkit's own, subjects by their names.
    static void prepare(QFileDialog &dialog);
    // Where an open panel starts: the last folder a file was chosen in, else `fallback` when it is
    // a folder, else the user's home; a folder inside a subject or the application's own folders
    // gives way to the folder that holds it.
    static QString startFolder(const QString &fallback = {});
    // Notes the folder of a chosen file for the next panel.
    static void remember(const QString &chosenFile);
};
