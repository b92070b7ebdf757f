#pragma once

// Launch timings for finding what delays the first window: with TONEQUILL_LAUNCH_TRACE set in the
// environment, each mark writes one line to stderr with the milliseconds since the process
// started (the launcher's start included: it replaces itself with the application) and the step.
// Without the variable a mark costs one cached check. Any thread.
class LaunchTrace
{
public:
    static bool enabled();
    // `step` is plain text, e.g. "note read".
    static void mark(const char *step);
};
