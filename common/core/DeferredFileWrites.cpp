#include "DeferredFileWrites.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QWaitCondition>

#include <utility>

namespace {

struct Registry
{
    QMutex mutex;
    QWaitCondition ended;
    // Files with a step pending or running.
    QHash<QString, int> pending;
    // Files whose last step failed, until a later step for them starts.
    QHash<QString, bool> failed;
    QThreadPool pool;

    Registry()
    {
        // Steps are short syncs; two threads keep one slow disk from holding back every note.
        pool.setMaxThreadCount(2);
    }
    ~Registry() { pool.waitForDone(); }
};

Registry &registry()
{
    static Registry r;
    return r;
}

// Files are compared by their resolved path, so a link to a note waits for the note.
QString keyOf(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

void DeferredFileWrites::start(const QString &path, std::function<bool()> step)
{
    Registry &r = registry();
    const QString key = keyOf(path);
    {
        QMutexLocker lock(&r.mutex);
        while (r.pending.contains(key))
            r.ended.wait(&r.mutex);
        r.pending.insert(key, 1);
        r.failed.remove(key);
    }
    r.pool.start([key, step = std::move(step)] {
        bool ok = false;
        try {
            ok = step();
        } catch (...) {
            ok = false;
        }
        Registry &reg = registry();
        QMutexLocker lock(&reg.mutex);
        reg.pending.remove(key);
        if (!ok)
            reg.failed.insert(key, true);
        reg.ended.wakeAll();
    });
}

bool DeferredFileWrites::waitFor(const QString &path)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    if (r.pending.isEmpty() && r.failed.isEmpty())
        return true;
    const QString key = keyOf(path);
    while (r.pending.contains(key))
        r.ended.wait(&r.mutex);
    return !r.failed.contains(key);
}

bool DeferredFileWrites::isPending(const QString &path)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.pending.contains(keyOf(path));
}

void DeferredFileWrites::waitForAll()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    while (!r.pending.isEmpty())
        r.ended.wait(&r.mutex);
}
