/*
 * Checks which typed links count as web addresses, and how the entry window acts on them: a good
 * link goes to the callback and the window closes, a bad one raises an alert and leaves the window
 * and its text alone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "VideoURLWindowController.h"

TEST(VideoURLWindowControllerTest, TakesOnlyWebAddressesWithAHost)
{
    struct Case
    {
        const char *text;
        bool taken;
    } cases[] = {{"https://video.example.org/talk.mp4", true},
                 {"http://example.org/a.mov", true},
                 {"HTTPS://Example.org/a.mov", true},
                 {"http://", false},
                 {"ftp://example.org/a.mov", false},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},
                 {"not a link", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VideoURLWindowController::isAcceptableLink(QString::fromLatin1(c.text)), c.taken);
    }
}

TEST(VideoURLWindowControllerTest, ReturnOpensTheLinkAsTypedAndABadOneKeepsTheWindow)
{
    QStringList opened;
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> alive(window);
    auto *controller = new VideoURLWindowController(window, [&](const QString &link) { opened << link; });
    window->show();
    EXPECT_EQ(controller->videoURL()->text(), QStringLiteral("http://"));

    controller->done()->click();
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(alive);
    EXPECT_EQ(controller->videoURL()->text(), QStringLiteral("http://"));
    QMessageBox *alert = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w);
            box && box->text() == QStringLiteral("This is not a valid URL."))
            alert = box;
    ASSERT_TRUE(alert);
    alert->close();

    controller->videoURL()->setText(QStringLiteral("https://video.example.org/talk.mp4"));
    // Return in the field has to do the same as the done() button.
    QTest::keyClick(controller->videoURL(), Qt::Key_Return);
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://video.example.org/talk.mp4")});
    // Closing deletes the window through WA_DeleteOnClose once the event loop has run, hence the
    // wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive; }, 60000)) << "the window stays after OK";
}
