#pragma once
#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "CloudBackend.h"
#include "UserDefaults.h"

// Per-test homes: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME point into a temporary folder, with a
// Documents folder, a container root (syncing on through the simulated backend when asked) and
// a user-defaults file of their own. Nothing touches the real user folders.
struct OrganizerHome
{
    explicit OrganizerHome(bool cloud = true)
    {
        qputenv("HOME", temp.path().toUtf8());
        qputenv("XDG_DATA_HOME", temp.filePath("share").toUtf8());
        qputenv("XDG_CONFIG_HOME", temp.filePath("config").toUtf8());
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

    QTemporaryDir temp;
    QString docs, root;
    std::unique_ptr<UserDefaults> defaults;
    SimulatedCloudBackend *backend = nullptr;
};
