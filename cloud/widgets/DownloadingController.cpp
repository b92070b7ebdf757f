#include "DownloadingController.h"

#include "CloudBackend.h"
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
    if (window->isReadyNow()) {
        window->openTheNote();
        window->end();
        return window;
    }
    if (!CloudBackend::current().startDownloadingUbiquitousItem(path))
        qCWarning(lcCloud) << "download request refused for" << path;
    window->startWaiting(10);
    return window;
}

bool DownloadingController::isReadyNow()
{
    return iCloudManager::theManager().isItemReady(fileToLoad());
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
