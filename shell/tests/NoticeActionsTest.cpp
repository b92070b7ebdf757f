/*
 * Triggers six Help menu commands through the menu itself and checks what comes out at the far
 * end: addresses handed to openUrl, requests made through the fetcher, and one run of the tour.
 * The openUrl service is replaced, so addresses are collected rather than opened.
 */
#include "NoticeActions.h"

#include "HttpsFetcherFake.h"
#include "MainMenu.h"
#include "Upgrader.h"
#include "UserDefaults.h"

#include <QAction>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The Help menu's commands reach the notice actions at the end of the chain.
TEST(NoticeActionsTest, HelpMenuCommandsOpenMailsPagesAndTheTour)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.ini"));
    defaults.setObjectForKey(QString("care@example.org"), "SupportEmailAddress");
    QList<QUrl> opened;
    ShellServices services;
    services.openUrl = [&](const QUrl &url) {
        opened << url;
        return true;
    };
    FakeFetcher fetcher;
    Upgrader upgrader(fetcher, defaults, services);
    NoticeActions notices(defaults, services, upgrader);
    int tours = 0;
    notices.setTourRunner([&] { ++tours; });
    MainMenu menu(defaults, nullptr, {});
    menu.setAppResponders({&notices});

    // The order counts: the checks below find the mails, the page and the two requests by their
    // position.
    for (const char *command :
         {"emailSupport:", "reportBug:", "supportWebsite:", "upgrade:", "rate:", "welcomeToWharlowModal:"}) {
        SCOPED_TRACE(command);
        QAction *action = menu.actionForCommand(command);
        ASSERT_TRUE(action);
        action->trigger();
    }
    ASSERT_GE(opened.size(), 3);
    EXPECT_TRUE(opened.at(0).toEncoded().startsWith("mailto:care@example.org?subject=Mac-Support&body=%0A"));
    EXPECT_TRUE(
        opened.at(1).toEncoded().startsWith("mailto:care@example.org?subject=Mac-Error-Report&body="));
    EXPECT_EQ(opened.at(2).scheme(), "https");
    // The two requests come from upgrade: and rate:, told apart by the source in the query, LITE
    // and then RATE.
    ASSERT_EQ(fetcher.requested.size(), 2);
    EXPECT_TRUE(fetcher.requested.at(0).query().startsWith("app=tonequill-mac&source=LITE&country="));
    EXPECT_TRUE(fetcher.requested.at(1).query().startsWith("app=tonequill-mac&source=RATE&country="));
    EXPECT_EQ(tours, 1);
}
