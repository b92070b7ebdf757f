/*
 * Exercises a settings store kept in an ini file: typed getters and setters, exact keys, the
 * changed signal and entries the store did not write itself. The fixture owns one store on a file
 * in a temporary folder, and reopen() replaces it with a new one on the same file. Tests write,
 * reopen and then read, so a value that lived only in memory would be noticed. The damaged-entry
 * test closes the store, writes the ini text by hand and opens it again.
 */
#include "UserDefaults.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace {

class UserDefaultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        reopen();
    }

    // A fresh object on the same file, so values are checked as read back from disk.
    void reopen()
    {
        // There is no store yet on the call from SetUp, nor after a test has reset it; then there
        // is nothing to flush.
        if (m_defaults)
            m_defaults->synchronize();
        // Destroyed before the new one is built; assignment alone would construct the second store
        // while the first was still open on the file.
        m_defaults.reset();
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.ini")));
    }

    // Declared before the store, so it is destroyed after it and the folder is still there when
    // the store closes.
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
};

} // namespace

TEST_F(UserDefaultsTest, MissingKeyIsNotSet)
{
    const QString key = QStringLiteral("NeverWritten");
    // The typed getters answer false, 0 or empty for a missing key, so only contains() and an
    // invalid objectForKey() tell it from a stored zero.
    EXPECT_FALSE(m_defaults->contains(key));
    EXPECT_FALSE(m_defaults->objectForKey(key).isValid());
    EXPECT_TRUE(m_defaults->stringForKey(key).isEmpty());
    EXPECT_FALSE(m_defaults->boolForKey(key));
    EXPECT_EQ(m_defaults->integerForKey(key), 0);
    EXPECT_EQ(m_defaults->doubleForKey(key), 0.0);
    EXPECT_TRUE(m_defaults->arrayForKey(key).isEmpty());
    EXPECT_TRUE(m_defaults->dictionaryForKey(key).isEmpty());

    // Values that read as "false" or "0" are still set, unlike a missing key.
    m_defaults->setBoolForKey(false, QStringLiteral("Off"));
    m_defaults->setIntegerForKey(0, QStringLiteral("Zero"));
    m_defaults->setObjectForKey(QString(), QStringLiteral("Empty"));
    reopen();
    EXPECT_TRUE(m_defaults->contains(QStringLiteral("Off")));
    EXPECT_TRUE(m_defaults->contains(QStringLiteral("Zero")));
    EXPECT_TRUE(m_defaults->contains(QStringLiteral("Empty")));

    m_defaults->removeObjectForKey(QStringLiteral("Off"));
    // Setting an invalid QVariant removes the key, whereas the null QString above is a valid
    // variant and counts as set.
    m_defaults->setObjectForKey(QVariant(), QStringLiteral("Zero"));
    reopen();
    EXPECT_FALSE(m_defaults->contains(QStringLiteral("Off")));
    EXPECT_FALSE(m_defaults->contains(QStringLiteral("Zero")));
}

TEST_F(UserDefaultsTest, ValuesComeBackWithTheirTypes)
{
    // The 250 milliseconds would be lost if dates were stored in whole seconds.
    const QDateTime when(QDate(2023, 10, 5), QTime(8, 15, 30, 250), QTimeZone::utc());
    struct Case
    {
        const char *key;
        QVariant value;
    };
    // Strings such as "42" and "true" must not turn into numbers or bools. The integer is -(2^53 +
    // 1), which a double would round to -9007199254740992. The byte array is given its length, 6,
    // because its first byte is zero and would otherwise end it.
    const Case cases[] = {
        {"string", QStringLiteral("Lecture notes")},
        {"string that looks like a number", QStringLiteral("42")},
        {"string that looks like a bool", QStringLiteral("true")},
        {"string with commas and quotes", QStringLiteral("a, \"b\", c = d; @e")},
        {"integer", QVariant(qint64(-9007199254740993LL))},
        {"int", QVariant(7)},
        {"double", QVariant(0.1)},
        {"whole double", QVariant(2.0)},
        {"bool", QVariant(true)},
        {"date", QVariant(when)},
        {"data", QVariant(QByteArray("\x00\xff raw", 6))},
        {"list", QVariant(QVariantList{1, QStringLiteral("two"), 3.5, QVariantList{false}})},
        {"map",
         QVariant(QVariantMap{{QStringLiteral("title"), QStringLiteral("x")},
                              {QStringLiteral("url"), QVariantMap{{QStringLiteral("n"), qint64(5)}}}})},
    };
    for (const Case &c : cases)
        m_defaults->setObjectForKey(c.value, QString::fromLatin1(c.key));
    reopen();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const QVariant back = m_defaults->objectForKey(QString::fromLatin1(c.key));
        // Compared separately because QVariant equality converts between numeric types: an int 7
        // that came back as a qint64 would still be equal.
        EXPECT_EQ(back.typeId(), c.value.typeId()) << back.typeName();
        EXPECT_EQ(back, c.value);
    }
    EXPECT_EQ(m_defaults->integerForKey(QStringLiteral("integer")), -9007199254740993LL);
    EXPECT_EQ(m_defaults->doubleForKey(QStringLiteral("double")), 0.1);
    EXPECT_TRUE(m_defaults->boolForKey(QStringLiteral("bool")));
    // Scalars are converted to text, unlike the list and map below.
    EXPECT_EQ(m_defaults->stringForKey(QStringLiteral("int")), QStringLiteral("7"));
    // The nested list counts as one element, so 1, "two", 3.5 and the inner list make 4.
    EXPECT_EQ(m_defaults->arrayForKey(QStringLiteral("list")).size(), 4);
    EXPECT_EQ(m_defaults->dictionaryForKey(QStringLiteral("map")).size(), 2);
    // Asking for the wrong kind gives the empty answer, not a conversion.
    EXPECT_TRUE(m_defaults->arrayForKey(QStringLiteral("string")).isEmpty());
    EXPECT_TRUE(m_defaults->dictionaryForKey(QStringLiteral("list")).isEmpty());
    EXPECT_TRUE(m_defaults->stringForKey(QStringLiteral("map")).isEmpty());
}

TEST_F(UserDefaultsTest, KeysAreKeptExactly)
{
    const QStringList keys{
        QStringLiteral("folder/with/slashes"),
        QStringLiteral("/leading"),
        QStringLiteral("trailing/"),
        QStringLiteral("double//slash"),
        QStringLiteral("back\\slash"),
        QStringLiteral("percent%2Fencoded"),
        QStringLiteral("General"),
        QStringLiteral("spaces and = signs"),
        QStringLiteral("\u00fcml\u00e4ut"),
    };
    // Values start at 1 and differ per key: a lost key would read as 0, and of two keys that fell
    // together the earlier would show the later one's number.
    for (qsizetype i = 0; i < keys.size(); ++i)
        m_defaults->setIntegerForKey(i + 1, keys.at(i));
    reopen();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys.at(i).toStdString());
        EXPECT_EQ(m_defaults->integerForKey(keys.at(i)), i + 1);
    }
    // Keys that differ only in how a group separator would read stay apart.
    EXPECT_FALSE(m_defaults->contains(QStringLiteral("folder")));
    // These are forms that tidying or decoding would give, such as "double//slash" with its
    // slashes merged or "%2F" turned into a slash.
    EXPECT_FALSE(m_defaults->contains(QStringLiteral("leading")));
    EXPECT_FALSE(m_defaults->contains(QStringLiteral("double/slash")));
    EXPECT_FALSE(m_defaults->contains(QStringLiteral("back/slash")));
    EXPECT_FALSE(m_defaults->contains(QStringLiteral("percent/encoded")));
}

TEST_F(UserDefaultsTest, ChangedIsEmittedOnSetAndRemove)
{
    QSignalSpy spy(m_defaults.get(), &UserDefaults::changed);
    m_defaults->setObjectForKey(QStringLiteral("a"), QStringLiteral("iCloud/Folder"));
    m_defaults->removeObjectForKey(QStringLiteral("iCloud/Folder"));
    m_defaults->removeObjectForKey(QStringLiteral("never set"));
    // Removing a key that was never set emits nothing, so three calls give two signals, each
    // carrying the key with its slash as the caller wrote it.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("iCloud/Folder"));
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("iCloud/Folder"));
}

TEST_F(UserDefaultsTest, DamagedOrHandEditedEntriesAreReadSafely)
{
    // Closed first, so that no open store holds older contents or writes them over the hand-made
    // file.
    m_defaults.reset();
    QFile ini(m_dir.filePath(QStringLiteral("defaults.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\n"
              "truncated=@ByteArray(TQV1\\0\\0)\n"
              "foreign=@ByteArray(not ours)\n"
              "typed=5\n"
              "flag=true\n");
    ini.close();
    reopen();

    // An entry that cannot be decoded counts as missing, and contains() has to agree with
    // objectForKey() on that.
    for (const char *key : {"truncated", "foreign"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(m_defaults->contains(QString::fromLatin1(key)));
        EXPECT_FALSE(m_defaults->objectForKey(QString::fromLatin1(key)).isValid());
    }
    // Plain ini text carries no type, so the same "5" has to serve as an integer and as a double.
    EXPECT_EQ(m_defaults->integerForKey(QStringLiteral("typed")), 5);
    EXPECT_EQ(m_defaults->doubleForKey(QStringLiteral("typed")), 5.0);
    EXPECT_TRUE(m_defaults->boolForKey(QStringLiteral("flag")));

    // A damaged entry can be replaced and removed like any other.
    m_defaults->setIntegerForKey(9, QStringLiteral("truncated"));
    EXPECT_EQ(m_defaults->integerForKey(QStringLiteral("truncated")), 9);
    m_defaults->setObjectForKey(QStringLiteral("x"), QStringLiteral("foreign"));
    m_defaults->removeObjectForKey(QStringLiteral("foreign"));
    // Reads from disk again, to show that the old damaged entries do not come back.
    reopen();
    EXPECT_FALSE(m_defaults->contains(QStringLiteral("foreign")));
    EXPECT_EQ(m_defaults->integerForKey(QStringLiteral("truncated")), 9);
}
