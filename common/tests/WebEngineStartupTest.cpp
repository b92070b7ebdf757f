/*
 * Checks when the web engine may start: running as root is refused unless the sandbox is already
 * off or the user asked for that, and a hook that runs before the start can refuse as well. The
 * decision depends on environment variables, a stored user default and two replaceable functions,
 * all of which outlive a single test. Each test therefore sets what it depends on and puts it back
 * through scope objects.
 */
#include "WebEngineStartup.h"

#include "UserDefaults.h"

#include <QScopeGuard>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Sets an environment variable (nullopt: removes it) and puts the old value back when it goes.
class EnvironmentValue
{
public:
    // The old value is captured before set() overwrites it. qgetenv() returns an empty array for
    // an unset variable as well as for an empty one, so the separate check is needed to restore
    // the right one of the two.
    EnvironmentValue(const char *name, const std::optional<QByteArray> &value)
        : m_name(name), m_was(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~EnvironmentValue() { set(m_was); }

private:
    void set(const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char *m_name;
    std::optional<QByteArray> m_was;
};

TEST(WebEngineStartupTest, RootIsRefusedUnlessTheSandboxIsOffOrTheUserAskedForThat)
{
    struct Case
    {
        const char *name;
        bool root;
        std::optional<QByteArray> disableSandbox;
        std::optional<QByteArray> flags;
        bool userAsked;
        bool mayStart;
        // Whether the sandbox variable is set after the call. It is when it was set beforehand or
        // when the stored default asked for it; a --no-sandbox flag permits the start but leaves
        // the variable alone.
        bool sandboxOffAfter;
    };
    // The flag has to match as a whole word: "--foo --no-sandbox" lets root start, while
    // "--no-sandboxing" merely begins the same way and does not.
    const Case cases[] = {
        {"normal user", false, std::nullopt, std::nullopt, false, true, false},
        {"root", true, std::nullopt, std::nullopt, false, false, false},
        {"root, sandbox variable", true, QByteArray("1"), std::nullopt, false, true, true},
        {"root, no-sandbox flag among others", true, std::nullopt, QByteArray("--foo --no-sandbox"), false,
         true, false},
        {"root, other flags only", true, std::nullopt, QByteArray("--no-sandboxing"), false, false, false},
        {"root, user default", true, std::nullopt, std::nullopt, true, true, true},
    };
    UserDefaults &defaults = UserDefaults::standard();
    const auto restore = qScopeGuard([&] {
        WebEngineStartup::setRunsAsRootForTesting({});
        defaults.removeObjectForKey(WebEngineStartup::WithoutSandboxKey);
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that its destructor also undoes a variable set by mayStart()
        // itself; otherwise the user default case would leave the sandbox off for whatever runs
        // next.
        const EnvironmentValue sandbox("QTWEBENGINE_DISABLE_SANDBOX", c.disableSandbox);
        const EnvironmentValue flags("QTWEBENGINE_CHROMIUM_FLAGS", c.flags);
        WebEngineStartup::setRunsAsRootForTesting([&c] { return c.root; });
        // Both branches write, since the default is stored and would otherwise carry over from the
        // case before.
        if (c.userAsked)
            defaults.setBoolForKey(true, WebEngineStartup::WithoutSandboxKey);
        else
            defaults.removeObjectForKey(WebEngineStartup::WithoutSandboxKey);
        QString reason;
        EXPECT_EQ(WebEngineStartup::mayStart(&reason), c.mayStart);
        // A refusal says why and what to do; the engine's own switch is set only as asked.
        EXPECT_EQ(reason.contains(QStringLiteral("runs as root")), !c.mayStart) << reason.toStdString();
        EXPECT_EQ(reason.contains(WebEngineStartup::WithoutSandboxKey), !c.mayStart);
        EXPECT_EQ(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"), c.sandboxOffAfter);
    }
}

TEST(WebEngineStartupTest, WhatMustBeReadyFirstRunsOnEveryYesAndItsNoRefuses)
{
    // The hook below refers to locals of this test, so it must not stay installed after the test
    // ends.
    const auto restore = qScopeGuard([] {
        WebEngineStartup::setBeforeStart({});
        WebEngineStartup::setRunsAsRootForTesting({});
    });
    WebEngineStartup::setRunsAsRootForTesting([] { return false; });
    int runs = 0;
    bool ready = true;
    // Counts its calls, so the test can tell a refusal by the hook from one made before the hook
    // was reached.
    WebEngineStartup::setBeforeStart([&](QString *errorText) {
        ++runs;
        if (!ready && errorText)
            *errorText = QStringLiteral("the web module is missing");
        return ready;
    });
    EXPECT_TRUE(WebEngineStartup::mayStart());
    EXPECT_EQ(runs, 1);
    ready = false;
    QString reason;
    EXPECT_FALSE(WebEngineStartup::mayStart(&reason));
    EXPECT_EQ(reason, QStringLiteral("the web module is missing"));
    // A refusal of the engine itself does not get as far.
    WebEngineStartup::setRunsAsRootForTesting([] { return true; });
    const EnvironmentValue sandbox("QTWEBENGINE_DISABLE_SANDBOX", std::nullopt);
    const EnvironmentValue flags("QTWEBENGINE_CHROMIUM_FLAGS", std::nullopt);
    UserDefaults::standard().removeObjectForKey(WebEngineStartup::WithoutSandboxKey);
    EXPECT_FALSE(WebEngineStartup::mayStart());
    // Still 2: the root check refused first, so the hook did not run a third time.
    EXPECT_EQ(runs, 2);
}

} // namespace
