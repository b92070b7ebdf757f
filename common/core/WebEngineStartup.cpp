/*
 * Decides whether the web engine may start, from the effective user, two environment variables and
 * a user default. A process that is not root, or whose sandbox is already off, goes straight to
 * the installed preparation work, whose answer becomes the result. Root with the sandbox on needs
 * the user default; without it the start is refused with a text for the user.
 */
#include "WebEngineStartup.h"

#include "CommonLog.h"
#include "UserDefaults.h"

#include <unistd.h>

const QString WebEngineStartup::WithoutSandboxKey = QStringLiteral("WebEngineWithoutSandbox");

namespace {

// A function-local static, so it exists on first use whatever the order of static initialisation.
std::function<bool()> &runsAsRootForTesting()
{
    static std::function<bool()> answer;
    return answer;
}

std::function<bool(QString *)> &beforeStart()
{
    static std::function<bool(QString *)> work;
    return work;
}

bool runsAsRoot()
{
    if (const std::function<bool()> &answer = runsAsRootForTesting())
        return answer();
    // The effective user counts, so a process that has dropped its root rights passes as a normal
    // one.
    return ::geteuid() == 0;
}

// The engine reads both variables when it starts: either switches its sandbox off.
bool sandboxSwitchedOff()
{
    // Being set is enough; the value, even "0", does not matter.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return true;
    const QStringList flags =
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Compares whole words, so a longer flag that merely contains this text does not count.
    return flags.contains(QStringLiteral("--no-sandbox"));
}

} // namespace

bool WebEngineStartup::mayStart(QString *errorText)
{
    const auto yes = [errorText] {
        if (const std::function<bool(QString *)> &work = beforeStart())
            return work(errorText);
        return true;
    };
    if (!runsAsRoot() || sandboxSwitchedOff())
        return yes();
    UserDefaults &defaults = UserDefaults::standard();
    if (defaults.boolForKey(WithoutSandboxKey)) {
        qCWarning(lcCommon) << "running as root: the web engine starts without its sandbox, as"
                            << WithoutSandboxKey << "asks";
        // Must precede yes(), whose work may load the engine. Later calls then find the sandbox
        // switched off and do not log the warning again.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        return yes();
    }
    qCWarning(lcCommon) << "running as root: the web engine is not started, its sandbox cannot run";
    if (errorText)
        *errorText = tr("Web pages, web notes and ePub books cannot be shown while Tonequill runs as root: "
                        "the web engine that shows them does not start for root with its sandbox on.\n\n"
                        "Quit Tonequill and start it again as a normal user. To run the web engine without "
                        "its sandbox instead, add the line \"%1=true\" under [General] in Tonequill's "
                        "settings file (%2) and try again.")
                         .arg(WithoutSandboxKey, defaults.fileName());
    return false;
}

void WebEngineStartup::setBeforeStart(std::function<bool(QString *errorText)> work)
{
    beforeStart() = std::move(work);
}

void WebEngineStartup::setRunsAsRootForTesting(std::function<bool()> answer)
{
    runsAsRootForTesting() = std::move(answer);
}
