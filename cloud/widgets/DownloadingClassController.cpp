#include "DownloadingClassController.h"

#include "CloudBackend.h"
#include "CloudLog.h"
#include "iCloudManager.h"

#include <QDir>
#include <QFileInfo>

DownloadingClassController::DownloadingClassController(const QString &source, const QString &destination,
                                                       bool isExport, CloudWindowServices::Finished finished,
                                                       CloudWindowServices::TransferWork work)
    : DownloadWaitWindow(source), m_fileToMoveTo(destination), m_isExport(isExport),
      m_finished(std::move(finished)), m_work(std::move(work))
{
    setObjectName(QStringLiteral("DownloadingClassController"));
}

DownloadingClassController *DownloadingClassController::initExportOfTo(const QString &source,
                                                                       const QString &destination,
                                                                       CloudWindowServices::Finished finished,
                                                                       CloudWindowServices::TransferWork work)
{
    return start(
        new DownloadingClassController(source, destination, true, std::move(finished), std::move(work)));
}

DownloadingClassController *DownloadingClassController::initMoveFromTo(const QString &source,
                                                                       const QString &destination,
                                                                       CloudWindowServices::Finished finished,
                                                                       CloudWindowServices::TransferWork work)
{
    return start(
        new DownloadingClassController(source, destination, false, std::move(finished), std::move(work)));
}

DownloadingClassController *DownloadingClassController::start(DownloadingClassController *window)
{
    window->show();
    window->raise();
    initiateDownloadsIn(window->fileToLoad());
    window->startWaiting(1000);
    return window;
}

void DownloadingClassController::initiateDownloadsIn(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return;
    if (info.isDir()) {
        const QFileInfoList entries = QDir(path).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo &entry : entries)
            initiateDownloadsIn(entry.filePath());
        return;
    }
    if (!info.exists())
        return;
    // A placeholder stands for its item: the request names the item.
    const QString item =
        CloudBackend::isPlaceholderPath(path) ? CloudBackend::itemPathForPlaceholder(path) : path;
    // The manager asks for the download and watches it (or retries until the item is announced).
    if (!iCloudManager::isICloudPath(item))
        return;
    iCloudManager::downloadFileIfNotAvailable(item);
}

bool DownloadingClassController::isDownloaded(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return true; // links are not followed, and not transferred as downloads
    if (!info.exists())
        return true;
    if (info.isDir()) {
        const QFileInfoList entries = QDir(path).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo &entry : entries)
            if (entry.fileName() != QLatin1String(".DS_Store") && !isDownloaded(entry.filePath()))
                return false;
        return true;
    }
    if (CloudBackend::isPlaceholderPath(path))
        return false;
    return iCloudManager::theManager().isItemReady(path);
}

void DownloadingClassController::finishWaiting()
{
    qCInfo(lcCloud) << "Is completely downloaded!";
    iCloudManager &manager = iCloudManager::theManager();
    bool done = false;
    if (m_work)
        done = m_work(fileToLoad(), m_fileToMoveTo);
    else if (m_isExport)
        done = manager.coordinateCopyOfSourceDestination(fileToLoad(), m_fileToMoveTo);
    else
        done = manager.coordinateMovingFolderFromTo(fileToLoad(), m_fileToMoveTo);
    if (!done)
        qCWarning(lcCloud) << (m_isExport ? "export" : "move") << "failed" << fileToLoad() << m_fileToMoveTo;
    if (auto finished = std::exchange(m_finished, {}))
        finished(done);
}

void DownloadingClassController::giveUp(bool)
{
    if (auto finished = std::exchange(m_finished, {}))
        finished(false);
}
