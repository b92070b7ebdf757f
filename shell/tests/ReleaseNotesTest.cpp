/*
 * Runs the release notes alert through a table of languages and button presses, with lambdas
 * standing in for the alert box, the URL opener and the rating action. Each row checks the return
 * value, the number of alerts and what the pressed button set off.
 */
#include "ReleaseNotes.h"

#include <gtest/gtest.h>

TEST(ReleaseNotesTest, ShownToEnglishSpeakersWithMailAndRateButtons)
{
    const struct Case
    {
        const char *language;
        int pressed;
        bool shown;
        const char *opened; // nullptr: nothing opened
        int rated;
    } cases[] = {
        {"en-GB", 0, true, nullptr, 0}, {"en", 1, true, "mailto:care@example.org?subject=Tonequill-Mac", 0},
        {"en-US", 2, true, nullptr, 1}, {"de-DE", 0, false, nullptr, 0},
        {"", 0, false, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        QStringList alerts;
        QList<QUrl> opened;
        ShellServices services;
        services.runAlert = [&](const QString &message, const QStringList &buttons) {
            alerts << message;
            EXPECT_EQ(buttons, (QStringList{"OK", "Email", "Rate"}));
            // The answer is an index into the button list: 1 is Email and must open the mail
            // address, 2 is Rate and must only count up rated.
            return c.pressed;
        };
        services.openUrl = [&](const QUrl &url) {
            opened << url;
            return true;
        };
        int rated = 0;
        EXPECT_EQ(ReleaseNotes::showForLanguage(c.language, services, "care@example.org", [&] { ++rated; }),
                  c.shown);
        EXPECT_EQ(alerts.size(), c.shown ? 1 : 0);
        EXPECT_EQ(opened.size(), c.opened ? 1 : 0);
        // A failed EXPECT_EQ does not stop the test, so first() needs its own guard against an
        // empty list.
        if (c.opened && !opened.isEmpty()) {
            EXPECT_EQ(opened.first().toEncoded(), QByteArray(c.opened));
        }
        EXPECT_EQ(rated, c.rated);
    }
    EXPECT_TRUE(ReleaseNotes::message().startsWith("Thanks for using Tonequill!"));
    EXPECT_FALSE(ReleaseNotes::message().contains("_RELEASE_NOTES_LEGACY"));
}
