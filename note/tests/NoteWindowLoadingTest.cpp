// What the note window does once a note is loaded: the cloud badge, whether the session brings
// the window back, and the anchors of ink in notes written before anchors were stored.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ColoredView.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "DrawingPacket.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "NotePage.h"
#include "NoteStorage.h"
#include "NoteTestSupport.h"
#include "NoteTopBar.h"
#include "PropertyList.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"
#include "StrokeGroup.h"

namespace {

void showAndWait(KVQNoteWindow &window)
{
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
}

bool copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        if (it.fileInfo().isDir()) {
            QDir().mkpath(target);
        } else {
            QDir().mkpath(QFileInfo(target).path());
            if (!QFile::copy(source, target))
                return false;
        }
    }
    return true;
}

// Drops the stored anchors of ink records, as notes of older versions were written.
QVariant withoutAnchors(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        map.remove(QStringLiteral("anchorChar"));
        map.remove(QStringLiteral("anchorYLoc"));
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = withoutAnchors(it.value());
        return map;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant &item : list)
            item = withoutAnchors(item);
        return list;
    }
    return value;
}

} // namespace

TEST(NoteWindowLoadingTest, CloudBadgeFollowsWhereTheSavedFileLies)
{
    QTemporaryDir dir;
    const QString cloud = dir.filePath("cloud");
    NoteTopBar::setCloudPathTest([cloud](const QString &path) { return path.startsWith(cloud + '/'); });
    KVQNote note;
    auto window = std::make_unique<KVQNoteWindow>(&note);
    showAndWait(*window);
    EXPECT_EQ(window->topBar()->iCloudBadge(), nullptr); // no saved file yet

    QDir().mkpath(cloud);
    const QString inCloud = cloud + "/Shared.tonequill";
    ASSERT_TRUE(note.saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(inCloud), note.fileType(),
                                                          Document::SaveAs))
        << note.storage().lastSaveError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->topBar()->iCloudBadge() != nullptr; }, 60000));
    EXPECT_TRUE(window->topBar()->iCloudBadge()->isVisible());
    EXPECT_TRUE(window->tmpv()->isAncestorOf(window->topBar()->iCloudBadge()));

    // Reopened from a local copy: the badge goes.
    const QString local = dir.filePath("Local.tonequill");
    ASSERT_TRUE(note.saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(local), note.fileType(),
                                                          Document::SaveAs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->topBar()->iCloudBadge() == nullptr; }, 60000));
    window.reset();

    KVQNote fromCloud;
    ASSERT_TRUE(fromCloud.readFromURLOfTypeError(QUrl::fromLocalFile(inCloud), note.fileType()));
    KVQNoteWindow cloudWindow(&fromCloud);
    EXPECT_NE(cloudWindow.topBar()->iCloudBadge(), nullptr);
    NoteTopBar::setCloudPathTest({});
}

TEST(NoteWindowLoadingTest, WindowIsRestorableOnceTheNoteHasAPathEditsOrContent)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        std::function<void(KVQNote &)> change;
        bool restorable;
    };
    const Case cases[] = {
        {"new and untouched", [](KVQNote &) {}, false},
        {"edited", [](KVQNote &n) { n.setHasEdited(true); }, true},
        {"saved",
         [&dir](KVQNote &n) {
             ASSERT_TRUE(n.saveToURLOfTypeForSaveOperationError(
                 QUrl::fromLocalFile(dir.filePath("a.tonequill")), n.fileType(), Document::SaveAs));
             n.setHasEdited(false);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVQNote note;
        KVQNoteWindow window(&note);
        c.change(note);
        EXPECT_EQ(window.isRestorable(), c.restorable);
    }
}

// A note of an older version has no "StoredAnchorOffsets" and no anchors in its ink. Read before
// it has a window (as every note opened from a file), its ink must reach the page and take its
// anchor from the first layout, before any edit.
TEST(NoteWindowLoadingTest, OldNoteWithoutStoredAnchorsGetsItsInkAnchoredAfterTheFirstLayout)
{
    QTemporaryDir dir;
    const int lineChar = 12;
    const QString copy = dir.filePath("old");
    {
        KVQNote note;
        KVQNoteWindow window(&note);
        showAndWait(window);
        // Lines below the ink too: ink near the end of the text is anchored afresh on every edit.
        window.page()->text()->minsertText(QString(40, QChar('\n')));
        const double lineTop = window.page()->playText()->locationForCharacter(lineChar).y();
        DrawingModel &ink = window.page()->drawing()->model();
        auto packet = DrawingPacket::initWithOriginTimecode(QPointF(200, lineTop), 1.0);
        packet->addPoint(QPointF(260, lineTop + 10));
        ink.addDrawingPacketUsingRedo(ink.adoptPacket(std::move(packet)), true);
        ASSERT_EQ(ink.strokeGroups().size(), 1u);
        ASSERT_TRUE(note.executeSave(MyDocument::AutosaveIntoWorkingFolder))
            << note.storage().lastSaveError().toStdString();
        ASSERT_TRUE(copyFolder(note.autoSavePath(), copy));
    }

    // Written as an older version did.
    const QStringList lists = QDir(copy).entryList({"*.xml"}, QDir::Files);
    ASSERT_EQ(lists.size(), 1);
    const QString plist = copy + '/' + lists.first();
    auto dict = PropertyList::readDictionary(plist);
    ASSERT_TRUE(dict);
    dict->remove("StoredAnchorOffsets");
    (*dict)["drawing"] = withoutAnchors(dict->value("drawing"));
    ASSERT_TRUE(PropertyList::writeFile(plist, *dict));

    KVQNote old;
    QString why;
    ASSERT_TRUE(old.storage().loadContentsOfFolder(QUrl::fromLocalFile(copy), &why)) << why.toStdString();
    KVQNoteWindow window(&old);
    showAndWait(window);
    DrawingModel &ink = window.page()->drawing()->model();
    ASSERT_EQ(ink.strokeGroups().size(), 1u);
    const StrokeGroup &group = *ink.strokeGroups().front();
    EXPECT_TRUE(group.hasValidStoredLocation());
    // The anchor is the line the ink was drawn at, not the end of the text.
    EXPECT_LT(group.charIndex(), lineChar + 10);

    // Lines typed above the ink move it down with its line.
    RichTextView *view = window.page()->playText();
    const double groupY = group.bounds().y();
    const double lineTop = view->locationForCharacter(lineChar).y();
    old.setMode(NoteMode::Text);
    SpellCheckedTextView *text = window.page()->text();
    text->setFocus();
    QTextCursor c(old.textDocument());
    c.setPosition(0);
    text->setTextCursor(c);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClicks(text, "ab");
        QTest::keyClick(text, Qt::Key_Return);
    }
    // The line moved down by the three typed lines; the ink follows it.
    const auto lineMoved = [&] { return view->locationForCharacter(lineChar + 9).y() - lineTop; };
    (void)QTest::qWaitFor(
        [&] {
            return lineMoved() > 30 &&
                   std::abs(ink.strokeGroups().front()->bounds().y() - (groupY + lineMoved())) <= 1.0;
        },
        5000);
    const double dy = lineMoved();
    ASSERT_GT(dy, 30);
    EXPECT_NEAR(ink.strokeGroups().front()->bounds().y(), groupY + dy, 1.0);
}
