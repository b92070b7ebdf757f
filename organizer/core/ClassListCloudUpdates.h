#pragma once
#include "CloudUpdateTarget.h"

#include <functional>

class ClassList;

// Hands the update loop's news to the subject list on the main thread. Each call only queues the
// work and returns, so the loop never waits for the main thread, and the main thread can stop the
// loop whenever it likes. The list is looked up when the work runs there: before the subject
// list exists there is nothing to bring up to date. Owned by the application, which clears it
// from iCloudManager before it goes.
class ClassListCloudUpdates : public CloudUpdateTarget
{
public:
    // `list` answers the subject list to update (on the main thread); by default the shared one
    // once it was made.
    explicit ClassListCloudUpdates(std::function<ClassList *()> list = {});

    void updateFor(const QString &changedPath) override;
    void reload() override;
    void reloadProj() override;

private:
    void post(std::function<void(ClassList &)> work);

    std::function<ClassList *()> m_list;
};
