#include "PdfPageCache.h"

#include "BookTestFiles.h"

#include <QPdfDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(PdfPageCacheTest, PagesAreRenderedOffTheMainThreadAndKeptWithinTheBudget)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("book.pdf");
    ASSERT_TRUE(writeBook(path, 3));
    PdfPageCache cache;
    cache.setFile(path);
    QSignalSpy ready(&cache, &PdfPageCache::pageReady);
    const QSize size(306, 396);

    EXPECT_TRUE(cache.image(1, size).isNull()) << "not ready at once: the ask is queued";
    EXPECT_TRUE(cache.isPending(1, size));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty(); }, 10000));
    EXPECT_EQ(ready.first().first().toInt(), 1);
    const QImage page = cache.image(1, size);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.size(), size);
    EXPECT_FALSE(cache.isPending(1, size));

    // A new size replaces the old one, which stands in meanwhile; the budget keeps only the newest.
    EXPECT_TRUE(cache.image(1, size * 2).isNull());
    EXPECT_EQ(cache.anyImage(1).size(), size);
    cache.setByteBudget(1);
    ready.clear();
    cache.image(0, size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.size() >= 2; }, 10000));
    EXPECT_TRUE(cache.anyImage(1).isNull() || cache.anyImage(0).isNull())
        << "one page over budget is dropped";

    // Another file forgets the pages of the first.
    cache.setFile(dir.filePath("missing.pdf"));
    EXPECT_TRUE(cache.anyImage(0).isNull());
    EXPECT_EQ(cache.bytesHeld(), 0);
}

TEST(PdfPageCacheTest, AProtectedBookIsRenderedOnlyWithItsPassword)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("locked.pdf");
    ASSERT_TRUE(writeProtectedBook(path, QStringLiteral("s3cret")));
    {
        QPdfDocument check(nullptr);
        EXPECT_EQ(check.load(path), QPdfDocument::Error::IncorrectPassword);
        check.setPassword(QStringLiteral("s3cret"));
        ASSERT_EQ(check.load(path), QPdfDocument::Error::None);
        EXPECT_TRUE(check.getAllText(0).text().contains(QStringLiteral("Secret page")));
    }
    const QSize size(153, 198);
    for (const QString &password : {QString(), QStringLiteral("s3cret")}) {
        SCOPED_TRACE(password.toStdString());
        PdfPageCache cache;
        cache.setFile(path, password);
        QSignalSpy ready(&cache, &PdfPageCache::pageReady);
        cache.image(0, size);
        if (password.isEmpty()) {
            // Without the password the render thread answers nothing: no page, and the ask ends.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !cache.isPending(0, size); }, 10000));
            EXPECT_TRUE(ready.isEmpty());
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty(); }, 10000));
            EXPECT_FALSE(cache.image(0, size).isNull());
        }
    }
}
