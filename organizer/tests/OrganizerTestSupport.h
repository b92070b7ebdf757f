#pragma once
#include <QDir>
#include <QList>
#include <QString>
#include <QTest>
#include <functional>
#include <memory>

#include "CloudBackend.h"
#include "CloudWindowServices.h"
#include "TemporaryHome.h"
#include "UserDefaults.h"

// Per-test homes: a private home (TemporaryHome) with a Documents folder, a container root (syncing
// on through the simulated backend when asked) and a user-defaults file of their own.
struct OrganizerHome
{
    explicit OrganizerHome(bool cloud = true)
    {
        QDir(temp.path()).mkpath("Documents");
        QDir(temp.path()).mkpath("container/Documents");
        docs = QDir(temp.filePath("Documents")).canonicalPath();
        root = QDir(temp.filePath("container")).canonicalPath();
        defaults = std::make_unique<UserDefaults>(temp.filePath("defaults.ini"));
        setCloud(cloud);
    }
    ~OrganizerHome() { CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString())); }

    void setCloud(bool on)
    {
        if (on) {
            auto sim = std::make_unique<SimulatedCloudBackend>(root);
            backend = sim.get();
            CloudBackend::setCurrent(std::move(sim));
        } else {
            backend = nullptr;
            CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString()));
        }
    }

    TemporaryHome temp;
    QString docs, root;
    std::unique_ptr<UserDefaults> defaults;
    SimulatedCloudBackend *backend = nullptr;
};

// Stands for the shared folder's windows while it lives: records each download wait it is handed
// and does the window's work at once (`then` when set, else the caller's own work), as the window
// does once everything is here.
struct FakeDownloadWindows : CloudWindowServices
{
    struct Wait
    {
        Transfer transfer;
        QString source, destination;
    };
    FakeDownloadWindows() { CloudWindowServices::setCurrent(this); }
    ~FakeDownloadWindows() override { CloudWindowServices::setCurrent(nullptr); }
    void showBrowser() override {}
    void showSavePanel(Document &, const QString &) override {}
    void openNoteWhenDownloaded(const QString &) override {}
    void transferWhenDownloaded(Transfer transfer, const QString &source, const QString &destination,
                                Finished finished, TransferWork work) override
    {
        waits.append({transfer, source, destination});
        bool done = true;
        if (then)
            then(transfer, source, destination);
        else if (work)
            done = work(source, destination);
        if (finished)
            finished(done);
    }
    QList<Wait> waits;
    std::function<void(Transfer, const QString &, const QString &)> then;
};

// Waits until a timeline's listing in the background is over (the first one starts with the view).
template <typename Timeline> bool waitListed(const Timeline *view)
{
    return view && QTest::qWaitFor([view] { return !view->isListing(); }, 60000);
}
