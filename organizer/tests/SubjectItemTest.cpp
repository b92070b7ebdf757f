/*
 * Checks how attachments, links, memos and assignments are named, stored, read back and opened,
 * mostly with tables of inputs and expected results run through one loop. Tests that touch the
 * disk work in a temporary folder of their own. Opening goes through a handler set in
 * DesktopOpener, so the test sees the decision and no program starts; the handler has to be taken
 * out again before the test ends.
 */
#include "SubjectItem.h"
#include "DesktopOpener.h"
#include "ItemMetadata.h"
#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A failed assertion here leaves only this helper: the calling test is marked as failed but runs
// on.
void touch(const QString &path, const QByteArray &content = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A file that cannot be opened gives the same empty result as an empty one, so the tests compare
// with text that is not empty.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(SubjectItemTest, AttachmentNamesAreNumberedFromTheSourceName)
{
    QTemporaryDir dir;
    for (const char *name : {"report.pdf", "report-1.pdf", "readme", "notes.tar.gz"})
        touch(dir.filePath(name));
    // The number goes before the last full stop and counts up from 1 until a name is free:
    // report.pdf and report-1.pdf exist, which gives report-2.pdf. metadata.xml is not in the
    // folder and is still numbered, as that name is reserved.
    struct Case
    {
        const char *name, *expected;
    } cases[] = {
        {"report.pdf", "report-2.pdf"},     {"readme", "readme-1."}, // no extension: the full stop stays
        {"notes.tar.gz", "notes.tar-1.gz"}, {"fresh.txt", "fresh.txt"},
        {"metadata.xml", "metadata-1.xml"}, // never the item's own metadata
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SubjectItem::uniqueAttachmentPath(dir.path(), c.name), dir.filePath(c.expected));
    }
}

TEST(SubjectItemTest, NamesFromOutsideBecomeOnePlainComponent)
{
    // Percent codes are decoded before separators are replaced. "..%2F..%2Fetc%2Fpasswd" becomes
    // "../../etc/passwd", then ".._.._etc_passwd", and loses its leading full stops. A name made
    // only of full stops ends up empty, so callers have to expect that.
    struct Case
    {
        const char *in, *out;
    } cases[] = {
        {"week3.html", "week3.html"}, {"..", ""},
        {".bashrc", "bashrc"},        {"..%2F..%2Fetc%2Fpasswd", "_.._etc_passwd"},
        {"a/b\\c", "a_b_c"},          {"  . hidden", "hidden"},
        {"tab\there", "tab_here"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(SubjectItem::cleanFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

TEST(SubjectItemTest, ShortcutFilesHoldTheAddressUnderACleanName)
{
    // The base is the cleaned last part of the path without its ending, or "link" when the path
    // has none. "..%2F..%2F.profile" is cleaned to "_.._.profile", and dropping the ending leaves
    // "_.._".
    struct Case
    {
        const char *url, *base;
    } cases[] = {
        {"https://example.org/course/week3.html", "week3"},
        {"https://example.org/", "link"},
        {"https://example.org", "link"},
        {"https://example.org/a/..%2F..%2F.profile", "_.._"},
        {"https://example.org/.hidden.html", "hidden"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(SubjectItem::shortcutBaseName(QUrl(c.url)), c.base);
    }
    // The address is stored in its encoded form, so the space is written as %20.
    EXPECT_EQ(SubjectItem::shortcutContent(QUrl("https://example.org/a b?q=1")),
              QByteArray("[InternetShortcut]\nURL=https://example.org/a%20b?q=1\n"));

    QTemporaryDir dir;
    const QString folder = dir.filePath("X.assignment");
    // The folder does not exist yet; the first write has to create it.
    const QString first = SubjectItem::writeInternetShortcut(folder, QUrl("https://example.org/"));
    const QString second = SubjectItem::writeInternetShortcut(folder, QUrl("https://example.org/"));
    EXPECT_EQ(first, folder + "/link.url");
    // The same address again does not replace the first shortcut but gets the next free name.
    EXPECT_EQ(second, folder + "/link-1.url");
    EXPECT_EQ(contents(second), QByteArray("[InternetShortcut]\nURL=https://example.org/\n"));

    QString why;
    // A refused address gives an empty path and a reason in why.
    EXPECT_TRUE(SubjectItem::writeInternetShortcut(folder, QUrl("javascript:alert(1)"), &why).isEmpty());
    EXPECT_FALSE(why.isEmpty());
}

// Two names are joined by "and" alone; from three on, a comma also stands before the "and".
TEST(SubjectItemTest, NamesAreJoinedForTheCopiedMessage)
{
    struct Case
    {
        QStringList names;
        const char *joined;
    } cases[] = {
        {{}, ""},
        {{"a"}, "a"},
        {{"a", "b"}, "a and b"},
        {{"a", "b", "c"}, "a, b, and c"},
        {{"a", "b", "c", "d"}, "a, b, c, and d"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.joined);
        EXPECT_EQ(SubjectItem::joinNames(c.names), c.joined);
    }
}

TEST(SubjectItemTest, CopiesKeepTheirNameAndFailuresSaySo)
{
    QTemporaryDir dir;
    touch(dir.filePath(".secret"), "s");
    const QString folder = dir.filePath("A.assignment");
    const QString copied = SubjectItem::copyAttachment(folder, dir.filePath(".secret"));
    EXPECT_EQ(copied, folder + "/secret"); // shown in the list, not hidden by its dot
    EXPECT_EQ(contents(copied), "s");
    EXPECT_EQ(SubjectItem::attachments(folder), QStringList{"secret"});

    QString why;
    EXPECT_TRUE(SubjectItem::copyAttachment(folder, dir.filePath("missing.pdf"), &why).isEmpty());
    EXPECT_FALSE(why.isEmpty());
    touch(dir.filePath("blocker"));
    // Cleared so that the text from the failure above cannot satisfy the next check.
    why.clear();
    // "blocker" is a plain file, so no folder can be made beneath it and the copy has to fail.
    EXPECT_TRUE(SubjectItem::copyAttachment(dir.filePath("blocker/sub"), copied, &why).isEmpty());
    EXPECT_FALSE(why.isEmpty());
}

TEST(SubjectItemTest, MemoAndAssignmentDictionariesRoundTripExactly)
{
    QTemporaryDir dir;
    // More digits than a double can hold. The checks below ask for exact equality, so writing the
    // date with fewer digits than it needs would fail them.
    const double date = 787654321.123456789;
    // "custom" is not a key the memo code sets; it has to survive the rewrite, while "fulltext" is
    // replaced.
    const QVariantMap loaded{{"fulltext", "old"}, {"red", 0.25},      {"green", 0.5},   {"blue", 0.75},
                             {"alpha", 1.0},      {"custom", "kept"}, {"eventID", "E1"}};
    const QVariantMap memo = ItemMetadata::memoDictionary(loaded, "new text", date, 1);
    ASSERT_TRUE(ItemMetadata::write(dir.filePath("m.memo"), memo));
    const auto memoBack = ItemMetadata::read(dir.filePath("m.memo"));
    ASSERT_TRUE(memoBack);
    EXPECT_EQ(memoBack->value("fulltext").toString(), "new text");
    EXPECT_EQ(ItemMetadata::creationDate(*memoBack), date);
    EXPECT_EQ(ItemMetadata::integer(*memoBack, "isAssignment"), 1);
    EXPECT_EQ(memoBack->value("custom").toString(), "kept");
    EXPECT_EQ(ItemMetadata::colour(*memoBack), QColor::fromRgbF(0.25f, 0.5f, 0.75f, 1.0f));
    // A new memo is black.
    EXPECT_EQ(ItemMetadata::colour(ItemMetadata::memoDictionary({}, "t", date, 0), Qt::red),
              QColor(Qt::black));

    const QColor teal = QColor::fromRgbF(0, 0.5f, 0.5f, 1);
    const QVariantMap assignment =
        ItemMetadata::assignmentDictionary({{"extra", 7}}, "Essay", "Two pages", date, teal, true, true);
    ASSERT_TRUE(ItemMetadata::write(dir.filePath("metadata.xml"), assignment));
    const auto back = ItemMetadata::read(dir.filePath("metadata.xml"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value("title").toString(), "Essay");
    EXPECT_EQ(back->value("fulltext").toString(), "Two pages");
    EXPECT_EQ(ItemMetadata::creationDate(*back), date);
    // isAssignment is a number and not a flag: the memo above stored the 1 it was given, an
    // assignment stores 2.
    EXPECT_EQ(ItemMetadata::integer(*back, "isAssignment"), 2);
    EXPECT_EQ(ItemMetadata::integer(*back, "completed"), 1);
    EXPECT_EQ(ItemMetadata::colour(*back), teal);
    EXPECT_EQ(ItemMetadata::integer(*back, "extra"), 7);
}

TEST(SubjectItemTest, CompletionToggles)
{
    QTemporaryDir dir;
    const QString meta = dir.filePath("metadata.xml");
    struct Case
    {
        QVariant before;
        qint64 after;
    } cases[] = {{QVariant(), 1}, {qint64(0), 1}, {qint64(1), 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before.toString().toStdString());
        QVariantMap dict{{"title", "Essay"}};
        // An invalid QVariant stands for a missing key, which must count as not completed and so
        // toggle to 1.
        if (c.before.isValid())
            dict.insert("completed", c.before);
        ASSERT_TRUE(PropertyList::writeFile(meta, dict));
        EXPECT_TRUE(ItemMetadata::toggleCompleted(dir.path()));
        const auto back = PropertyList::readDictionary(meta);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->value("completed").toLongLong(), c.after);
        EXPECT_EQ(back->value("title").toString(), "Essay");
    }
    // A file that cannot be parsed must be refused and left byte for byte, not replaced by a fresh
    // dictionary.
    touch(meta, "not a property list");
    EXPECT_FALSE(ItemMetadata::toggleCompleted(dir.path()));
    EXPECT_EQ(contents(meta), "not a property list");
}

TEST(SubjectItemTest, OpeningNeverRunsAProgram)
{
    QTemporaryDir dir;
    std::vector<std::pair<DesktopOpener::Action, QUrl>> calls;
    DesktopOpener::setHandler([&](DesktopOpener::Action action, const QUrl &url) {
        calls.emplace_back(action, url);
        return true;
    });
    // The literal is split because a hex escape takes in every hex digit that follows: in one
    // piece, the E of ELF would become part of the escape.
    touch(dir.filePath("tool"), "\x7f"
                                "ELF");
    // Only this file gets the execute permission. start.desktop and run.sh go without it and must
    // still be revealed, so the permission alone cannot decide.
    QFile::setPermissions(dir.filePath("tool"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    touch(dir.filePath("start.desktop"), "[Desktop Entry]\nType=Application\nExec=sh\n");
    touch(dir.filePath("run.sh"), "#!/bin/sh\necho hi\n");
    touch(dir.filePath("paper.txt"), "words");
    struct Case
    {
        const char *name;
        DesktopOpener::Action action;
    } cases[] = {
        {"tool", DesktopOpener::Action::Reveal},
        {"start.desktop", DesktopOpener::Action::Reveal},
        {"run.sh", DesktopOpener::Action::Reveal},
        {"paper.txt", DesktopOpener::Action::Open},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        // Revealing counts as success too, so the result is true in each case and the recorded
        // action tells them apart.
        EXPECT_TRUE(DesktopOpener::openFile(dir.filePath(c.name)));
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].first, c.action);
        EXPECT_EQ(calls[0].second, QUrl::fromLocalFile(dir.filePath(c.name)));
    }

    // Of these, http, https and mailto addresses are passed on; the others must give false without
    // reaching the handler.
    struct Link
    {
        const char *url;
        bool opens;
    } links[] = {{"https://example.org/a", true},
                 {"http://example.org", true},
                 {"mailto:a@example.org", true},
                 {"file:///bin/sh", false},
                 {"javascript:alert(1)", false},
                 {"ftp://example.org/x", false},
                 {"", false}};
    for (const Link &l : links) {
        SCOPED_TRACE(l.url);
        calls.clear();
        EXPECT_EQ(DesktopOpener::openURL(QUrl(l.url)), l.opens);
        EXPECT_EQ(calls.size(), l.opens ? 1u : 0u);
    }
    // The handler refers to the local calls list, so it must not stay set after this function
    // returns.
    DesktopOpener::setHandler({});
}
