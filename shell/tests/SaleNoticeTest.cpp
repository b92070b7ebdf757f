/*
 * Checks when a sale notice may appear and what showing it leaves behind. The time of the last
 * showing is kept in the defaults under SaleMessageDisplayedDate, so one showing holds back the
 * next for 18 hours. Each test passes the time in and starts from its own empty defaults file.
 */
#include "SaleNotice.h"

#include "UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
const QDateTime kNow(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
}

TEST(SaleNoticeTest, ShownAtMostOnceIn18HoursAndNeverWhileBusy)
{
    // 64800 is 18 * 3600, so the row at exactly 18 hours shows that the limit itself already
    // allows the notice.
    const struct Case
    {
        const char *name;
        qint64 shownSecondsAgo; // -1: never shown
        bool busy;
        bool expected;
    } cases[] = {
        {"never shown", -1, false, true},          {"never shown, recording", -1, true, false},
        {"17 hours ago", 17 * 3600, false, false}, {"exactly 18 hours ago", 64800, false, true},
        {"a day ago", 24 * 3600, false, true},     {"a day ago, playing", 24 * 3600, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath("defaults.ini"));
        if (c.shownSecondsAgo >= 0)
            defaults.setObjectForKey(kNow.addSecs(-c.shownSecondsAgo), "SaleMessageDisplayedDate");
        EXPECT_EQ(SaleNotice::shouldShow(defaults, c.busy, kNow), c.expected);
    }
}

TEST(SaleNoticeTest, ShowingStoresTheTimeAndUpgradeOpensTheStore)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.ini"));
    QStringList shown;
    int pressed = 0; // "Upgrade"
    ShellServices services;
    services.runAlert = [&](const QString &message, const QStringList &buttons) {
        shown << message;
        EXPECT_EQ(buttons, (QStringList{"Upgrade", "Cancel"}));
        return pressed;
    };
    int upgrades = 0;
    const auto upgrade = [&] { ++upgrades; };

    // A refusal while busy stores no time, so it does not use up the 18 hours and the next call
    // can show the notice.
    EXPECT_FALSE(SaleNotice::saleFoundWithMessage("Half price", true, defaults, services, upgrade, kNow));
    EXPECT_FALSE(defaults.contains("SaleMessageDisplayedDate"));

    EXPECT_TRUE(SaleNotice::saleFoundWithMessage("Half price", false, defaults, services, upgrade, kNow));
    EXPECT_EQ(defaults.objectForKey("SaleMessageDisplayedDate").toDateTime(), kNow);
    EXPECT_EQ(upgrades, 1);

    EXPECT_FALSE(
        SaleNotice::saleFoundWithMessage("Again", false, defaults, services, upgrade, kNow.addSecs(3600)));
    pressed = 1; // "Cancel"
    EXPECT_TRUE(
        SaleNotice::saleFoundWithMessage("Later", false, defaults, services, upgrade, kNow.addDays(1)));
    // Cancel still counts as a showing and returns true, but the upgrade action runs only for
    // button 0, so the count stays at 1.
    EXPECT_EQ(upgrades, 1);
    EXPECT_EQ(shown, (QStringList{"Half price", "Later"}));
}
