#include "AssignmentDialog.h"
#include "BlurbDialog.h"
#include "ClassList.h"
#include "ClassListWindow.h"
#include "ClassProj.h"
#include "ClassTableView.h"
#include "DesktopOpener.h"
#include "EventView.h"
#include "FileDialog.h"
#include "FileTable.h"
#include "NoteDialog.h"
#include "OrganizerTestSupport.h"
#include "PopoverText.h"
#include "PropertyList.h"
#include "TarLibrary.h"
#include "TimelineView.h"
#include "WebDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct FakeOwner : ItemDialogOwner
{
    QString className() const override { return QStringLiteral("Biology"); }
    void reload() override { ++reloads; }
    int reloads = 0;
};

QByteArray digest(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

// A note archive made by our own writer: its property list and a text member.
QString makeNote(const QString &subject, const QString &name, const QVariantMap &props)
{
    QTemporaryDir work;
    PropertyList::writeFile(work.filePath("note.xml"), props);
    QFile text(work.filePath("text.txt"));
    text.open(QIODevice::WriteOnly);
    text.write("lecture text");
    text.close();
    const QString archive = subject + "/" + name;
    EXPECT_TRUE(TarLibrary::tarFolderTo(work.path(), archive));
    return archive;
}

NoteButton *buttonNamed(TimelineView *tlv, const QString &name)
{
    for (NoteButton *b : tlv->findChildren<NoteButton *>()) {
        if (b->displayName() == name && tlv->itemFor(b))
            return b;
    }
    return nullptr;
}

} // namespace

TEST(ItemPopoverTest, ClickingAMemoInTheSubjectPaneEditsAndSavesIt)
{
    OrganizerHome home(false);
    const QString subject = home.docs + "/Biology.syllabind";
    QDir().mkpath(subject);
    const double date = 787654321.123456789;
    const QString memo = subject + "/M.memo";
    ASSERT_TRUE(PropertyList::writeFile(memo, QVariantMap{{"fulltext", "Cells"},
                                                          {"myCreationDate", date},
                                                          {"isAssignment", qint64(0)},
                                                          {"red", 0.5},
                                                          {"green", 0.0},
                                                          {"blue", 0.0},
                                                          {"alpha", 1.0},
                                                          {"tag", "lab"}}));
    ClassList list(home.docs, home.defaults.get());
    ClassListWindow window(&list);
    window.setPaneDefaults(home.defaults.get());
    window.show();
    window.classTable()->selectRow(0);
    ASSERT_TRUE(window.proj());
    TimelineView *tlv = window.proj()->tlv();
    ASSERT_TRUE(waitListed(tlv));
    tlv->layoutButtons();
    NoteButton *button = buttonNamed(tlv, "Cells");
    ASSERT_TRUE(button);

    QTest::mouseClick(tlv, Qt::LeftButton, {}, button->geometry().topLeft() + QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tlv->blurbDialog() && tlv->blurbDialog()->isShown(); }));
    BlurbDialog *dialog = tlv->blurbDialog();
    EXPECT_EQ(dialog->txt()->toPlainText(), "Cells");
    dialog->txt()->setPlainText("Cells and tissues");
    QTest::mouseClick(dialog->submit(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isShown());

    const auto saved = PropertyList::readDictionary(memo);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value("fulltext").toString(), "Cells and tissues");
    EXPECT_EQ(saved->value("myCreationDate").toDouble(), date); // untouched picker: exact
    EXPECT_EQ(saved->value("tag").toString(), "lab");
    EXPECT_EQ(saved->value("red").toDouble(), 0.5);
    // The timeline was reloaded: the button shows the new text.
    EXPECT_TRUE(buttonNamed(tlv, "Cells and tissues"));

    // "New Memo" offers a fresh memo; closing it with text writes a new memo file.
    QPushButton *newMemo = nullptr;
    for (QPushButton *b : window.proj()->view()->findChildren<QPushButton *>())
        if (b->text() == "New Memo")
            newMemo = b;
    ASSERT_TRUE(newMemo);
    newMemo->click();
    ASSERT_TRUE(tlv->blurbDialog() && tlv->blurbDialog()->isShown());
    ASSERT_NE(tlv->blurbDialog(), dialog);
    tlv->blurbDialog()->txt()->setPlainText("Quiz friday");
    const QString fresh = subject + "/" + tlv->blurbDialog()->name();
    tlv->blurbDialog()->done();
    const auto made = PropertyList::readDictionary(fresh);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->value("fulltext").toString(), "Quiz friday");
    EXPECT_TRUE(buttonNamed(tlv, "Quiz friday"));
    // The picker shows whole minutes, and that is what is stored: no seconds of the moment the
    // popover opened.
    const QDateTime stored =
        PropertyList::dateFromSecondsSinceReferenceDate(made->value("myCreationDate").toDouble());
    EXPECT_EQ(stored.time().second(), 0);
    EXPECT_EQ(stored.time().msec(), 0);
}

TEST(ItemPopoverTest, ItemClicksOpenFilesAndLinksSafely)
{
    OrganizerHome home(false);
    const QString subject = home.docs + "/Biology.syllabind";
    const QString fileItem = subject + "/F.file";
    const QString linkItem = subject + "/L.link";
    QDir().mkpath(fileItem);
    QDir().mkpath(linkItem);
    PropertyList::writeFile(fileItem + "/metadata.xml",
                            QVariantMap{{"title", "Tool"}, {"myCreationDate", 10.0}});
    QFile tool(fileItem + "/tool");
    tool.open(QIODevice::WriteOnly);
    tool.write("\x7f"
               "ELF");
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PropertyList::writeFile(
        linkItem + "/metadata.xml",
        QVariantMap{{"title", "Bad link"}, {"weblink", "file:///bin/sh"}, {"myCreationDate", 20.0}});
    std::vector<std::pair<DesktopOpener::Action, QUrl>> calls;
    DesktopOpener::setHandler([&](DesktopOpener::Action action, const QUrl &url) {
        calls.emplace_back(action, url);
        return true;
    });
    ClassProj proj(subject, home.defaults.get());
    TimelineView *tlv = proj.tlv();
    ASSERT_TRUE(waitListed(tlv));
    tlv->btnPressed(buttonNamed(tlv, "Tool"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, DesktopOpener::Action::Reveal);
    calls.clear();
    tlv->btnPressed(buttonNamed(tlv, "Bad link"));
    EXPECT_TRUE(calls.empty());
    DesktopOpener::setHandler({});
}

TEST(ItemPopoverTest, OpenItemPopoverShowsThePopoverOfTheItemsKind)
{
    OrganizerHome home(false);
    const QString subject = home.docs + "/Biology.syllabind";
    QDir().mkpath(subject);
    ClassProj proj(subject, home.defaults.get());
    TimelineView *tlv = proj.tlv();
    ASSERT_TRUE(waitListed(tlv));
    // Items that arrive after the timeline's last scan, as a drop makes them.
    QDir().mkpath(subject + "/L.link");
    PropertyList::writeFile(subject + "/L.link/metadata.xml",
                            QVariantMap{{"title", "Site"}, {"weblink", "https://example.org/"}});
    QDir().mkpath(subject + "/F.file");
    PropertyList::writeFile(subject + "/F.file/metadata.xml", QVariantMap{{"title", "Paper"}});
    QFile paper(subject + "/F.file/paper.txt");
    paper.open(QIODevice::WriteOnly);
    paper.close();
    QDir().mkpath(subject + "/A.assignment");
    PropertyList::writeFile(subject + "/A.assignment/metadata.xml",
                            QVariantMap{{"title", "Essay"}, {"isAssignment", qint64(1)}});
    PropertyList::writeFile(subject + "/M.memo", QVariantMap{{"fulltext", "Memo"}});
    makeNote(subject, "Lecture.tonequill", {{"title", "Lecture"}});

    struct Case
    {
        const char *item;
        std::function<ItemInfoPopover *()> popover;
    } cases[] = {
        {"L.link", [&] { return static_cast<ItemInfoPopover *>(tlv->webDialog()); }},
        {"F.file", [&] { return static_cast<ItemInfoPopover *>(tlv->fileDialog()); }},
        {"A.assignment", [&] { return static_cast<ItemInfoPopover *>(tlv->assignmentDialog()); }},
        {"M.memo", [&] { return static_cast<ItemInfoPopover *>(tlv->blurbDialog()); }},
        {"Lecture.tonequill", [&] { return static_cast<ItemInfoPopover *>(tlv->noteDialog()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        tlv->openItemPopover(subject + "/" + c.item);
        ASSERT_TRUE(c.popover());
        EXPECT_TRUE(c.popover()->isShown());
        c.popover()->quickHide();
    }
}

TEST(ItemPopoverTest, MarkCompletedFlipsTheAssignmentAndItsIcon)
{
    OrganizerHome home(false);
    const QString subject = home.docs + "/Biology.syllabind";
    QDir().mkpath(subject + "/A.assignment");
    PropertyList::writeFile(
        subject + "/A.assignment/metadata.xml",
        QVariantMap{{"title", "Essay"}, {"isAssignment", qint64(1)}, {"myCreationDate", 5.0}});
    ClassProj proj(subject, home.defaults.get());
    TimelineView *tlv = proj.tlv();
    ASSERT_TRUE(waitListed(tlv));
    tlv->markCompleted(buttonNamed(tlv, "Essay"));
    EXPECT_EQ(
        PropertyList::readDictionary(subject + "/A.assignment/metadata.xml")->value("completed").toLongLong(),
        1);
    EXPECT_EQ(tlv->itemFor(buttonNamed(tlv, "Essay"))->iconName, "assignment_complete");
    tlv->markCompleted(buttonNamed(tlv, "Essay"));
    EXPECT_EQ(
        PropertyList::readDictionary(subject + "/A.assignment/metadata.xml")->value("completed").toLongLong(),
        0);
}

TEST(ItemPopoverTest, AnItemNotYetDownloadedIsNotOverwritten)
{
    OrganizerHome home(true);
    const QString subject = home.root + "/Biology.syllabind";
    QDir().mkpath(subject);
    const QString memo = subject + "/M.memo";
    PropertyList::writeFile(memo, QVariantMap{{"fulltext", "Cloud text"}, {"myCreationDate", 1.0}});
    home.backend->setDownloaded(memo, false);
    const QByteArray before = digest(memo);
    FakeOwner owner;
    BlurbDialog dialog(subject, &owner);
    dialog.setStoragePathOwnerFromSourceSourceRect(memo, &owner, nullptr);
    EXPECT_TRUE(dialog.txt()->toPlainText().isEmpty());
    dialog.txt()->setPlainText("typed over");
    dialog.popover()->showRelativeTo(nullptr, {});
    dialog.quickHide();
    EXPECT_EQ(digest(memo), before);
    EXPECT_EQ(owner.reloads, 1);
}

TEST(ItemPopoverTest, AReusedPopoverShowsTheReminderOfTheItemLoaded)
{
    OrganizerHome home(false);
    const QString subject = home.docs + "/Biology.syllabind";
    QDir().mkpath(subject);
    auto makeEvent = [&](int reminderIndex) {
        EventView *maker = EventView::initWithFrameClassNameEventID(QRect(0, 0, 300, 106), "Biology", {});
        EXPECT_TRUE(maker);
        maker->reminder()->setCurrentIndex(reminderIndex);
        const QString id = maker->createEventTitle(800000000.0, "event");
        delete maker;
        return id;
    };
    const QString threeDays = makeEvent(3), oneHour = makeEvent(1);
    ASSERT_FALSE(threeDays.isEmpty());
    ASSERT_FALSE(oneHour.isEmpty());
    PropertyList::writeFile(subject + "/A.memo", QVariantMap{{"fulltext", "A"},
                                                             {"isAssignment", qint64(1)},
                                                             {"eventID", threeDays},
                                                             {"myCreationDate", 800000000.0}});
    PropertyList::writeFile(subject + "/B.memo", QVariantMap{{"fulltext", "B"},
                                                             {"isAssignment", qint64(1)},
                                                             {"eventID", oneHour},
                                                             {"myCreationDate", 800000000.0}});
    FakeOwner owner;
    BlurbDialog dialog(subject, &owner);
    dialog.setStoragePathOwnerFromSourceSourceRect(subject + "/A.memo", &owner, nullptr);
    ASSERT_TRUE(dialog.ev());
    EXPECT_EQ(dialog.ev()->reminder()->currentIndex(), 3);
    EXPECT_EQ(dialog.background()->height(), 311);
    dialog.setStoragePathOwnerFromSourceSourceRect(subject + "/B.memo", &owner, nullptr);
    ASSERT_TRUE(dialog.ev());
    EXPECT_EQ(dialog.ev()->reminder()->currentIndex(), 1);

    // Back to a plain note: the pane goes, the popover shrinks, and the close drops the event.
    dialog.type()->setCurrentIndex(0);
    dialog.typeChange();
    EXPECT_FALSE(dialog.ev());
    EXPECT_EQ(dialog.background()->height(), 200);
    dialog.popover()->showRelativeTo(nullptr, {});
    dialog.quickHide();
    const auto saved = PropertyList::readDictionary(subject + "/B.memo");
    EXPECT_FALSE(saved->contains("eventID"));
    EXPECT_FALSE(CalendarStore().eventWithIdentifier(oneHour));
}

TEST(ItemPopoverTest, TheNotePopoverRenamesTheArchiveAndLeavesADamagedOneAlone)
{
    OrganizerHome home(false);
    const QString subject = home.docs + "/Biology.syllabind";
    QDir().mkpath(subject);
    const QString scratchParent = home.temp.filePath("tmp");
    QDir().mkpath(scratchParent);
    qputenv("TMPDIR", scratchParent.toUtf8());
    const double date = 790000000.5;
    const QString note = makeNote(subject, "Lecture.tonequill",
                                  {{"title", "Lecture"}, {"myCreationDate", date}, {"keep", "me"}});
    makeNote(subject, "Week 1.tonequill", {{"title", "Week 1"}});

    FakeOwner owner;
    NoteDialog dialog;
    dialog.setStoragePathOwnerDataFileFromSourceSourceRect(note, &owner, note, nullptr);
    EXPECT_EQ(dialog.title()->text(), "Lecture");
    EXPECT_EQ(dialog.iconName(), "tonequill");
    dialog.title()->setText("Week 1");
    dialog.popover()->showRelativeTo(nullptr, {});
    dialog.quickHide();

    const QString renamed = subject + "/Week 1 2.tonequill";
    EXPECT_FALSE(QFileInfo::exists(note));
    ASSERT_TRUE(QFileInfo::exists(renamed));
    const auto props = TarLibrary::extractXMLFileFromTARNamed(renamed);
    ASSERT_TRUE(props);
    EXPECT_EQ(props->value("title").toString(), "Week 1");
    EXPECT_EQ(props->value("myCreationDate").toDouble(), date);
    EXPECT_EQ(props->value("keep").toString(), "me");
    QTemporaryDir out;
    ASSERT_TRUE(TarLibrary::untarFileTo(renamed, out.path()));
    QFile text(out.filePath("text.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), "lecture text");
    // Nothing is left beside the notes, and the private scratch folder is gone.
    EXPECT_EQ(QDir(subject).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"Week 1 2.tonequill", "Week 1.tonequill"}));
    EXPECT_TRUE(
        QDir(scratchParent).entryList({"tonequill-noteinfo-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());

    // A damaged archive: one whose properties can be read but whose members are cut short, and
    // one that is no archive at all. Neither is written.
    const QString cut = subject + "/Cut.tonequill";
    QFile::copy(subject + "/Week 1.tonequill", cut);
    QFile whole(subject + "/Week 1.tonequill");
    whole.open(QIODevice::ReadOnly);
    const QByteArray bytes = whole.readAll();
    {
        QFile f(cut);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes.left(bytes.indexOf("lecture text") + 4));
    }
    const QString garbage = subject + "/Garbage.tonequill";
    {
        QFile f(garbage);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(3000, 'z'));
    }
    for (const QString &damaged : {cut, garbage}) {
        SCOPED_TRACE(damaged.toStdString());
        const QByteArray before = digest(damaged);
        dialog.setStoragePathOwnerDataFileFromSourceSourceRect(damaged, &owner, damaged, nullptr);
        dialog.title()->setText("Renamed");
        dialog.popover()->showRelativeTo(nullptr, {});
        dialog.quickHide();
        EXPECT_EQ(digest(damaged), before);
        EXPECT_FALSE(QFileInfo::exists(subject + "/Renamed.tonequill"));
    }
    EXPECT_TRUE(
        QDir(scratchParent).entryList({"tonequill-noteinfo-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    qunsetenv("TMPDIR");
}

TEST(ItemPopoverTest, AttachmentDropsReportWhatFailedAndListOnlyWhatArrived)
{
    OrganizerHome home(false);
    QTemporaryDir outside;
    QFile a(outside.filePath("a.pdf"));
    a.open(QIODevice::WriteOnly);
    a.write("pdf");
    a.close();
    const QString folder = home.temp.filePath("subject/X.assignment");
    FileTable table(QRect(0, 0, 290, 90));
    table.setDropPath(folder);
    QStringList failures;
    const QStringList names = table.acceptURLs({QUrl::fromLocalFile(a.fileName()),
                                                QUrl::fromLocalFile(outside.filePath("gone.pdf")),
                                                QUrl("https://example.org/week3.html")},
                                               &failures);
    EXPECT_EQ(names, QStringList({"a.pdf", "https://example.org/week3.html"}));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith("gone.pdf"));
    table.loadFromDropPath();
    QStringList listed;
    for (const AttachmentRecord &r : table.sortedList())
        listed << r.name;
    listed.sort();
    EXPECT_EQ(listed, QStringList({"a.pdf", "week3.url"}));
}

// An assignment popover opened from the bottom of the screen stays on it when Reminder brings in
// the reminder pane, so its OK button can still be clicked.
TEST(ItemPopoverTest, APopoverThatGrowsStaysOnTheScreen)
{
    OrganizerHome home(false);
    const QString subject = home.docs + "/Biology.syllabind";
    QDir().mkpath(subject);
    QWidget anchorWindow;
    anchorWindow.resize(200, 40);
    const QRect area = anchorWindow.screen()->availableGeometry();
    anchorWindow.move(area.left() + 20, area.bottom() - 60);
    anchorWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchorWindow));

    FakeOwner owner;
    AssignmentDialog dialog(subject, &owner, {}, &anchorWindow);
    ASSERT_TRUE(dialog.isShown());
    EXPECT_TRUE(area.contains(dialog.popover()->frameGeometry()));
    QTest::mouseClick(dialog.type(), Qt::LeftButton, {}, QPoint(8, dialog.type()->height() / 2));
    ASSERT_TRUE(dialog.type()->isChecked());
    ASSERT_TRUE(dialog.ev()) << "no reminder pane";
    EXPECT_TRUE(area.contains(dialog.popover()->frameGeometry()))
        << dialog.popover()->frameGeometry().y() << "+" << dialog.popover()->frameGeometry().height();
    QPushButton *ok = nullptr;
    for (QPushButton *button : dialog.popover()->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("OK"))
            ok = button;
    ASSERT_TRUE(ok);
    EXPECT_TRUE(area.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
    dialog.cancel();
}
