#pragma once
#include "CloudWindowServices.h"

// The container windows the application offers lower code: registered by the application at
// start-up (and cleared when it goes). Main thread.
class CloudWindows : public CloudWindowServices
{
public:
    CloudWindows();
    ~CloudWindows() override;

    void showBrowser() override;
    void showSavePanel(Document &note, const QString &proposedName) override;
    void openNoteWhenDownloaded(const QString &path) override;
    void noteListChanged() override;
    void tryToDownloadSpecificNote(const QString &noteListName) override;
    void transferWhenDownloaded(Transfer transfer, const QString &source, const QString &destination,
                                Finished finished = {}, TransferWork work = {}) override;
};
