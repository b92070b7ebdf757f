// The alerts of the application's windows as a desktop shows them: on a private X server under a real
// window manager (openbox, else the GNOME compositor in its X11 mode), an alert's pixels on the screen
// hold its text once it has shown, whether modal or beside a take.
#include "TakeAwareAlert.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kMessage =
    QStringLiteral("The file could not be saved. Please try saving to a different location.");

QMessageBox *shownAlert()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->text() == kMessage)
            return box;
    return nullptr;
}

// True when the screen shows the alert's text as the alert draws it: the pixels the X server holds
// where its label lies are those of the label's own picture, and that picture has text in it.
bool screenHoldsTheText(QMessageBox *box)
{
    const auto *label = box ? box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")) : nullptr;
    if (!label || !label->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed())
        return false;
    const QImage drawn = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = box->mapToGlobal(QPoint(0, 0));
    const QImage shown = box->screen()
                             ->grabWindow(0, origin.x(), origin.y(), box->width(), box->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    if (shown.size() != drawn.size())
        return false;
    const QRect text = label->geometry();
    int same = 0, dark = 0, all = 0;
    for (int y = text.top(); y <= text.bottom(); ++y) {
        for (int x = text.left(); x <= text.right(); ++x) {
            const QRgb want = drawn.pixel(x, y);
            const QRgb got = shown.pixel(x, y);
            ++all;
            same += qAbs(qRed(want) - qRed(got)) < 8 && qAbs(qGreen(want) - qGreen(got)) < 8 &&
                    qAbs(qBlue(want) - qBlue(got)) < 8;
            dark += qGray(want) < 96;
        }
    }
    return all > 0 && dark > 20 && same * 100 >= all * 98;
}

} // namespace

// Run by the test below on the X server it starts (QT_QPA_PLATFORM=xcb).
TEST(TakeAwareAlertTest, DISABLED_ChildShowsAlerts)
{
    QWidget note;
    note.setWindowTitle(QStringLiteral("Lecture"));
    note.resize(700, 500);
    note.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&note));
    // The window manager frames the window once it has taken it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return note.frameGeometry().top() < note.geometry().top(); }, 60000))
        << "the window manager never framed the window";
    note.activateWindow();

    for (const bool takeRuns : {false, true}) {
        SCOPED_TRACE(takeRuns ? "beside a take" : "modal");
        bool held = false;
        if (!takeRuns) {
            // The modal alert runs its own loop: the check runs from there and ends it.
            QTimer check;
            QElapsedTimer waited;
            waited.start();
            QObject::connect(&check, &QTimer::timeout, [&] {
                QMessageBox *box = shownAlert();
                held = held || screenHoldsTheText(box);
                if (box && (held || waited.elapsed() > 60000))
                    box->accept();
            });
            check.start(50);
            TakeAwareAlert::show(&note, QMessageBox::Warning, QStringLiteral("Tonequill"), kMessage, {},
                                 false);
        } else {
            TakeAwareAlert::show(&note, QMessageBox::Warning, QStringLiteral("Tonequill"), kMessage, {},
                                 true);
            held = QTest::qWaitFor([] { return screenHoldsTheText(shownAlert()); }, 60000);
            if (QMessageBox *box = shownAlert())
                box->close();
        }
        EXPECT_TRUE(held) << "the alert's text never reached the screen";
    }
}

TEST(TakeAwareAlertTest, AShownAlertsPixelsHoldItsText)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    QString manager = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    QStringList managerArguments;
    if (manager.isEmpty()) {
        manager = QStandardPaths::findExecutable(QStringLiteral("mutter"));
        managerArguments = {QStringLiteral("--x11"), QStringLiteral("--replace"),
                            QStringLiteral("--sm-disable")};
    }
    if (manager.isEmpty())
        GTEST_SKIP() << "no window manager to show the alerts under (openbox or mutter)";

    QProcess server;
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(60000))
        number += server.readAllStandardOutput();
    ASSERT_FALSE(number.trimmed().isEmpty()) << "Xvfb reported no display";
    const QString display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    const auto stopServer = std::unique_ptr<QProcess, void (*)(QProcess *)>(&server, [](QProcess *p) {
        p->terminate();
        p->waitForFinished(10000);
    });

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess windowManager;
    // The window manager keeps to the private X server: no session bus of the user's to take names on.
    QProcessEnvironment managerEnvironment = environment;
    managerEnvironment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    windowManager.setProcessEnvironment(managerEnvironment);
    windowManager.start(manager, managerArguments);
    ASSERT_TRUE(windowManager.waitForStarted(60000));
    const auto stopManager = std::unique_ptr<QProcess, void (*)(QProcess *)>(&windowManager, [](QProcess *p) {
        p->terminate();
        if (!p->waitForFinished(10000))
            p->kill();
        p->waitForFinished(10000);
    });

    QProcess child;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=TakeAwareAlertTest.DISABLED_ChildShowsAlerts")});
    ASSERT_TRUE(child.waitForFinished(300000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[       OK ]")) << output.toStdString();
}
