/*
 * Posts notifications from the main thread and from a worker and checks when and where they are
 * delivered. A main-thread post must reach listeners before the call returns, while a worker's
 * post must return first and be delivered later on the main thread. Both tests listen to the one
 * default center.
 */
#include "ThreadSafeNotificationCenter.h"

#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

TEST(ThreadSafeNotificationCenterTest, MainThreadPostIsDeliveredBeforeReturn)
{
    QSignalSpy spy(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
    ThreadSafeNotificationCenter::postNotificationNameObject("MainPost", QVariant(42));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "MainPost");
    EXPECT_EQ(spy.at(0).at(1).toInt(), 42);
}

TEST(ThreadSafeNotificationCenterTest, BackgroundPostArrivesOnMainThreadAfterReturn)
{
    struct Seen
    {
        QString name;
        QVariant object;
        QThread *thread = nullptr;
    };
    QList<Seen> seen;
    // Atomic because the worker sets it while the listener, if delivery went wrong, could run on
    // either thread.
    std::atomic<bool> returned{false};
    std::atomic<bool> deliveredBeforeReturn{false};
    const auto connection =
        QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted,
                         [&](const QString &name, const QVariant &object) {
                             if (!returned.load())
                                 deliveredBeforeReturn = true;
                             seen.append({name, object, QThread::currentThread()});
                         });

    std::unique_ptr<QThread> worker(QThread::create([&] {
        ThreadSafeNotificationCenter::postNotificationNameObject("FromWorker", QStringLiteral("payload"));
        returned = true;
    }));
    worker->start();
    // Waiting here blocks the main thread without running its event loop, so a post that waited
    // for delivery would time out. The queued notification is delivered only once qWaitFor below
    // processes events.
    ASSERT_TRUE(worker->wait(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 60000));
    // The listener captures locals by reference and the center outlives this test, so it has to be
    // disconnected before they go.
    QObject::disconnect(connection);

    ASSERT_EQ(seen.size(), 1);
    EXPECT_FALSE(deliveredBeforeReturn.load());
    EXPECT_EQ(seen.at(0).name, "FromWorker");
    EXPECT_EQ(seen.at(0).object.toString(), "payload");
    EXPECT_EQ(seen.at(0).thread, QCoreApplication::instance()->thread());
}

} // namespace
