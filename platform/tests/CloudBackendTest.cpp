/*
 * Checks the mapping between an item's path and its hidden placeholder file, then two backends
 * that work on real temporary folders. The mapping is tested on path strings alone, with no files
 * made. The local backend is asked about files inside and outside its root, and the simulated one
 * is led through a whole download: placeholder, request, finish, then an unreadable item. In that
 * last test each step starts from the state the step before it left.
 */
#include "CloudBackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(CloudBackendTest, PlaceholderNames)
{
    struct Case
    {
        // An empty item means that the path is no placeholder. A path that already is one maps to
        // itself, so mapping twice adds no second dot or suffix.
        const char *path, *placeholder, *item;
    };
    const Case cases[] = {
        {"/c/Documents/Lectures/Week 1.tonequill", "/c/Documents/Lectures/.Week 1.tonequill.icloud", ""},
        {"/c/Documents/Lectures/.Week 1.tonequill.icloud", "/c/Documents/Lectures/.Week 1.tonequill.icloud",
         "/c/Documents/Lectures/Week 1.tonequill"},
        // Letter case counts: this is not a placeholder.
        {"/c/.x.ICLOUD", "/c/..x.ICLOUD.icloud", ""},
        // Nothing after the leading dot names no item.
        {"/c/..icloud", "/c/..icloud", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CloudBackend::placeholderPathForItem(QString::fromUtf8(c.path)),
                  QString::fromUtf8(c.placeholder));
        EXPECT_EQ(CloudBackend::itemPathForPlaceholder(QString::fromUtf8(c.path)), QString::fromUtf8(c.item));
    }
}

TEST(CloudBackendTest, LocalBackendItemsAreDownloadedOnlyInsideRoot)
{
    QTemporaryDir root, outside;
    ASSERT_TRUE(root.isValid() && outside.isValid());
    LocalCloudBackend backend(root.path());
    // The temporary QFile closes at the end of the statement, which leaves an empty file on disk.
    QFile(root.filePath("a.memo")).open(QIODevice::WriteOnly);
    QFile(outside.filePath("b.memo")).open(QIODevice::WriteOnly);
    bool ok = false;
    EXPECT_TRUE(backend.isUbiquitousItem(root.filePath("a.memo"), &ok));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(backend.isDownloaded(root.filePath("a.memo"), &ok));
    EXPECT_FALSE(backend.isUbiquitousItem(outside.filePath("b.memo"), &ok));
    // A sibling folder whose name merely starts with the root's name is outside.
    EXPECT_FALSE(backend.isUbiquitousItem(root.path() + "x/a.memo", &ok));
    // The answer itself is dropped: for a missing file only ok tells that there is nothing to
    // report on.
    backend.isDownloaded(root.filePath("missing"), &ok);
    EXPECT_FALSE(ok);
}

TEST(CloudBackendTest, SimulatedDownloadReplacesPlaceholder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    SimulatedCloudBackend backend(root.path());
    const QString item = root.filePath("Week 1.tonequill");
    ASSERT_TRUE(backend.addPlaceholder(item));
    EXPECT_TRUE(QFile::exists(root.filePath(".Week 1.tonequill.icloud")));
    bool ok = false;
    // A placeholder gives a definite no, false with ok true, unlike the unreadable item at the
    // end, where ok is false.
    EXPECT_FALSE(backend.isDownloaded(item, &ok));
    EXPECT_TRUE(ok);

    EXPECT_TRUE(backend.startDownloadingUbiquitousItem(item));
    EXPECT_EQ(backend.downloadRequests(), QStringList{item});
    EXPECT_TRUE(backend.isDownloading(item, &ok));
    EXPECT_FALSE(backend.startDownloadingUbiquitousItem(QDir::tempPath() + "/elsewhere"));

    ASSERT_TRUE(backend.finishDownload(item, "tar"));
    EXPECT_TRUE(backend.isDownloaded(item, &ok));
    EXPECT_FALSE(QFile::exists(root.filePath(".Week 1.tonequill.icloud")));
    EXPECT_TRUE(backend.downloadRequests().isEmpty());

    backend.setUnreadable(item, true);
    backend.isDownloaded(item, &ok);
    EXPECT_FALSE(ok);
}

} // namespace
