#pragma once
#include <QString>

#include <functional>

// The last steps of file writes that finish on a worker thread after the writer has returned (a
// note save returns once its journal is synced; putting the new version in place follows here).
// At most one step per file is pending: starting another first waits for the one before. Anything
// that reads or writes such a file waits for its step first (waitFor), so it never sees a
// half-written file.
// Process-wide, usable from any thread; a step never calls waitFor for its own file.
class DeferredFileWrites
{
public:
    // Runs `step` for `path` on the worker thread, once the step already pending for it has ended.
    // The step answers whether the file now holds what its writer meant.
    static void start(const QString &path, std::function<bool()> step);
    // Blocks until no step for `path` is pending or running. False when the last step that ended
    // for it failed (the writer's own recovery, such as a journal left for the next reader, then
    // applies); true when there was none or it succeeded.
    static bool waitFor(const QString &path);
    static bool isPending(const QString &path);
    // Blocks until every pending step has ended (quitting, tests).
    static void waitForAll();
};
