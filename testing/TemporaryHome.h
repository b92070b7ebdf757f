#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>

// A private home: HOME and the XDG data, config and cache folders (hence the Documents folder,
// the per-user folder and the user defaults) point into a fresh temporary folder while it lives,
// and back to what they were when it goes. Every test program's main() makes one for the whole
// run; a test that needs an empty home of its own makes another. Main thread only: it changes
// the process environment.
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome &) = delete;
    TemporaryHome &operator=(const TemporaryHome &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // The home folder; the XDG folders are its "data", "config" and "cache".
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    // Each variable this home set, with its earlier value (nullopt: it was not set).
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};
