#include "PdfPageCache.h"

#include "BookTestFiles.h"
#include "PdfHelperProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHash>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

TEST(PdfPageCacheTest, PagesAreRenderedByHelpersAndKeptWithinTheBudget)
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty(); }, 60000));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.size() >= 2; }, 60000));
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
            // Without the password the helper answers nothing: no page, and the ask ends.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !cache.isPending(0, size); }, 60000));
            EXPECT_TRUE(ready.isEmpty());
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty(); }, 60000));
            EXPECT_FALSE(cache.image(0, size).isNull());
        }
    }
}

TEST(PdfPageCacheTest, BothPagesOfABookRenderSideBySideInHelperProcesses)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("two.pdf");
    ASSERT_TRUE(writeBook(path, 2));
    PdfPageCache cache;
    QSignalSpy opened(&cache, &PdfPageCache::opened);
    QSignalSpy ready(&cache, &PdfPageCache::pageReady);
    cache.setFile(path);
    const QSize size(612, 792);
    cache.image(0, size);
    cache.image(1, size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.size() == 2; }, 60000));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().first().value<PdfHelperProtocol::OpenAnswer>().opened());
    EXPECT_EQ(cache.openAnswer().pageCount(), 2);
    EXPECT_EQ(cache.openAnswer().pageSizes.value(1), QSizeF(612, 792));
    EXPECT_GE(cache.helperCount(), 1);
    EXPECT_LE(cache.helperCount(), PdfPageCache::maxHelpers());
    for (int page : {0, 1}) {
        const QImage image = cache.image(page, size);
        ASSERT_EQ(image.size(), size) << page;
        // Each page carries its own line of text: the two images differ where it lies.
        EXPECT_NE(image.copy(72, 80, 240, 30), cache.image(1 - page, size).copy(72, 80, 240, 30));
    }
    EXPECT_TRUE(cache.image(2, size).isNull()) << "no page beyond the last";
    EXPECT_FALSE(cache.isPending(2, size));
}

TEST(PdfPageCacheTest, ABookThatMakesTheEngineSpinFailsWithinTheLimitAndItsHelperIsGone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cycle.pdf");
    ASSERT_TRUE(writeCyclicPageTreeBook(path));

    // One helper, as the book pane checks a book.
    {
        PdfHelperProcess helper;
        QSignalSpy opened(&helper, &PdfHelperProcess::opened);
        QSignalSpy ended(&helper, &PdfHelperProcess::ended);
        helper.open(path, QString(), 1500);
        const qint64 pid = helper.processId();
        ASSERT_GT(pid, 0);
        QElapsedTimer clock;
        clock.start();
        // It spins on the processor, so its own time runs out as the clock's does on a quiet
        // machine, and on one busy enough to give it an eighth of a processor at eight times that.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 1500 * 8 + 10000));
        EXPECT_EQ(opened.first().first().value<PdfHelperProtocol::OpenAnswer>().status,
                  PdfHelperProtocol::OpenStatus::TimedOut);
        EXPECT_EQ(ended.size(), 1);
        EXPECT_TRUE(helper.hasEnded());
        const QString proc = QStringLiteral("/proc/%1").arg(pid);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(proc); }, 60000)) << "the helper is gone";
    }

    // A page cache over it: no page is asked of it, and no more helpers start.
    PdfPageCache cache;
    cache.setTimeLimits(1500, 1500);
    QSignalSpy opened(&cache, &PdfPageCache::opened);
    cache.setFile(path);
    const QSize size(100, 100);
    cache.image(0, size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 60000));
    EXPECT_FALSE(cache.openAnswer().opened());
    EXPECT_FALSE(cache.isPending(0, size));
    EXPECT_TRUE(cache.image(0, size).isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] { return cache.helperCount() == 0; }, 60000));
}

TEST(PdfPageCacheTest,
     AHelperKeptFromTheProcessorPastItsLimitStillOpensTheBookAndOneThatNeverRunsIsEndedLater)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("two.pdf");
    ASSERT_TRUE(writeBook(path, 2));
    constexpr int limit = 1000;

    // A helper stopped as a busy machine stops it, only longer: it has used none of its own time
    // when the clock passes its limit, so it is not ended; let run again, it opens the book.
    {
        // Its limit is long enough that, let run after half as long again, a helper has the time
        // to start and open the book even on a machine loaded several times over.
        constexpr int stoppedLimit = 4000;
        PdfHelperProcess helper;
        QSignalSpy opened(&helper, &PdfHelperProcess::opened);
        helper.open(path, QString(), stoppedLimit, false);
        const qint64 pid = helper.processId();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
        // Half as long again as the limit on the clock: a stopped helper cannot answer, and it may
        // wait four times its limit before it is ended.
        EXPECT_FALSE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, stoppedLimit * 3 / 2));
        EXPECT_FALSE(helper.hasEnded());
        ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 60000));
        EXPECT_TRUE(opened.first().first().value<PdfHelperProtocol::OpenAnswer>().opened());
    }

    // One that never runs again (a file that never answers) is ended once its limit has run
    // kWaitFactor times over on the clock.
    PdfHelperProcess helper;
    QSignalSpy opened(&helper, &PdfHelperProcess::opened);
    QElapsedTimer clock;
    clock.start();
    helper.open(path, QString(), limit, false);
    const qint64 pid = helper.processId();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !opened.isEmpty(); }, limit * PdfHelperProcess::kWaitFactor + 10000));
    EXPECT_GE(clock.elapsed(), limit * PdfHelperProcess::kWaitFactor);
    EXPECT_EQ(opened.first().first().value<PdfHelperProtocol::OpenAnswer>().status,
              PdfHelperProtocol::OpenStatus::TimedOut);
    EXPECT_TRUE(helper.hasEnded());
}

// A busy machine gives a helper a small share of a processor: a page that needs less than its
// limit of processor time is drawn however long that takes on the clock, and only its own time ends
// one that spins.
TEST(PdfPageCacheTest, AHelperGivenLittleOfTheProcessorIsHeldToItsOwnTimeNotTheClock)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("spinning.pdf");
    ASSERT_TRUE(writeBookWithSpinningPages(path, 1, {0}));
    constexpr int limit = 1000;
    PdfHelperProcess helper;
    QSignalSpy opened(&helper, &PdfHelperProcess::opened);
    QSignalSpy rendered(&helper, &PdfHelperProcess::rendered);
    helper.open(path, QString(), PdfHelperProcess::kOpenLimitMs, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 60000));
    ASSERT_TRUE(helper.isReady());
    const pid_t pid = pid_t(helper.processId());
    const auto processorMs = [pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return qint64(-1);
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return fields.size() < 13 ? -1
                                  : (fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000 /
                                        ::sysconf(_SC_CLK_TCK);
    };
    const qint64 before = processorMs();

    // Let run a few milliseconds in every tenth of a second, as a processor shared with many others
    // would: over twice kWaitFactor times its limit on the clock, a fraction of its limit in use.
    std::atomic<bool> throttling = true;
    std::thread throttle([&] {
        while (throttling) {
            ::kill(pid, SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            ::kill(pid, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(97));
        }
        ::kill(pid, SIGCONT);
    });
    helper.render(0, QSize(612, 792), limit);
    QTest::qWait(limit * PdfHelperProcess::kWaitFactor * 2); // no end may come while it runs within its time
    const qint64 used = processorMs() - before;
    throttling = false;
    throttle.join();
    // A machine loaded past all measure may have let it use its time meanwhile.
    if (used < limit) {
        EXPECT_TRUE(rendered.isEmpty())
            << "ended by the clock with " << used << " ms of " << limit << " used";
    }

    // Given the processor, it spins until its own time is up, and is ended for that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rendered.isEmpty(); }, 60000 + limit * 10));
    EXPECT_TRUE(rendered.first().at(2).value<QImage>().isNull());
    EXPECT_EQ(helper.failure(), PdfHelperProcess::Failure::TimedOut);
}

// Reading on through a book keeps a few pages' worth of images, so that the pages being drawn reuse
// the part of each helper's shared memory that stays in memory instead of faulting in fresh memory
// for every page.
TEST(PdfPageCacheTest, ReadingOnKeepsAFewPagesWithinTheMemoryEachHelperKeeps)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("long.pdf");
    constexpr int kPages = 30;
    ASSERT_TRUE(writeBook(path, kPages));
    PdfPageCache cache;
    cache.setFile(path);
    const QSize size(612, 792); // 1.9 MB a page: the book is three times the budget
    qint64 most = 0;
    for (int page = 0; page < kPages; ++page) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cache.image(page, size).isNull(); }, 60000)) << page;
        most = std::max(most, cache.bytesHeld());
    }
    const qint64 pageBytes = qint64(size.width()) * size.height() * 4;
    EXPECT_LE(most, PdfPageCache::kDefaultByteBudget + PdfPageCache::maxHelpers() * pageBytes)
        << "the pages kept and those read ahead";
}

TEST(PdfPageCacheTest, PagesAfterTheAskedOneAreRenderedAheadAndKeptUntilAsked)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("four.pdf");
    ASSERT_TRUE(writeBook(path, 4));
    PdfPageCache cache;
    cache.setByteBudget(0); // nothing kept but the newest page and the pages read ahead
    QSignalSpy ready(&cache, &PdfPageCache::pageReady);
    cache.setFile(path);
    const QSize size(153, 198);
    cache.image(1, size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.size() == 3; }, 60000));
    QList<int> pages;
    for (const QList<QVariant> &signal : ready)
        pages << signal.first().toInt();
    EXPECT_EQ(pages.first(), 1) << "the asked page first";
    EXPECT_TRUE(pages.contains(2) && pages.contains(3)) << "then the pages after it";
    EXPECT_FALSE(pages.contains(0)) << "not the ones before";
    EXPECT_FALSE(cache.image(2, size).isNull()) << "kept over the budget until asked";
    EXPECT_FALSE(cache.image(3, size).isNull());
}

TEST(PdfPageCacheTest, EachPageComesLaidOnWhiteAsTheEngineDrawsItWithNothingOfThePageBefore)
{
    // Text, a curve and a half-transparent fill in colour (pixels partly covered, and covered by
    // what lets the paper show through), each page's in other places.
    QTemporaryDir dir;
    const QString path = dir.filePath("colours.pdf");
    {
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(24);
        painter.setFont(font);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int page = 0; page < 2; ++page) {
            if (page > 0)
                writer.newPage();
            const double shift = page * 250;
            painter.setOpacity(1);
            painter.drawText(QPointF(60, 80 + shift), QStringLiteral("Paper and ink %1").arg(page + 1));
            painter.setPen(QPen(QColor(200, 30, 30), 5));
            painter.drawEllipse(QRectF(80 + shift / 2, 150 + shift, 300, 120));
            painter.setOpacity(0.5);
            painter.fillRect(QRectF(150, 320 - shift, 250, 200), QColor(20, 60, 220));
        }
    }
    PdfPageCache cache;
    cache.setFile(path);
    QPdfDocument document(nullptr);
    ASSERT_EQ(document.load(path), QPdfDocument::Error::None);
    const QSize size(306, 396);
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cache.image(page, size).isNull(); }, 60000));
        const QImage got = cache.image(page, size);
        EXPECT_EQ(got.format(), QImage::Format_RGB32) << "opaque, drawn without blending";
        QImage expected(size, QImage::Format_RGB32);
        expected.fill(Qt::white);
        QPainter(&expected).drawImage(0, 0, document.render(page, size));
        int inked = 0;
        int worst = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb have = got.pixel(x, y), want = expected.pixel(x, y);
                for (const int off :
                     {qRed(have) - qRed(want), qGreen(have) - qGreen(want), qBlue(have) - qBlue(want)})
                    worst = std::max(worst, std::abs(off));
                inked += want != qRgb(255, 255, 255);
            }
        EXPECT_GT(inked, 5000) << "the page has ink to compare";
        EXPECT_LE(worst, 2) << "as the engine draws it, laid on white";
    }
}

TEST(PdfPageCacheTest, APageKeptWhileLaterPagesRenderStaysAsItWasAfterItsHelpersAreGone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("five.pdf");
    ASSERT_TRUE(writeBook(path, 5));
    const QSize size(153, 198);
    QImage first;
    QImage asRendered;
    {
        PdfPageCache cache;
        cache.setByteBudget(0); // the helpers' memory is reused for every page not kept
        cache.setFile(path);
        for (int page = 0; page < 5; ++page) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !cache.image(page, size).isNull(); }, 60000)) << page;
            if (page == 0) {
                first = cache.image(0, size);
                asRendered = first.copy();
            } else {
                EXPECT_NE(cache.image(page, size), asRendered) << "each page its own: " << page;
            }
        }
        EXPECT_EQ(first, asRendered) << "pages rendered after it did not overwrite it";
    }
    PdfHelperProcess::endAll();
    EXPECT_EQ(first, asRendered) << "kept after the helper that rendered it ended";
}

TEST(PdfPageCacheTest, ReadingOnSpreadsOverHelpersAndAskedPagesPassPagesThatSpin)
{
    // Every page read ahead after page 1 makes the engine spin; pages 14 and 15 are plain.
    QTemporaryDir dir;
    const QString path = dir.filePath("spinning.pdf");
    QList<int> spinning;
    for (int page = 2; page < 12; ++page)
        spinning << page;
    ASSERT_TRUE(writeBookWithSpinningPages(path, 16, spinning));
    PdfPageCache cache;
    cache.setTimeLimits(10000, 60000); // the spinning pages outlast the test
    QSignalSpy ready(&cache, &PdfPageCache::pageReady);
    cache.setFile(path);
    const QSize size(153, 198);

    cache.image(1, size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty(); }, 60000));
    EXPECT_EQ(ready.first().first().toInt(), 1);
    // Once the asked page is there, reading on takes helpers of its own, all but the pool's last.
    const int ahead = std::min(PdfPageCache::readAheadHelpers(), std::max(1, PdfPageCache::maxHelpers() - 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.helpersReadingAhead() == ahead; }, 60000))
        << cache.helpersReadingAhead() << " of " << ahead;

    // Two asks while every helper reading ahead spins: both are served by the helper left over (or
    // the ones started for them), the newest first, and the spinning pages are still on their way.
    ready.clear();
    cache.image(14, size);
    cache.image(15, size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.size() == 2; }, 60000));
    EXPECT_EQ(ready.at(0).first().toInt(), 15);
    EXPECT_EQ(ready.at(1).first().toInt(), 14);
    EXPECT_FALSE(cache.image(14, size).isNull());
    EXPECT_FALSE(cache.image(15, size).isNull());
    for (int page = 2; page < 2 + ahead; ++page)
        EXPECT_TRUE(cache.isPending(page, size)) << page;
    EXPECT_LE(cache.helperCount(), PdfPageCache::maxHelpers());
}

TEST(PdfPageCacheTest, APageWhoseHelperIsKilledIsTriedOnceMoreThenFailsAndLaterPagesStillRender)
{
    // Pages 1 and 3 keep the engine busy for minutes, each until its helper is killed there, as the
    // system's out-of-memory killer ends a helper that takes too much.
    QTemporaryDir dir;
    const QString path = dir.filePath("bomb.pdf");
    ASSERT_TRUE(writeBookWithSpinningPages(path, 4, {1, 3}));
    PdfPageCache cache;
    cache.setTimeLimits(10000, 60000);
    QSignalSpy ready(&cache, &PdfPageCache::pageReady);
    QSignalSpy failed(&cache, &PdfPageCache::pageFailed);
    QSignalSpy failing(&cache, &PdfPageCache::failing);
    cache.setFile(path);
    const QSize size(153, 198);
    QSet<qint64> killed;
    const auto killHelperOf = [&](int page) {
        qint64 pid = 0;
        if (!QTest::qWaitFor(
                [&] { return (pid = cache.processRendering(page)) > 0 && !killed.contains(pid); }, 15000))
            return false;
        killed.insert(pid);
        return ::kill(pid_t(pid), SIGKILL) == 0;
    };

    // Killed once: tried again by another helper; killed there too: failed, and said why.
    cache.image(1, size);
    ASSERT_TRUE(killHelperOf(1));
    ASSERT_TRUE(killHelperOf(1)) << "the page was not tried again";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failed.isEmpty(); }, 60000));
    EXPECT_EQ(failed.first().first().toInt(), 1);
    EXPECT_EQ(cache.pageFailure(1), PdfPageCache::PageFailure::OutOfMemory);
    EXPECT_EQ(cache.failedPages(), QList<int>{1});
    EXPECT_TRUE(cache.image(1, size).isNull());
    EXPECT_FALSE(cache.isPending(1, size)) << "not asked a third time";

    // The next page renders as ever.
    ASSERT_TRUE(cache.image(2, size).isNull());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cache.image(2, size).isNull(); }, 60000));
    EXPECT_EQ(cache.pageFailure(2), PdfPageCache::PageFailure::None);

    // Tried again on demand (the view does so when the page comes back into sight).
    cache.retryPage(1);
    EXPECT_EQ(cache.pageFailure(1), PdfPageCache::PageFailure::None);
    cache.image(1, size);
    EXPECT_TRUE(cache.isPending(1, size));

    // Helpers that keep ending with no page rendered between leave the book unrendered, and say so.
    ASSERT_TRUE(killHelperOf(1));
    ASSERT_TRUE(killHelperOf(1));
    cache.image(3, size);
    ASSERT_TRUE(killHelperOf(3));
    ASSERT_TRUE(killHelperOf(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failing.isEmpty(); }, 60000));
    EXPECT_TRUE(cache.isFailing());
    EXPECT_TRUE(cache.image(0, size).isNull());
    EXPECT_FALSE(cache.isPending(0, size));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cache.helperCount() == 0; }, 60000));
}

// A viewing helper's data is capped: room for a page and the engine, plus what the pages it has read
// really keep (the engine keeps every page it reaches), up to the ceiling a book of the most pages a
// book may have needs. A file that claims many pages by naming one page over and over gets no more
// room than a book of a few (a page that draws a gigabyte fails there as in any book), and a real
// book's pages keep less than the room each is given while they are read.
TEST(PdfPageCacheTest, AViewingHelpersMemoryLimitFollowsThePagesItReadNotThePagesTheFileClaims)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's shadow memory leaves a helper no limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "a sanitizer's shadow memory leaves a helper no limit";
#endif
#endif
    QTemporaryDir dir;
    constexpr int kManyPages = 20000;
    constexpr int kClaimedPages = PdfHelperProtocol::kMaxPages;
    const QString one = dir.filePath("book.pdf");
    const QString many = dir.filePath("almanac.pdf");
    const QString claimed = dir.filePath("echo.pdf");
    ASSERT_TRUE(writeBook(one, 1));
    ASSERT_TRUE(writeManyPageBook(many, kManyPages));
    ASSERT_TRUE(writeOnePageNamedOften(claimed, kClaimedPages));
    struct Held
    {
        qint64 data = 0;  // the helper's data once it has read every page's size, bytes
        qint64 limit = 0; // its data limit then
    };
    QHash<QString, Held> held;
    for (const QString &path : {one, many, claimed}) {
        SCOPED_TRACE(path.toStdString());
        // The file that claims a million pages as the book pane opens a book: the first page's size
        // alone, the page shown first.
        PdfHelperProcess helper;
        QSignalSpy opened(&helper, &PdfHelperProcess::opened);
        helper.open(path, QString(), PdfHelperProcess::kOpenLimitMs, false,
                    path == claimed ? PdfHelperProtocol::PageSizes::First
                                    : PdfHelperProtocol::PageSizes::All);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 60000));
        ASSERT_TRUE(helper.answer().opened());
        ASSERT_EQ(helper.answer().pageCount(), path == one ? 1 : path == many ? kManyPages : kClaimedPages);
        QFile limits(QStringLiteral("/proc/%1/limits").arg(helper.processId()));
        ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(limits.readAll());
        const QRegularExpressionMatch data =
            QRegularExpression(
                QStringLiteral("Max data size\\s+(\\d+)\\s+%1\\s+bytes")
                    .arg(PdfHelperProtocol::helperMemoryLimitFor(PdfHelperProtocol::kMaxPages)))
                .match(text);
        ASSERT_TRUE(data.hasMatch()) << "the ceiling is a million pages' room: " << text.toStdString();
        QFile status(QStringLiteral("/proc/%1/status").arg(helper.processId()));
        ASSERT_TRUE(status.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch vmData = QRegularExpression(QStringLiteral("VmData:\\s+(\\d+) kB"))
                                                   .match(QString::fromLatin1(status.readAll()));
        ASSERT_TRUE(vmData.hasMatch());
        held[path] = {vmData.captured(1).toLongLong() * 1024, data.captured(1).toLongLong()};
        EXPECT_GE(held[path].limit, PdfHelperProtocol::kHelperMemoryLimit);
        EXPECT_LE(held[path].limit, PdfHelperProtocol::helperMemoryLimitFor(helper.answer().pageCount()));
    }
    const qint64 pagesKept = held[many].data - held[one].data;
    EXPECT_LT(pagesKept / kManyPages, PdfHelperProtocol::kHelperMemoryPerPage)
        << held[one].data << " bytes with one page, " << held[many].data << " with " << kManyPages;
    EXPECT_GE(held[many].limit - held[one].limit, pagesKept / 2) << "room for what the pages keep";
    EXPECT_LT(held[claimed].limit, PdfHelperProtocol::kHelperMemoryLimit + 16ll * 1024 * 1024)
        << "no room for pages the file only claims";
}
