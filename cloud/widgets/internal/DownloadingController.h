#pragma once
#include "DownloadWaitWindow.h"

// Waits for one note file of the container to be downloaded, then opens it as a note through
// the application's document controller. Made by initForFile and deleted when the wait ends.
class DownloadingController : public DownloadWaitWindow
{
    Q_OBJECT
public:
    // Shows the window and starts waiting; a note already here opens at once.
    static DownloadingController *initForFile(const QString &path);

private:
    explicit DownloadingController(const QString &path);
    bool isReadyNow() override;
    void finishWaiting() override { openTheNote(); }
    void giveUp(bool) override {}
    std::optional<double> percentDownloaded() override;
    void openTheNote();
};
