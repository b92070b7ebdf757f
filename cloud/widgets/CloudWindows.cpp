/*
 * Provides the windows behind CloudWindowServices: the browser, the save panel, and the
 * controllers that wait for a download before opening or transferring something. An object
 * registers itself as the current service when constructed and withdraws when destroyed. Most
 * calls start a window or controller and return, while tryToDownloadSpecificNote runs its alerts
 * and file dialog to the end before it does.
 */
#include "CloudWindows.h"

#include "CloudAlert.h"
#include "CloudLog.h"
#include "DownloadingClassController.h"
#include "DownloadingController.h"
#include "iCloudManager.h"
#include "iCloudSavePanel.h"
#include "iCloudWindowController.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QObject>

CloudWindows::CloudWindows()
{
    CloudWindowServices::setCurrent(this);
}

CloudWindows::~CloudWindows()
{
    // Another object may have registered since; clearing without this test would remove that one.
    if (CloudWindowServices::current() == this)
        CloudWindowServices::setCurrent(nullptr);
}

void CloudWindows::showBrowser()
{
    iCloudWindowController *browser = iCloudWindowController::theICloudWindow();
    if (!browser)
        return;
    browser->reloadFiles();
    browser->show();
    browser->raise();
    browser->activateWindow();
}

void CloudWindows::showSavePanel(Document &note, const QString &proposedName)
{
    // A sheet on the front window, which is the note's.
    auto *panel = new iCloudSavePanel(QApplication::activeWindow());
    // Set before show, because Qt does not apply a change of modality to a window that is already
    // visible.
    panel->setWindowModality(Qt::WindowModal);
    panel->reloadFiles();
    if (!proposedName.isEmpty())
        panel->setFileName(proposedName);
    panel->setOwner(&note);
    // Does not block, so this function returns with the panel still open and learns nothing of the
    // user's choice.
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void CloudWindows::noteListChanged()
{
    iCloudWindowController *browser = iCloudWindowController::existingICloudWindow();
    // A hidden browser can be skipped, since showBrowser reloads the files before showing it.
    if (browser && browser->isVisible())
        browser->reloadFiles();
}

void CloudWindows::openNoteWhenDownloaded(const QString &path)
{
    DownloadingController::initForFile(path);
}

void CloudWindows::transferWhenDownloaded(Transfer transfer, const QString &source,
                                          const QString &destination, Finished finished, TransferWork work)
{
    if (transfer == Transfer::Export)
        DownloadingClassController::initExportOfTo(source, destination, std::move(finished), std::move(work));
    else
        DownloadingClassController::initMoveFromTo(source, destination, std::move(finished), std::move(work));
}

void CloudWindows::tryToDownloadSpecificNote(const QString &noteListName)
{
    iCloudManager &manager = iCloudManager::theManager();
    const iCloudManager::SpecificNoteDownload result = manager.tryToDownloadSpecificNote(noteListName);
    QWidget *parent = QApplication::activeWindow();
    for (const QString &message : result.messages)
        CloudAlert::tell(parent, message);
    // Messages and a file to copy are independent: the messages have been shown by now, and an
    // empty path means there is nothing to save.
    if (result.fileToCopy.isEmpty())
        return;
    QFileDialog panel(parent, QObject::tr("Copy Note"), iCloudManager::containerURL(),
                      QObject::tr("Notes (*.tonequill)"));
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setDefaultSuffix(QStringLiteral("tonequill"));
    panel.selectFile(QFileInfo(result.fileToCopy).fileName());
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return;
    const QString destination = panel.selectedFiles().constFirst();
    // The copy refuses an existing destination but answers just yes or no, so the reason given to
    // the user is worked out afterwards from whether a file is there.
    if (!manager.coordinateCopyOfSourceDestination(result.fileToCopy, destination)) {
        qCWarning(lcCloud) << "diagnostic copy failed" << result.fileToCopy << destination;
        CloudAlert::tell(parent,
                         QObject::tr("File failed to copy with error %1")
                             .arg(QFileInfo::exists(destination) ? QObject::tr("a file is already there")
                                                                 : QObject::tr("the copy failed")));
    }
}
