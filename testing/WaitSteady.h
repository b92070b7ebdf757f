#pragma once
// Waiting for a widget to settle: layouts run in bursts of queued events and timers, so a test
// that compares geometry waits until what it compares stops changing, not for a fixed time.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <functional>

// Runs the event loop until value() answers the same for `steadyRounds` rounds in a row
// (intervalMs apart), or until timeoutMs has passed; true when it became steady.
template<typename Value>
bool waitUntilSteady(const std::function<Value()> &value, int timeoutMs = 5000, int steadyRounds = 5,
                     int intervalMs = 20)
{
    const QDeadlineTimer deadline(timeoutMs);
    Value last = value();
    int same = 0;
    while (!deadline.hasExpired()) {
        QTest::qWait(intervalMs);
        const Value now = value();
        same = now == last ? same + 1 : 0;
        last = now;
        if (same >= steadyRounds)
            return true;
    }
    return false;
}
