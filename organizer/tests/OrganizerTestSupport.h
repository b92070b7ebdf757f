#pragma once
#include <QDir>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "CloudBackend.h"
#include "CloudDownloadWaits.h"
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

// Stands for the download windows while it lives: records what it is handed and runs the window's
// work (`then`) at once, as the window does once everything is here.
struct FakeDownloadWindows
{
    struct Wait
    {
        CloudDownloadWaits::Kind kind;
        QString source, destination;
    };
    FakeDownloadWindows()
    {
        CloudDownloadWaits::setOpener([this](CloudDownloadWaits::Kind kind, const QString &source,
                                             const QString &destination,
                                             CloudDownloadWaits::Finished finished) {
            waits.append({kind, source, destination});
            if (then)
                then(kind, source, destination);
            if (finished)
                finished();
        });
    }
    ~FakeDownloadWindows() { CloudDownloadWaits::setOpener({}); }
    QList<Wait> waits;
    std::function<void(CloudDownloadWaits::Kind, const QString &, const QString &)> then;
};
