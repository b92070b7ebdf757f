// A browser tab's page on the live engine: what it hands outside the program, the windows and
// dialogs a page may open, and downloads.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "LoopbackHttpServer.h"
#include "PageWebView.h"
#include "ProgressTextField.h"
#include "SimpleWebView.h"
#include "TabButton.h"
#include "TabWebPage.h"
#include "TestFiles.h"
#include "WebDownloads.h"

namespace {

// Receives the addresses the program hands to the desktop.
class DesktopHandler : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// Answers every modal message box as it comes: `answer` gets the box and presses a button.
class ModalAnswers
{
public:
    explicit ModalAnswers(std::function<void(QMessageBox *)> answer) : m_answer(std::move(answer))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++count;
                m_answer(box);
            }
        });
        m_timer.start();
    }
    int count = 0;

private:
    std::function<void(QMessageBox *)> m_answer;
    QTimer m_timer;
};

class TabButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        QDesktopServices::setUrlHandler("mailto", &desktop, "open");
        QDesktopServices::setUrlHandler("ftp", &desktop, "open");
        pane = std::make_unique<SimpleWebView>(nullptr);
        pane->resize(800, 600);
        pane->show();
    }
    void TearDown() override
    {
        pane.reset();
        QDesktopServices::unsetUrlHandler("mailto");
        QDesktopServices::unsetUrlHandler("ftp");
    }

    bool open(const QString &path)
    {
        pane->urlField()->setText(server.url(path));
        pane->loadUrl();
        return QTest::qWaitFor(
            [&] { return pane->currentURL() == server.url(path) && !pane->currentTab()->isLoading(); },
            20000);
    }
    void run(const QString &script) { pane->currentTab()->page()->runJavaScript(script); }

    LoopbackHttpServer server;
    DesktopHandler desktop;
    std::unique_ptr<SimpleWebView> pane;
};

TEST_F(TabButtonTest, MailLinksGoToTheDesktopAndOtherSchemesAskFirst)
{
    // Links the user clicks (a script's clicks never leave the program).
    const QByteArray style = "style='display:block;position:absolute;left:0;width:400px;height:100px;";
    server.setPage("/links", LoopbackHttpServer::page(
                                 "Links", "<a id='m' " + style +
                                              "top:0' href='mailto:prof@uni.test'>mail</a>"
                                              "<a id='f' " +
                                              style + "top:200px' href='ftp://files.test/x'>ftp</a>"));
    ASSERT_TRUE(open("/links"));
    QWidget *page = pane->currentTab()->webView()->focusProxy();
    ASSERT_TRUE(page);
    const QPoint mail(100, 50), ftp(100, 250);
    QTest::mouseClick(page, Qt::LeftButton, {}, mail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.opened.isEmpty(); }, 60000));
    EXPECT_EQ(desktop.opened.first(), QUrl("mailto:prof@uni.test"));
    EXPECT_EQ(pane->currentURL(), server.url("/links")) << "the page stays";

    {
        // Cancelled: nothing leaves the program.
        ModalAnswers cancel([](QMessageBox *box) { box->button(QMessageBox::Cancel)->click(); });
        QTest::mouseClick(page, Qt::LeftButton, {}, ftp);
        ASSERT_TRUE(QTest::qWaitFor([&] { return cancel.count > 0; }, 60000));
        QTest::qWait(200); // nothing may be handed to the desktop after the cancel
        EXPECT_EQ(desktop.opened.size(), 1);
    }
    {
        ModalAnswers accept([](QMessageBox *box) { box->button(QMessageBox::Open)->click(); });
        QTest::mouseClick(page, Qt::LeftButton, {}, ftp);
        ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.opened.size() == 2; }, 60000));
        EXPECT_EQ(desktop.opened.last(), QUrl("ftp://files.test/x"));
    }
}

// A note's records are outside input: a tab given an address from one (a restored history, a
// visited page, a back or forward item) loads only what the address field would load.
TEST_F(TabButtonTest, AddressesFromStoredRecordsLoadOnlyWhatTheAddressFieldWould)
{
    server.setPage("/x", LoopbackHttpServer::page("Reached", ""));
    server.setPage("/ok", LoopbackHttpServer::page("OK", ""));
    const QString reach = server.url("/x");
    const QStringList hostile = {
        "javascript:document.location='" + reach + "'",
        "data:text/html,<script>document.location='" + reach + "'</script>",
        "file:///etc/passwd",
        "mailto:x@a.test",
        "ftp://files.test/x",
        "video://file:///etc/passwd",
        "localfile://../../etc/passwd",
    };
    auto record = [](const QStringList &urls, int index) {
        QVariantList items;
        for (const QString &url : urls)
            items << QVariantMap{{"url", url}, {"title", "t"}, {"lastVisit", 1.0}};
        return QVariantMap{{"backForwardsList", items}, {"listIndex", index}};
    };
    ModalAnswers noQuestions([](QMessageBox *box) { box->reject(); });
    for (const QString &address : hostile) {
        SCOPED_TRACE(address.toStdString());
        TabButton *tab = pane->newBlankTab();
        ASSERT_TRUE(tab);
        ASSERT_TRUE(tab->loadRepresentation(record({address}, 0)));
        EXPECT_FALSE(tab->isLoading()) << "restored";
        tab->setURL(address);
        EXPECT_FALSE(tab->isLoading()) << "a visited page";
        ASSERT_TRUE(tab->loadRepresentation(record({address, server.url("/ok")}, 1)));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return tab->url() == server.url("/ok") && !tab->isLoading(); }, 60000));
        tab->backward();
        EXPECT_FALSE(tab->isLoading()) << "the back list";
        EXPECT_FALSE(tab->hasDeferredLoad());
    }
    // The web addresses of the records loaded; by then nothing else has reached the server,
    // asked the user or gone to the desktop.
    TabButton *tab = pane->newBlankTab();
    ASSERT_TRUE(tab->loadRepresentation(record({server.url("/ok")}, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->url() == server.url("/ok") && !tab->isLoading(); }, 60000));
    EXPECT_EQ(server.requestsFor("/x"), 0);
    EXPECT_EQ(noQuestions.count, 0);
    EXPECT_TRUE(desktop.opened.isEmpty());
}

// The address field still offers what the browser does not show to the desktop, once the user
// agrees.
TEST_F(TabButtonTest, TypedAddressesOfOtherSchemesAreOfferedToTheDesktop)
{
    ModalAnswers accept([](QMessageBox *box) { box->button(QMessageBox::Open)->click(); });
    pane->urlField()->setText("ftp://files.test/x");
    pane->loadUrl();
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.opened.size() == 1; }, 60000));
    EXPECT_EQ(desktop.opened.first(), QUrl("ftp://files.test/x"));
    EXPECT_EQ(accept.count, 1);
    EXPECT_FALSE(pane->currentTab()->isLoading());
}

TEST_F(TabButtonTest, APageOpensOnlyAFewWindows)
{
    server.setPage("/popups", LoopbackHttpServer::page(
                                  "Popups", "<button id='b' onclick=\"for (var i = 0; i < 10; "
                                            "++i) window.open('about:blank', 'w' + i);\">go</button>"));
    pane->currentTab()->page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    ASSERT_TRUE(open("/popups"));
    TabButton *opener = pane->currentTab();
    run("document.getElementById('b').click();");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pane->tabs().size() >= 1 + TabWebPage::kPopupsPerWindow; }, 60000));
    QTest::qWait(500); // the rest of the page's windows would have come by now: none may
    EXPECT_EQ(pane->tabs().size(), 1 + TabWebPage::kPopupsPerWindow);
    EXPECT_TRUE(pane->tabs().contains(opener));
}

TEST_F(TabButtonTest, ALoopOfDialogsCanBeStopped)
{
    server.setPage("/loop", LoopbackHttpServer::page("Loop", ""));
    ASSERT_TRUE(open("/loop"));
    ModalAnswers answers([](QMessageBox *box) {
        // From the second dialog on the box offers to stop the page's dialogs.
        if (QCheckBox *stop = box->checkBox())
            stop->setChecked(true);
        box->accept();
    });
    bool done = false;
    pane->currentTab()->page()->runJavaScript("for (var i = 0; i < 50; ++i) alert('again ' + i); 'done';",
                                              [&](const QVariant &) { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    EXPECT_EQ(answers.count, 2);
}

TEST_F(TabButtonTest, DownloadsGoToTheDownloadsFolderUnderAFreeName)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(writeBytes(QDir(folder).filePath("notes.txt"), "already here"));
    server.setPage("/notes.txt", "lecture notes", "application/octet-stream");
    QList<QPointer<QWebEngineDownloadRequest>> seen;
    WebDownloads::setProgressShownHook([&](QWebEngineDownloadRequest *d) { seen << d; });
    // The first download of the page asks first; the user saves.
    int asked = 0;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                ++asked;
                box->button(QMessageBox::Save)->click();
            }
    });
    answer.start();
    pane->currentTab()->loadRequest(QUrl(server.url("/notes.txt")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty() && seen.first() && seen.first()->isFinished(); },
                                60000));
    WebDownloads::setProgressShownHook({});
    EXPECT_EQ(asked, 1);
    // It comes in outside Downloads and is moved there, under a free name, once complete.
    QStringList arrived;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            arrived = QDir(folder).entryList(QDir::Files);
            arrived.removeOne(QStringLiteral("notes.txt"));
            return arrived.size() == 1;
        },
        60000))
        << arrived.join(", ").toStdString();
    const QString written = QDir(folder).filePath(arrived.first());
    EXPECT_EQ(readBytes(written), QByteArray("lecture notes"));
    EXPECT_EQ(readBytes(QDir(folder).filePath("notes.txt")), QByteArray("already here"));
    EXPECT_EQ(WebDownloads::freePathIn(folder, "../../evil.sh"), QDir(folder).filePath("evil.sh"));
}

} // namespace

#include "TabButtonTest.moc"
