#include "DownloadingController.h"

#include "CloudBackend.h"
#include "CloudFileStatus.h"
#include "CloudLog.h"
#include "Document.h"
#include "DocumentController.h"
#include "iCloudManager.h"

#include <QUrl>

DownloadingController::DownloadingController(const QString &path) : DownloadWaitWindow(path)
{
    setObjectName(QStringLiteral("DownloadingController"));
}

DownloadingController *DownloadingController::initForFile(const QString &path)
{
    auto *window = new DownloadingController(path);
    window->show();
    window->raise();
    iCloudManager &manager = iCloudManager::theManager();
    // Outside the container there is nothing to fetch. Inside it the manager records the item's
    // status, asks for the download and watches it; an item it lets through opens at once unless
    // it has not even been announced yet.
    const bool local = !iCloudManager::isICloudPath(path);
    if (!local)
        manager.loadStatusForNote(path);
    if (local || (iCloudManager::downloadFileIfNotAvailable(path) && manager.isItemReady(path))) {
        window->openTheNote();
        window->end();
        return window;
    }
    window->startWaiting(10);
    return window;
}

bool DownloadingController::isReadyNow()
{
    iCloudManager &manager = iCloudManager::theManager();
    // A note in conflict is here all the same: it opens, and its versions are dealt with there.
    const int status = manager.loadStatusForNote(fileToLoad());
    return status != ICLOUD_DOWNLOAD_IN_PROGRESS && status != ICLOUD_DOWNLOAD_NEEDED &&
           manager.isItemReady(fileToLoad());
}

std::optional<double> DownloadingController::percentDownloaded()
{
    return CloudBackend::current().percentDownloaded(fileToLoad());
}

void DownloadingController::openTheNote()
{
    DocumentController *controller = DocumentController::sharedDocumentController();
    if (!controller)
        return;
    QString errorText;
    if (!controller->openDocumentWithContentsOfURLDisplayError(QUrl::fromLocalFile(fileToLoad()), true,
                                                               &errorText))
        qCWarning(lcCloud) << "downloaded note did not open" << fileToLoad() << errorText;
}
