/*
 * Runs single elements through the property list reader and checks which resulting values count as
 * numbers: integers, reals and booleans do, while text, dates, data and containers do not. Each
 * element is wrapped in a minimal document, so the tested type is the one the reader really chose.
 */
#include "PropertyListNumber.h"

#include "PropertyList.h"

#include <QVariant>
#include <gtest/gtest.h>

// Every number the reader makes counts, whatever width it chose; text that looks like a number
// does not.
TEST(PropertyListNumberTest, ReaderNumbersAndBooleansCountTextAndDatesDoNot)
{
    struct Case
    {
        const char *element;
        bool number;
    } const cases[] = {
        {"<integer>3</integer>", true},
        {"<integer>-9223372036854775808</integer>", true},
        {"<integer>18446744073709551615</integer>", true},
        {"<real>1.5</real>", true},
        {"<real>nan</real>", true},
        {"<true/>", true},
        {"<false/>", true},
        {"<string>3</string>", false},
        {"<string>1,5</string>", false},
        {"<date>2020-01-01T00:00:00Z</date>", false},
        {"<data>AAEC</data>", false},
        {"<array><integer>1</integer></array>", false},
        {"<dict/>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.element);
        const QByteArray xml = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">") +
                               c.element + "</plist>";
        QString reason;
        const std::optional<QVariant> value = PropertyList::fromXml(xml, &reason);
        // Stops the test here, since the next line dereferences the value.
        ASSERT_TRUE(value) << reason.toStdString();
        EXPECT_EQ(PropertyListNumber::isNumber(*value), c.number) << value->typeName();
    }
    // An invalid variant is no number, while a float counts although the reader gives reals as
    // double.
    EXPECT_FALSE(PropertyListNumber::isNumber(QVariant()));
    EXPECT_TRUE(PropertyListNumber::isNumber(QVariant(1.5f)));
}
