/*
 * Checks how support mail addresses are built and which recipient they get. The first two tests
 * compare the encoded form of the returned URL, because a decoded one would hide whether a
 * reserved character was escaped. The last test stores values in a temporary settings file and
 * reads the recipient back through the same object.
 */
#include "SupportMail.h"

#include "MakerAddresses.h"
#include "UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SupportMailTest, SubjectAndBodyArePercentEncoded)
{
    // Each row guards against text ending its field early: a bare & in the body would begin a cc
    // field, so "x&cc=" has to come out as "x%26cc%3D". The first row also shows that an empty
    // body leaves out the body field.
    const struct Case
    {
        const char *name;
        QString subject;
        QString body;
        QByteArray expected;
    } cases[] = {
        {"plain", "Mac-Support", "", "mailto:help@quorvane.com?subject=Mac-Support"},
        {"field separators", "a&b=c", "x&cc=evil@example.com#frag?q",
         "mailto:help@quorvane.com?subject=a%26b%3Dc&body=x%26cc%3Devil%40example.com%23frag%3Fq"},
        {"line feeds and spaces", "Tonequill-Mac", "one two\n\nthree+four",
         "mailto:help@quorvane.com?subject=Tonequill-Mac&body=one%20two%0A%0Athree%2Bfour"},
        {"non-ASCII as UTF-8", QString::fromUtf8("Grüße"), QString::fromUtf8("€ 5"),
         "mailto:help@quorvane.com?subject=Gr%C3%BC%C3%9Fe&body=%E2%82%AC%205"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url = SupportMail::mailURL("help@quorvane.com", c.subject, c.body);
        ASSERT_TRUE(url.isValid());
        EXPECT_EQ(url.toEncoded(), c.expected);
    }
    EXPECT_FALSE(SupportMail::mailURL({}, "Mac-Support").isValid());
}

TEST(SupportMailTest, MenuMailsCarryTheSystemInformation)
{
    EXPECT_EQ(
        SupportMail::systemInformationBody("Debian 12", "3.1"),
        "\n\n\n\n------------System Information------------\nOS Version: Debian 12\nApp Version: 3.1\n");
    const QByteArray report = SupportMail::reportBugURL("help@quorvane.com").toEncoded();
    // Only the beginning is compared, since the version text that follows depends on the machine.
    EXPECT_TRUE(
        report.startsWith("mailto:help@quorvane.com?subject=Mac-Error-Report&body=%0A%0A%0A%0A------------"
                          "System%20Information------------%0AOS%20Version%3A%20"));
    EXPECT_TRUE(
        SupportMail::emailSupportURL("help@quorvane.com").toEncoded().contains("?subject=Mac-Support&body="));
}

TEST(SupportMailTest, SupportAddressSettingMustBeOnePlainAddress)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.ini"));
    // Read before anything is stored, so this is the value for an absent setting.
    const QString fallback = MakerAddresses::supportEmailAddress(defaults);
    EXPECT_FALSE(fallback.isEmpty());
    defaults.setObjectForKey(QString("care@example.org"), "SupportEmailAddress");
    EXPECT_EQ(MakerAddresses::supportEmailAddress(defaults), "care@example.org");
    // These would add a query field, a second recipient and a header line.
    for (const char *bad : {"care@example.org?cc=x@y.z", "a@b.c, d@e.f", "care@example.org\nBcc: x@y.z"}) {
        SCOPED_TRACE(bad);
        defaults.setObjectForKey(QString::fromUtf8(bad), "SupportEmailAddress");
        EXPECT_EQ(MakerAddresses::supportEmailAddress(defaults), fallback);
    }
}
