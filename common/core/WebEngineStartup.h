#pragma once
#include <QCoreApplication>
#include <QString>
#include <functional>

// Whether this process may start the web engine. For the administrator (root) the engine's
// sandbox cannot run, and the engine then ends the whole process as it starts, open notes and
// all. So every place that makes the engine's first object (a profile, a page, a view) asks here
// first, and what would need the engine is refused with the reason instead. For root the answer
// is yes only when the sandbox is already off (QTWEBENGINE_DISABLE_SANDBOX, or --no-sandbox in
// QTWEBENGINE_CHROMIUM_FLAGS) or the user default "WebEngineWithoutSandbox" asks for that, in
// which case it is switched off here, before the engine starts. Main thread.
class WebEngineStartup
{
    Q_DECLARE_TR_FUNCTIONS(WebEngineStartup)
public:
    // The user default that lets the engine run without its sandbox as root.
    static const QString WithoutSandboxKey;

    // True when the engine may start now; false, with the reason to show the user, when not.
    // A yes first runs what setBeforeStart() gave, and its no is the answer.
    static bool mayStart(QString *errorText = nullptr);
    // What must be ready before the engine's first object is made (the application's shared
    // graphics context, the web module that holds the engine); run by every yes of mayStart(), so
    // it must return at once when done. False, with the reason to show the user, refuses.
    static void setBeforeStart(std::function<bool(QString *errorText)> work);
    // For tests: answers in place of "the effective user is root"; an empty function asks the
    // system again.
    static void setRunsAsRootForTesting(std::function<bool()> answer);
};
