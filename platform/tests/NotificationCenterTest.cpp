/*
 * Checks the shared notification center on and off the main thread. A post made on the main thread
 * reaches its observers before the call returns, while one made on a worker is queued and runs
 * once the main event loop turns. Both tests use the same center, so each has its own notification
 * names and ties its observers to a context object that ends with the test.
 */
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

TEST(NotificationCenterTest, PostOnTheMainThreadDeliversAtOnceToObserversOfThatName)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    EXPECT_EQ(&center, &NotificationCenter::defaultCenter());

    QSignalSpy spy(&center, &NotificationCenter::posted);
    auto context = std::make_unique<QObject>();
    QVariantList received;
    center.addObserverForName(QStringLiteral("TakeFinished"), context.get(),
                              [&received](const QVariant &object) { received.append(object); });

    center.postNotificationNameObject(QStringLiteral("TakeFinished"), QStringLiteral("take.caf"));
    center.postNotificationNameObject(QStringLiteral("SomethingElse"), 1);
    // The signal reports both posts whatever their name; the observer, registered for one name,
    // gets one.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("TakeFinished"));
    EXPECT_EQ(spy.at(1).at(1), QVariant(1));
    EXPECT_EQ(received, QVariantList{QStringLiteral("take.caf")});

    // An observer whose context is gone is not called.
    context.reset();
    center.postNotificationNameObject(QStringLiteral("TakeFinished"));
    EXPECT_EQ(received.size(), 1);
}

TEST(NotificationCenterTest, PostFromAnotherThreadIsDeliveredOnTheMainThread)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    QObject context;
    QThread *deliveredOn = nullptr;
    QVariant delivered;
    center.addObserverForName(QStringLiteral("LevelChanged"), &context, [&](const QVariant &object) {
        deliveredOn = QThread::currentThread();
        delivered = object;
    });

    std::unique_ptr<QThread> worker(QThread::create(
        [&center] { center.postNotificationNameObject(QStringLiteral("LevelChanged"), 0.75); }));
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    // Queued, so nothing has run yet; the main loop delivers it.
    EXPECT_EQ(deliveredOn, nullptr);
    QSignalSpy spy(&center, &NotificationCenter::posted);
    // Waiting runs the event loop. The spy can be created this late because the delivery is still
    // pending.
    ASSERT_TRUE(spy.wait(60000));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(delivered, QVariant(0.75));
}
