/*
 * Runs modal file dialogs for opening and saving, and picks the folder they start in. The open
 * calls configure a dialog, start it at startFolder() and, once accepted, pass the choice to
 * remember(). That folder is one static string shared by the whole process, so a choice in one
 * pane steers the next panel elsewhere. Saving reads it but does not change it.
 */
#include "FilePanels.h"

#include "SubjectFolderNames.h"
#include "UserFolders.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

QString s_lastFolder; // where a file was last chosen in one of our panels

bool isInside(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    const QString root = QDir::cleanPath(folder);
    // The added slash keeps siblings apart: with root /a/b, /a/b/c is inside but /a/bc is not.
    return clean == root || clean.startsWith(root + QLatin1Char('/'));
}

// A folder the user picks files in: not a subject's own folder or the application's, whose
// contents only the application reads and writes.
QString outsideOwnFolders(QString folder)
{
    const QString support = UserFolders::supportFolder();
    if (isInside(folder, support))
        folder = QFileInfo(support).path();
    // Runs on the result of the support check, since the folder holding the support folder may
    // itself lie in a subject.
    const QString subject = SubjectFolderNames::enclosingSubject(folder);
    if (!subject.isEmpty())
        folder = QFileInfo(subject).path();
    return folder;
}

int runOpenPanel(QFileDialog &dialog)
{
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    return dialog.exec();
}

} // namespace

void FilePanels::prepare(QFileDialog &dialog)
{
    // Comes before showIn(), which needs the toolkit dialog's own list and combo box.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    SubjectFolderNames::showIn(dialog);
}

QString FilePanels::startFolder(const QString &fallback)
{
    for (const QString &candidate : {s_lastFolder, fallback, QDir::homePath()}) {
        if (candidate.isEmpty() || !QFileInfo(candidate).isDir())
            continue;
        // Made absolute because the containment checks compare path text. The result is tested
        // again, as the replacement folder is a different one.
        const QString folder = outsideOwnFolders(QFileInfo(candidate).absoluteFilePath());
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

void FilePanels::remember(const QString &chosenFile)
{
    if (!chosenFile.isEmpty())
        s_lastFolder = QFileInfo(chosenFile).absolutePath();
}

QString FilePanels::openFile(QWidget *parent, const QString &title, const QString &filter,
                             const QString &folder)
{
    QFileDialog dialog(parent, title);
    prepare(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(startFolder(folder));
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    if (runOpenPanel(dialog) != QDialog::Accepted)
        return {};
    const QString chosen = dialog.selectedFiles().value(0);
    remember(chosen);
    return chosen;
}

QStringList FilePanels::openFiles(QWidget *parent, const QString &title, const QString &filter,
                                  const QString &folder)
{
    QFileDialog dialog(parent, title);
    prepare(dialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setDirectory(startFolder(folder));
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    if (runOpenPanel(dialog) != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    // The first file stands for the whole selection.
    if (!chosen.isEmpty())
        remember(chosen.first());
    return chosen;
}

QString FilePanels::saveFile(QWidget *parent, const QString &title, const QString &proposed,
                             const QString &filter)
{
    QFileDialog dialog(parent, title);
    prepare(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QFileInfo info(proposed);
    // A bare name such as a.pdf would resolve against the working directory, so only a proposal
    // with a slash chooses the folder; /home/u/a.pdf opens /home/u if that exists.
    const bool hasFolder = proposed.contains(QLatin1Char('/'));
    dialog.setDirectory(hasFolder && info.absoluteDir().exists() ? info.absolutePath() : startFolder());
    if (!filter.isEmpty())
        dialog.setNameFilter(filter);
    if (!proposed.isEmpty())
        dialog.selectFile(info.fileName());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}
