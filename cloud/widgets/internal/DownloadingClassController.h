#pragma once
#include "CloudWindowServices.h"
#include "DownloadWaitWindow.h"

// Waits until everything at a path of the container (a subject folder with all it holds, or one
// item) is local, then exports or moves it and reports how that went. Asks for every item's
// download first. Made by initExportOfTo / initMoveFromTo and deleted when the wait ends.
class DownloadingClassController : public DownloadWaitWindow
{
    Q_OBJECT
public:
    using Transfer = CloudWindowServices::Transfer;

    static DownloadingClassController *initExportOfTo(const QString &source, const QString &destination,
                                                      CloudWindowServices::Finished finished = {},
                                                      CloudWindowServices::TransferWork work = {});
    static DownloadingClassController *initMoveFromTo(const QString &source, const QString &destination,
                                                      CloudWindowServices::Finished finished = {},
                                                      CloudWindowServices::TransferWork work = {});

    QString fileToMoveTo() const { return m_fileToMoveTo; }
    bool isExport() const { return m_isExport; }

    // Whether everything at the path is here: nothing there counts as here; a placeholder does not.
    static bool isDownloaded(const QString &path);
    static void initiateDownloadsIn(const QString &path);

private:
    DownloadingClassController(const QString &source, const QString &destination, bool isExport,
                               CloudWindowServices::Finished finished,
                               CloudWindowServices::TransferWork work);
    static DownloadingClassController *start(DownloadingClassController *window);
    bool isReadyNow() override { return isDownloaded(fileToLoad()); }
    void finishWaiting() override;
    void giveUp(bool timedOut) override;

    QString m_fileToMoveTo;
    bool m_isExport;
    CloudWindowServices::Finished m_finished;
    CloudWindowServices::TransferWork m_work;
};
