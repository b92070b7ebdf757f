// A note whose stored records were written by someone else, opened in the running application:
// the addresses it holds load only as typed ones would, and its file addresses reach no file
// outside the note.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "LoopbackHttpServer.h"
#include "ModalWatcher.h"
#include "NotePanes.h"

#include "ProgressTextField.h"
#include "PropertyList.h"
#include "SimpleVideoView.h"
#include "TarLibrary.h"
#include "UniversalTab.h"
#include "UniversalTabbedView.h"

#include <QTemporaryDir>
#include <QUrl>

using namespace AppTest;

namespace {

using AppHostileRecordsTest = AppFixture;

UniversalTabbedView *universalPane(KVQNote *note)
{
    return note ? dynamic_cast<UniversalTabbedView *>(note->panes().suv) : nullptr;
}

// The value with every text equal to `from`, at any depth, replaced by `to`.
QVariant replaced(const QVariant &value, const QString &from, const QString &to)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString() == from ? QVariant(to) : value;
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &v : value.toList())
            list << replaced(v, from, to);
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = replaced(it.value(), from, to);
        return map;
    }
    default:
        return value;
    }
}

} // namespace

TEST_F(AppHostileRecordsTest, AUniversalNoteRunsNoStoredScriptAndOpensNoFileOutsideItself)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setPage("/mark", LoopbackHttpServer::page("Mark", "<p>marked</p>"));
    server.setPage("/x", LoopbackHttpServer::page("Reached", "<p>reached</p>"));
    server.setPage("/ok", LoopbackHttpServer::page("Fine", "<p>fine</p>"));
    QTemporaryDir outsideFolder;
    ASSERT_TRUE(outsideFolder.isValid());
    const QString outside = outsideFolder.filePath(QStringLiteral("Outside.wav"));
    ASSERT_TRUE(writeTone(outside));

    // A universal note whose words are stamped with a page of the server, saved into the subject.
    const QString subject = openFirstSubjectPane();
    ASSERT_FALSE(subject.isEmpty());
    KVQNote *note = newNoteFromSubjectPane(QStringLiteral("Universal Note"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    UniversalTabbedView *pane = universalPane(note);
    ASSERT_TRUE(window && pane);
    QTest::mouseClick(pane->browser()->urlField(), Qt::LeftButton);
    QTest::keyClicks(pane->browser()->urlField(), server.url("/mark"));
    QTest::keyClick(pane->browser()->urlField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane->currentURL() == server.url("/mark") && !pane->currentTab()->isLoading(); },
        60000));
    acceptance::typeIntoNote(window, QStringLiteral("Hostile words"));
    const QString saved = QDir(subject).filePath(QStringLiteral("Made.omfld"));
    {
        acceptance::ModalWatcher watcher;
        watcher.expect(
            QStringLiteral("save to subject"),
            acceptance::ModalWatcher::titled(QStringLiteral("Save to Subject")),
            acceptance::ModalWatcher::typeAndPress(QStringLiteral("Made"), QStringLiteral("Save")));
        QString why;
        ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Save"}, &why)) << why.toStdString();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QFileInfo::exists(saved) && !note->isDocumentEdited(); }, 60000))
            << watcher.unexpected.join('\n').toStdString();
        QPointer<KVQNote> closing(note);
        ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Close"}, &why)) << why.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !closing; }, 60000));
    }

    // The note as another program could leave it: wherever it names the page (the tab's history,
    // the visited pages the words are stamped with) it names a script that calls the server; one
    // more tab's video address names a file outside the note, and a last tab a page of the server.
    QTemporaryDir unpacked;
    ASSERT_TRUE(TarLibrary::untarFileTo(saved, unpacked.path()));
    const QStringList lists = QDir(unpacked.path()).entryList({QStringLiteral("*.xml")}, QDir::Files);
    ASSERT_EQ(lists.size(), 1);
    const QString listPath = QDir(unpacked.path()).filePath(lists.first());
    const std::optional<QVariantMap> keys = PropertyList::readDictionary(listPath);
    ASSERT_TRUE(keys);
    const QString script = QStringLiteral("javascript:document.location=\"%1\"").arg(server.url("/x"));
    QVariantMap hostile = replaced(*keys, server.url("/mark"), script).toMap();
    QVariantMap view = hostile.value(QStringLiteral("universalView")).toMap();
    QVariantList tabs = view.value(QStringLiteral("tabs")).toList();
    ASSERT_EQ(tabs.size(), 1);
    tabs << QVariantMap{{QStringLiteral("packageFileURL"),
                         QStringLiteral("video://") + QUrl::fromLocalFile(outside).toString()}};
    tabs << QVariantMap{{QStringLiteral("backForwardsList"),
                         QVariantList{QVariantMap{{QStringLiteral("url"), server.url("/ok")},
                                                  {QStringLiteral("title"), QStringLiteral("Fine")},
                                                  {QStringLiteral("lastVisit"), 1.0}}}},
                        {QStringLiteral("listIndex"), qint64(0)}};
    view.insert(QStringLiteral("tabs"), tabs);
    view.insert(QStringLiteral("currentTab"), qint64(0));
    hostile.insert(QStringLiteral("universalView"), view);
    ASSERT_TRUE(PropertyList::writeFile(listPath, hostile));
    const QString hostileNote = QDir(subject).filePath(QStringLiteral("Hostile.omfld"));
    ASSERT_TRUE(TarLibrary::tarFolderTo(unpacked.path(), hostileNote));

    // Opened: the scripted tab, in front, loads nothing, and the video tab looks for its file in
    // the note only (where it is missing, which it says).
    acceptance::ModalWatcher watcher;
    watcher.always(QStringLiteral("missing video"),
                   acceptance::ModalWatcher::alertContaining(QStringLiteral("could not be loaded")),
                   acceptance::ModalWatcher::pressButton(QStringLiteral("OK")));
    ASSERT_TRUE(delegate()->applicationOpenFile(hostileNote));
    ASSERT_EQ(openNotes().size(), 1);
    note = openNotes().first();
    window = windowOf(note);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    pane = universalPane(note);
    ASSERT_TRUE(pane);
    const QList<UniversalTab *> restored = pane->universalTabs();
    ASSERT_EQ(restored.size(), 3);
    UniversalTab *scripted = restored.at(0);
    UniversalTab *video = restored.at(1);
    UniversalTab *fine = restored.at(2);
    ASSERT_EQ(pane->currentTab(), scripted);
    EXPECT_FALSE(scripted->isLoading());
    EXPECT_FALSE(scripted->hasDeferredLoad());
    ASSERT_TRUE(video->svv());
    const QString outsideURL = QUrl::fromLocalFile(outside).toString(QUrl::FullyEncoded);
    EXPECT_NE(video->svv()->fileURL(), QUrl::fromLocalFile(outside))
        << "the file outside the note was opened";
    EXPECT_EQ(video->svv()->fileURL(),
              QUrl::fromLocalFile(QDir(note->autoSavePath()).filePath("Outside.wav")));
    EXPECT_FALSE(video->svv()->playList().contains(outsideURL));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 60000));

    // The web tab's page loads once its tab is chosen.
    QTest::mouseClick(fine, Qt::LeftButton, {}, fine->rect().center());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return fine->url() == server.url("/ok") && !fine->isLoading(); }, 60000));
    EXPECT_TRUE(scripted->url().isEmpty()) << scripted->url().toStdString();

    // A click on a word stamped with the script's entry asks the pane for it: nothing loads.
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Selection Mode"}, &why)) << why.toStdString();
    const int word = int(note->plainText().indexOf(QStringLiteral("Hostile")));
    ASSERT_GE(word, 0);
    QTest::mouseClick(scripted, Qt::LeftButton, {}, scripted->rect().center());
    ASSERT_EQ(pane->currentTab(), scripted);
    acceptance::clickCharacter(window, word + 2);
    for (TabButton *tab : pane->browser()->tabs()) {
        EXPECT_FALSE(tab->isLoading());
        EXPECT_FALSE(tab->hasDeferredLoad());
    }
    ASSERT_EQ(pane->currentTab(), scripted);

    // The address field still loads a page in that tab; by then nothing has reached the server
    // but the pages asked for.
    QTest::mouseClick(pane->browser()->urlField(), Qt::LeftButton);
    pane->browser()->urlField()->clear();
    QTest::keyClicks(pane->browser()->urlField(), server.url("/mark"));
    QTest::keyClick(pane->browser()->urlField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return scripted->url() == server.url("/mark") && !scripted->isLoading(); }, 60000));
    EXPECT_EQ(server.requestsFor("/x"), 0) << server.requests().join(' ').toStdString();
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << watcher.unexpected.join('\n').toStdString();
}
