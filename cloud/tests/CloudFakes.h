/*
 * Test doubles for the cloud code: a clock moved by hand, a list that records the calls it gets,
 * and an archiver that runs the system's tar. Timer actions run on the thread that calls
 * advance(), so a test decides when they happen.
 */
#pragma once
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStringList>
#include <map>

#include "CloudArchiver.h"
#include "CloudTimers.h"
#include "CloudUpdateTarget.h"

// A clock the test moves by hand: actions run inside advance(), in the order they fall due.
class FakeCloudTimers : public CloudTimers
{
public:
    struct Timer
    {
        // A point on the same scale as now, not a delay.
        double due = 0;
        double interval = 0;
        bool repeating = false;
        std::function<void()> action;
    };

    Id start(double seconds, bool repeating, std::function<void()> action) override
    {
        QMutexLocker lock(&mutex);
        const Id id = next++;
        timers[id] = {now + seconds, seconds, repeating, std::move(action)};
        return id;
    }
    void cancel(Id id) override
    {
        QMutexLocker lock(&mutex);
        timers.erase(id);
    }
    // Each round runs the earliest timer due by the end, with now set to its time, so an action
    // can start timers that still run in the same call. A repeating timer of 2 seconds, advanced
    // by 5 from 0, runs at 2 and 4 and leaves now at 5. Its interval must be above zero, or the
    // loop would not end.
    void advance(double seconds)
    {
        const double end = now + seconds;
        for (;;) {
            std::function<void()> action;
            {
                QMutexLocker lock(&mutex);
                auto due = timers.end();
                // The small margin absorbs rounding in added seconds. On a tie the lower id,
                // started earlier, wins.
                for (auto it = timers.begin(); it != timers.end(); ++it)
                    if (it->second.due <= end + 1e-9 &&
                        (due == timers.end() || it->second.due < due->second.due))
                        due = it;
                if (due == timers.end())
                    break;
                now = due->second.due;
                // Copied so that it can run after the lock is released: an action may call start
                // or cancel, which take the same mutex.
                action = due->second.action;
                if (due->second.repeating)
                    due->second.due += due->second.interval;
                else
                    timers.erase(due);
            }
            action();
        }
        now = end;
    }
    // The waits still pending, in seconds from now.
    std::vector<double> pending() const
    {
        QMutexLocker lock(&mutex);
        std::vector<double> waits;
        for (const auto &[id, timer] : timers)
            waits.push_back(timer.due - now);
        return waits;
    }

    mutable QMutex mutex;
    std::map<Id, Timer> timers;
    Id next = 1;
    double now = 0;
};

// Stands for the subject list: records what the update loop tells it (on the loop's thread).
class FakeSubjectList : public CloudUpdateTarget
{
public:
    void updateFor(const QString &changedPath) override { add("updateFor " + changedPath); }
    void reload() override { add("reload"); }
    void reloadProj() override { add("reloadProj"); }
    QStringList calls() const
    {
        QMutexLocker lock(&mutex);
        return received;
    }

private:
    void add(const QString &call)
    {
        QMutexLocker lock(&mutex);
        received << call;
    }
    mutable QMutex mutex;
    QStringList received;
};

// Packs with the system's tar, an independent writer of the format.
class SystemTarArchiver : public CloudArchiver
{
public:
    bool untarFileTo(const QString &archive, const QString &folder) override
    {
        // execute waits for tar and gives its exit code, or a negative number if it crashed or did
        // not start.
        return QProcess::execute("tar", {"-xf", archive, "-C", folder}) == 0;
    }
    bool tarFolderTo(const QString &folder, const QString &archive) override
    {
        return QProcess::execute("tar", {"--format=ustar", "-cf", archive, "-C", folder, "."}) == 0;
    }
    bool tarMultiLevelFolderTo(const QString &folder, const QString &archive) override
    {
        return tarFolderTo(folder, archive);
    }
};
