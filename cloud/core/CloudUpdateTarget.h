#pragma once
#include <QString>

// What the update loop tells the subject list when items of the container change. The organizer
// implements it and registers it with iCloudManager::setUpdateTarget. The calls come on the
// "iCloud Update Loop" thread and must not wait for the main thread: an implementation hands the
// work over (queued) and returns, so the main thread can always stop the loop.
class CloudUpdateTarget
{
public:
    virtual ~CloudUpdateTarget() = default;
    // An item that is present and downloaded changed (a note, a memo, an item folder).
    virtual void updateFor(const QString &changedPath) = 0;
    // A subject folder came, went or changed: list every subject again.
    virtual void reload() = 0;
    // An item went away: the open subject pane lists its items again.
    virtual void reloadProj() = 0;
};
