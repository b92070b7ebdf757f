#include "CloudWindows.h"

#include "DownloadingClassController.h"
#include "DownloadingController.h"
#include "iCloudSavePanel.h"
#include "iCloudWindowController.h"

#include <QApplication>

CloudWindows::CloudWindows()
{
    CloudWindowServices::setCurrent(this);
}

CloudWindows::~CloudWindows()
{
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
    panel->setWindowModality(Qt::WindowModal);
    panel->reloadFiles();
    if (!proposedName.isEmpty())
        panel->setFileName(proposedName);
    panel->setOwner(&note);
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void CloudWindows::noteListChanged()
{
    iCloudWindowController *browser = iCloudWindowController::existingICloudWindow();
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
