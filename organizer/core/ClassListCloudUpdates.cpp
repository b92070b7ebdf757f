/*
 * Carries each notice to the main thread as a queued closure that looks the list up only when it
 * runs.
 */
#include "ClassListCloudUpdates.h"

#include "ClassList.h"

#include <QCoreApplication>
#include <QMetaObject>

ClassListCloudUpdates::ClassListCloudUpdates(std::function<ClassList *()> list)
    : m_list(list ? std::move(list) : [] { return ClassList::existingClassList(); })
{
}

void ClassListCloudUpdates::post(std::function<void(ClassList &)> work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // The closure holds its own copies of the lookup and the work, so it doesn't depend on this
    // object when it runs. With the application as context, it runs on the application's thread.
    QMetaObject::invokeMethod(
        app,
        [list = m_list, work = std::move(work)] {
            if (ClassList *target = list())
                work(*target);
        },
        Qt::QueuedConnection);
}

void ClassListCloudUpdates::updateFor(const QString &changedPath)
{
    post([changedPath](ClassList &list) { list.updateFor(changedPath); });
}

void ClassListCloudUpdates::reload()
{
    // Already on the main thread here, hence the direct rescan.
    post([](ClassList &list) { list.mainThreadReload(); });
}

void ClassListCloudUpdates::reloadProj()
{
    post([](ClassList &list) { list.reloadProj(); });
}
