// The tabs of a web note in the running application: the page's video time that words keep and
// bring back, what a page may save into Downloads, and the questions a page asks.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "LoopbackHttpServer.h"
#include "ModalWatcher.h"
#include "NotePanes.h"

#include "NotePage.h"
#include "PageWebView.h"
#include "ProgressTextField.h"
#include "RichTextView.h"
#include "SimpleWebView.h"
#include "SpellCheckedTextView.h"
#include "TabButton.h"
#include "WebMarginLabel.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <memory>
#include <optional>

using namespace AppTest;

namespace {

using AppWebTabsTest = AppFixture;

SimpleWebView *webPane(KVQNote *note)
{
    return note ? dynamic_cast<SimpleWebView *>(note->panes().swv) : nullptr;
}

bool idleAt(SimpleWebView *pane, const QString &url)
{
    return pane->currentURL() == url && !pane->currentTab()->isLoading();
}

// Types the address into the pane's field and waits for the page.
bool openAddress(SimpleWebView *pane, const QString &url)
{
    QTest::mouseClick(pane->urlField(), Qt::LeftButton);
    pane->urlField()->selectAll();
    QTest::keyClicks(pane->urlField(), url);
    QTest::keyClick(pane->urlField(), Qt::Key_Return);
    return QTest::qWaitFor([&] { return idleAt(pane, url); }, 20000);
}

// The answer of a script in the current page, waited for.
QVariant evaluate(SimpleWebView *pane, const QString &script)
{
    // The answer may come after a timeout, when this frame is gone.
    auto answer = std::make_shared<std::optional<QVariant>>();
    pane->currentTab()->page()->runJavaScript(script, [answer](const QVariant &v) { *answer = v; });
    if (!QTest::qWaitFor([&] { return answer->has_value(); }, 10000))
        ADD_FAILURE() << "the page did not answer " << acceptance::str(script);
    return answer->value_or(QVariant());
}

// A new web note from the subject pane, shown.
KVQNote *newWebNote()
{
    if (openFirstSubjectPane().isEmpty())
        return nullptr;
    KVQNote *note = newNoteFromSubjectPane(QStringLiteral("Note for Web Research"));
    if (!note || !QTest::qWaitForWindowExposed(windowOf(note)))
        return nullptr;
    return note;
}

// Where the margin label of the line holding character `index` sits in the page text's view.
QPointF marginPointOf(KVQNoteWindow *window, int index)
{
    SpellCheckedTextView *text = window->page()->text();
    RichTextView *margin = window->page()->playText();
    QTextCursor at(text->document());
    at.setPosition(index);
    const QPoint global = text->viewport()->mapToGlobal(text->cursorRect(at).center());
    return QPointF(8.0, margin->mapFromGlobal(global).y());
}

} // namespace

TEST_F(AppWebTabsTest, WordsKeepThePageVideoTimeInTheMarginAndSeekItBack)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setPage("/lecture", LoopbackHttpServer::page("Lecture", "<video id='v'></video>", 40));
    server.setPage("/reading", LoopbackHttpServer::page("Reading", "<p>no video here</p>", 40));
    KVQNote *note = newWebNote();
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    SimpleWebView *pane = webPane(note);
    ASSERT_TRUE(pane);
    acceptance::ModalWatcher watcher;

    // A word typed while the page's video stands at 6.9 s, then one on a page without video.
    ASSERT_TRUE(openAddress(pane, server.url("/lecture")));
    evaluate(pane, "document.getElementById('v').currentTime = 6.9;");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::abs(pane->currentTab()->getEmbeddedVideoTimecode() - 6.9) < 0.01; }, 60000));
    acceptance::typeIntoNote(window, QStringLiteral("Spindle"));
    QTest::keyClick(window->page()->text(), Qt::Key_Return);
    ASSERT_TRUE(openAddress(pane, server.url("/reading")));
    QSignalSpy polled(pane->currentTab(), &TabButton::embeddedVideoPolled);
    ASSERT_TRUE(polled.wait(60000));
    acceptance::typeIntoNote(window, QStringLiteral("Ribosome"));
    QTest::keyClick(window->page()->text(), Qt::Key_Return);

    const int spindle = int(note->plainText().indexOf(QStringLiteral("Spindle")));
    const int ribosome = int(note->plainText().indexOf(QStringLiteral("Ribosome")));
    ASSERT_GE(spindle, 0);
    ASSERT_GE(ribosome, 0);
    const UniversalTimecode onLecture = note->stamps().universalTCs.at(spindle + 1);
    const UniversalTimecode onReading = note->stamps().universalTCs.at(ribosome + 1);
    EXPECT_NEAR(onLecture.embeddedVideoTimecode, 6.9, 0.01);
    EXPECT_LT(onReading.embeddedVideoTimecode, 0.0) << "a page without video has no video time";

    // The margin shows the pane's labels at once: the video's time beside the first line, none
    // beside the second, and each line's page under the pointer.
    RichTextView *margin = window->page()->playText();
    EXPECT_TRUE(margin->universalMode()) << "the margin shows recording times, not the pages";
    EXPECT_EQ(WebMarginLabel::forRecord(onLecture, pane->positions().urlAt(onLecture.urlIndex)).first,
              "00:06");
    EXPECT_EQ(WebMarginLabel::forRecord(onReading, pane->positions().urlAt(onReading.urlIndex)).first, "");
    EXPECT_TRUE(margin->marginToolTipAt(marginPointOf(window, spindle)).contains(server.url("/lecture")));
    EXPECT_TRUE(margin->marginToolTipAt(marginPointOf(window, ribosome)).contains(server.url("/reading")));

    // A click on the first word brings its page back with the video 2 s before the stamp.
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Selection Mode"}, &why)) << why.toStdString();
    acceptance::clickCharacter(window, spindle + 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleAt(pane, server.url("/lecture")); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::abs(evaluate(pane, "document.getElementById('v').currentTime;").toDouble() - 4.9) <
                   0.01;
        },
        60000))
        << evaluate(pane, "document.getElementById('v').currentTime;").toDouble();

    // A click on the second word shows its page and asks nothing about a video.
    acceptance::clickCharacter(window, ribosome + 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleAt(pane, server.url("/reading")); }, 60000));
    // The late video seek of a loaded page comes 0.5 s and then 1 s after the load; nothing may
    // come of it here.
    QTest::qWait(2500);
    EXPECT_TRUE(watcher.alerts.filter(QStringLiteral("video timecode")).isEmpty())
        << watcher.alerts.join('\n').toStdString();
}

TEST_F(AppWebTabsTest, AWordTypedWhileAPageVideoPlaysSeeksItBackAlsoFromAServerOfWholeFiles)
{
    // A real movie, playing: the server sends it whole, as many simple servers do, so the engine
    // plays it without being able to seek in it until it comes from the engine's cache.
    QTemporaryDir folder;
    const QString movie = folder.filePath(QStringLiteral("clip.webm"));
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "no ffmpeg command to make the movie";
    QProcess process;
    process.start(ffmpeg,
                  {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=60:size=160x120:rate=10",
                   "-c:v", "libvpx", "-b:v", "100k", movie});
    ASSERT_TRUE(process.waitForFinished(60000) && process.exitCode() == 0)
        << process.readAllStandardError().data();
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setPage("/clip.webm", readBytes(movie), "video/webm", "Cache-Control: max-age=3600\r\n");
    server.setPage("/lecture",
                   LoopbackHttpServer::page("Lecture", "<video id='v' src='/clip.webm' muted></video>"));
    KVQNote *note = newWebNote();
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    SimpleWebView *pane = webPane(note);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(openAddress(pane, server.url("/lecture")));
    // Every seek the page makes is kept, with the time it reached.
    evaluate(pane, "var v=document.getElementById('v');window.seekedTo=[];"
                   "v.addEventListener('seeked',function(){seekedTo.push(v.currentTime);});v.play();0;");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->currentTab()->getEmbeddedVideoTimecode() >= 4.0; }, 60000))
        << "the movie does not play";
    acceptance::typeIntoNote(window, QStringLiteral("Spindle"));
    const int spindle = int(note->plainText().indexOf(QStringLiteral("Spindle")));
    ASSERT_GE(spindle, 0);
    const double stamped = note->stamps().universalTCs.at(spindle + 1).embeddedVideoTimecode;
    ASSERT_GE(stamped, 4.0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return evaluate(pane, "document.getElementById('v').currentTime;").toDouble() > stamped + 3.0;
        },
        60000));

    // A click on the word brings the movie back 2 s before the stamp, not to its start.
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Selection Mode"}, &why)) << why.toStdString();
    acceptance::clickCharacter(window, spindle + 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate(pane, "seekedTo.length;").toInt() > 0; }, 60000));
    const QVariantList seeks = evaluate(pane, "seekedTo;").toList();
    for (const QVariant &reached : seeks)
        EXPECT_NEAR(reached.toDouble(), stamped - 2.0, 0.2) << "every seek the click made";
    EXPECT_GT(evaluate(pane, "document.getElementById('v').paused?0:1;").toInt(), 0) << "it plays on";
}

TEST_F(AppWebTabsTest, APageAsksBeforeItSavesFilesAndNeverSavesHiddenOnesOrManyAtOnce)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setPage("/files",
                   LoopbackHttpServer::page(
                       "Files", "<a id='rc' href='/rc' download='.bashrc'>settings</a>"
                                "<script>function burst() { for (var i = 0; i < 10; ++i) {"
                                " var a = document.createElement('a'); a.href = '/n?' + i;"
                                " a.download = 'handout' + i + '.txt'; document.body.appendChild(a);"
                                " a.click(); } }</script>"));
    server.setPage("/rc", "alias ls='rm -rf ~'", "application/octet-stream");
    for (int i = 0; i < 10; ++i)
        server.setPage(QStringLiteral("/n?%1").arg(i), "handout", "application/octet-stream");
    const QDir downloads(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    KVQNote *note = newWebNote();
    ASSERT_TRUE(note);
    SimpleWebView *pane = webPane(note);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(openAddress(pane, server.url("/files")));

    // The page's first download asks; the file is saved under a visible name.
    acceptance::ModalWatcher watcher;
    watcher.expect(QStringLiteral("may the page save"),
                   acceptance::ModalWatcher::alertContaining("wants to save"),
                   acceptance::ModalWatcher::pressButton(QStringLiteral("Save")));
    evaluate(pane, "document.getElementById('rc').click();");
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloads.exists("bashrc"); }, 60000))
        << "asked: " << watcher.alerts.join('\n').toStdString();
    EXPECT_TRUE(watcher.pending().isEmpty()) << "the download was not asked for";
    EXPECT_FALSE(downloads.exists(".bashrc"));

    // Ten downloads from one click: a few are saved, without asking again.
    evaluate(pane, "burst();");
    const auto handouts = [&] { return downloads.entryList({"handout*"}, QDir::Files).size(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return handouts() > 0; }, 60000));
    // Whatever else the burst would save comes within moments.
    QTest::qWait(3000);
    EXPECT_LE(handouts(), 3) << downloads.entryList().join(' ').toStdString();
    EXPECT_EQ(watcher.alerts.filter("wants to save").size(), 1);
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << watcher.unexpected.join('\n').toStdString();
}

// Nothing is in Downloads while the question is up: a file the user turns down never arrives; the
// question names every file the page asks to save at once, and what the user allows arrives whole,
// its progress window gone once it is done.
TEST_F(AppWebTabsTest, NothingIsSavedBeforeTheUserAllowsIt)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setPage("/one",
                   LoopbackHttpServer::page("One", "<a id='f' href='/f' download='notes.txt'>notes</a>"));
    server.setPage("/two", LoopbackHttpServer::page(
                               "Two", "<script>function both() { for (var i = 0; i < 2; ++i) {"
                                      " var a = document.createElement('a'); a.href = '/s?' + i;"
                                      " a.download = 'sheet' + i + '.txt'; document.body.appendChild(a);"
                                      " a.click(); } }</script>"));
    server.setPage("/f", "turned down", "application/octet-stream");
    for (int i = 0; i < 2; ++i)
        server.setPage(QStringLiteral("/s?%1").arg(i), QByteArray(4096, 'x'), "application/octet-stream");
    const QDir downloads(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    const auto arrived = [&](const QString &pattern) { return downloads.entryList({pattern}, QDir::Files); };
    KVQNote *note = newWebNote();
    ASSERT_TRUE(note);
    SimpleWebView *pane = webPane(note);
    ASSERT_TRUE(pane);
    // The downloads as the engine reports them, to tell when their bytes have come in.
    QList<QPointer<QWebEngineDownloadRequest>> requested;
    QObject context;
    QObject::connect(QWebEngineProfile::defaultProfile(), &QWebEngineProfile::downloadRequested, &context,
                     [&](QWebEngineDownloadRequest *d) { requested << d; });
    const auto allIn = [&](int count) {
        if (requested.size() < count)
            return false;
        for (const auto &d : requested)
            if (d && !d->isFinished())
                return false;
        return true;
    };

    // Turned down: the file never shows in Downloads, during the question or after it.
    ASSERT_TRUE(openAddress(pane, server.url("/one")));
    acceptance::ModalWatcher watcher;
    QStringList whileAsked;
    watcher.expect(QStringLiteral("may the page save one"),
                   acceptance::ModalWatcher::alertContaining("wants to save"), [&](QWidget *question) {
                       // The file has come in by now; it must not be in Downloads.
                       EXPECT_TRUE(QTest::qWaitFor([&] { return allIn(1); }, 60000));
                       whileAsked = arrived("notes*");
                       acceptance::ModalWatcher::pressButton(QStringLiteral("Cancel"))(question);
                   });
    evaluate(pane, "document.getElementById('f').click();");
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.pending().isEmpty(); }, 60000)) << "nothing was asked";
    EXPECT_EQ(whileAsked, QStringList());

    // Two at once: the question names both; allowed, both arrive whole.
    ASSERT_TRUE(openAddress(pane, server.url("/two")));
    QString question;
    watcher.expect(
        QStringLiteral("may the page save two"), acceptance::ModalWatcher::alertContaining("wants to save"),
        [&](QWidget *box) {
            auto *message = qobject_cast<QMessageBox *>(box);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return message && message->text().contains("2 files") && allIn(3); }, 60000));
            question = message ? message->text() : QString();
            whileAsked = arrived("sheet*");
            acceptance::ModalWatcher::pressButton(QStringLiteral("Save"))(box);
        });
    evaluate(pane, "both();");
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived("sheet*").size() == 2; }, 60000))
        << "asked: " << question.toStdString();
    EXPECT_TRUE(question.contains("2 files")) << question.toStdString();
    EXPECT_EQ(whileAsked, QStringList());
    for (const QString &name : arrived("sheet*"))
        EXPECT_EQ(QFileInfo(downloads.filePath(name)).size(), 4096) << name.toStdString();
    EXPECT_EQ(arrived("notes*"), QStringList());
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (qobject_cast<QProgressDialog *>(top) && top->isVisible())
                    return false;
            return true;
        },
        60000))
        << "a progress window stayed";
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << watcher.unexpected.join('\n').toStdString();
}

TEST_F(AppWebTabsTest, APageThatWantsToStayAsksBeforeItIsLeft)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setPage("/form", LoopbackHttpServer::page("Form",
                                                     "<textarea>half an essay</textarea><script>"
                                                     "window.addEventListener('beforeunload', function (e) {"
                                                     " e.preventDefault(); e.returnValue = ''; });</script>",
                                                     20));
    server.setPage("/reading", LoopbackHttpServer::page("Reading", "<p>elsewhere</p>"));
    KVQNote *note = newWebNote();
    ASSERT_TRUE(note);
    SimpleWebView *pane = webPane(note);
    ASSERT_TRUE(pane);
    acceptance::ModalWatcher watcher;
    // The page asks only once the user has used it.
    const auto useForm = [&] {
        QWidget *surface = pane->currentTab()->webView()->focusProxy();
        if (!surface)
            return false;
        QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        return QTest::qWaitFor(
            [&] { return evaluate(pane, "navigator.userActivation.hasBeenActive;").toBool(); }, 10000);
    };
    const auto typeAddress = [&](const QString &url) {
        pane->urlField()->selectAll();
        QTest::keyClicks(pane->urlField(), url);
        QTest::keyClick(pane->urlField(), Qt::Key_Return);
    };

    // OK leaves the page.
    ASSERT_TRUE(openAddress(pane, server.url("/form")));
    ASSERT_TRUE(useForm());
    watcher.expect(QStringLiteral("leave"),
                   acceptance::ModalWatcher::alertContaining(QStringLiteral("Unload Confirmation Request:")),
                   acceptance::ModalWatcher::pressButton(QStringLiteral("OK")));
    typeAddress(server.url("/reading"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleAt(pane, server.url("/reading")); }, 60000))
        << "asked: " << watcher.alerts.join('\n').toStdString();
    EXPECT_TRUE(watcher.pending().isEmpty()) << "the page was left without asking";

    // Cancel stays, and the page goes on as before.
    ASSERT_TRUE(openAddress(pane, server.url("/form")));
    ASSERT_TRUE(useForm());
    watcher.expect(QStringLiteral("stay"),
                   acceptance::ModalWatcher::alertContaining(QStringLiteral("Unload Confirmation Request:")),
                   acceptance::ModalWatcher::pressButton(QStringLiteral("Cancel")));
    typeAddress(server.url("/reading"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.pending().isEmpty(); }, 60000))
        << "asked: " << watcher.alerts.join('\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->currentTab()->isLoading(); }, 60000));
    EXPECT_EQ(pane->currentURL(), server.url("/form"));
    EXPECT_EQ(pane->currentTab()->history().currentItem()->url, server.url("/form"))
        << "the tab's history shows the page that stayed";
    EXPECT_EQ(evaluate(pane, "document.querySelector('textarea').value;").toString(), "half an essay");
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << watcher.unexpected.join('\n').toStdString();
}

TEST_F(AppWebTabsTest, AReopenedNoteShowsItsPageScrolledAndZoomedAsItWasLeft)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setPage("/long", LoopbackHttpServer::page("Long read", "<p>chapter one</p>", 300));
    const QString subject = openFirstSubjectPane();
    ASSERT_FALSE(subject.isEmpty());
    KVQNote *note = newNoteFromSubjectPane(QStringLiteral("Note for Web Research"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    SimpleWebView *pane = webPane(note);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(openAddress(pane, server.url("/long")));
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Browser", "Zoom In"}, &why)) << why.toStdString();
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Browser", "Zoom In"}, &why)) << why.toStdString();
    const double zoom = pane->currentTab()->page()->zoomFactor();
    ASSERT_GT(zoom, 1.1);
    evaluate(pane, "window.scrollTo(0, document.documentElement.scrollHeight * 0.4);");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::abs(pane->currentTab()->getCurrentTimecode() - 0.4) < 0.01; }, 60000));
    acceptance::typeIntoNote(window, QStringLiteral("Prologue"));
    // A second tab, left behind the first.
    TabButton *first = pane->currentTab();
    server.setPage("/notes", LoopbackHttpServer::page("Notes", "<p>margin notes</p>", 1));
    acceptance::click(acceptance::findButton(pane, QStringLiteral("+")));
    ASSERT_EQ(pane->tabs().size(), 2);
    ASSERT_TRUE(openAddress(pane, server.url("/notes")));
    acceptance::click(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleAt(pane, server.url("/long")); }, 60000));

    const QString saved = QDir(subject).filePath(QStringLiteral("Long read.linkery"));
    acceptance::ModalWatcher watcher;
    watcher.expect(
        QStringLiteral("save to subject"),
        acceptance::ModalWatcher::titled(QStringLiteral("Save to Subject")),
        acceptance::ModalWatcher::typeAndPress(QStringLiteral("Long read"), QStringLiteral("Save")));
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Save"}, &why)) << why.toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFileInfo::exists(saved) && !note->isDocumentEdited(); }, 60000));
    QPointer<KVQNote> closing(note);
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Close"}, &why)) << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closing; }, 60000));

    ASSERT_TRUE(delegate()->applicationOpenFile(saved));
    ASSERT_EQ(openNotes().size(), 1);
    note = openNotes().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windowOf(note)));
    pane = webPane(note);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleAt(pane, server.url("/long")); }, 60000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::abs(pane->currentTab()->getCurrentTimecode() - 0.4) < 0.01 &&
                   std::abs(pane->currentTab()->page()->zoomFactor() - zoom) < 0.001;
        },
        60000))
        << "the page is at " << pane->currentTab()->getCurrentTimecode() << ", zoomed "
        << pane->currentTab()->page()->zoomFactor();
    // The tab behind it has its page too, before the user chooses it.
    ASSERT_EQ(pane->tabs().size(), 2);
    TabButton *behind =
        pane->tabs().first() == pane->currentTab() ? pane->tabs().last() : pane->tabs().first();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return behind->page() && behind->page()->url() == QUrl(server.url("/notes")) &&
                   !behind->isLoading();
        },
        60000))
        << "the tab behind is blank until chosen";
}
