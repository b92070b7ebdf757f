/*
 * Runs a table of typed names through the safety check and the cleaning, and confirms that a
 * non-empty cleaned name is safe.
 */
#include "ItemNames.h"

#include <gtest/gtest.h>

namespace {

TEST(ItemNamesTest, SafeNamesAndCleaning)
{
    struct Case
    {
        QString typed;
        bool safe;
        QString cleaned;
    };
    // Cleaning "../../etc" drops the leading dots and turns slashes into dashes, giving "-..-etc".
    // "  . Physics " shows that a safe name may still be changed.
    const Case cases[] = {
        {"Biology", true, "Biology"},
        {"Week 3.1", true, "Week 3.1"},
        {"", false, ""},
        {"..", false, ""},
        {".", false, ""},
        {"../../etc", false, "-..-etc"},
        {"..;..;x", false, ";..;x"},
        {".hidden", false, "hidden"},
        {"a/b", false, "a-b"},
        {QString("tab\there"), false, "tabhere"},
        {QString("bell\x07") + QChar(0x85), false, "bell"},
        {"  . Physics ", true, "Physics "},
        {QString::fromUtf8("Ünïcode ✓"), true, QString::fromUtf8("Ünïcode ✓")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(IsSafeItemName(c.typed), c.safe);
        EXPECT_EQ(CleanedItemName(c.typed), c.cleaned);
        if (!CleanedItemName(c.typed).isEmpty()) {
            EXPECT_TRUE(IsSafeItemName(CleanedItemName(c.typed)));
        }
    }
}

} // namespace
