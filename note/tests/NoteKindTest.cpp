/*
 * Runs each extension in the table through both lookups in turn, from extension to note kind and
 * from that kind to its file type.
 */
#include "NoteKind.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace {

TEST(NoteKindTest, KindFromExtension)
{
    // Case makes no difference, "wharlow" leads to the linkery kind, and an unknown extension
    // gives an empty kind, whose type is empty too.
    struct Case
    {
        const char *extension;
        const char *kind;
        const char *type;
    } cases[] = {
        {"tonequill", "tonequill", "com.quorvane.tonequill3"},
        {"folianne", "folianne", "com.Quorvane.Folianne"},
        {"reelquist", "reelquist", "com.Quorvane.Reelquist"},
        {"linkery", "linkery", "com.Quorvane.Linkery"},
        {"omfld", "omfld", "com.Quorvane.Omnifold"},
        {"wharlow", "linkery", "com.Quorvane.Linkery"},
        {"TONEQUILL", "tonequill", "com.quorvane.tonequill3"},
        {"Wharlow", "linkery", "com.Quorvane.Linkery"},
        {"OMFLD", "omfld", "com.Quorvane.Omnifold"},
        {"caf", "", ""},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extension);
        const QString kind = NoteKind::kindForExtension(c.extension);
        EXPECT_EQ(kind, QString(c.kind));
        EXPECT_EQ(NoteKind::fileTypeForKind(kind), QString(c.type));
    }
}

} // namespace
