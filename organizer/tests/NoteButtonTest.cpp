#include "NoteButton.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "CalendarStore.h"
#include "ItemIcons.h"
#include "OrganizerTestSupport.h"
#include "PropertyList.h"
#include "StringDrawing.h"
#include "TimelineView.h"

namespace {

struct CountingTarget : NoteButtonTarget
{
    void btnPressed(NoteButton *) override { ++pressed; }
    void showInfoFor(NoteButton *) override {}
    void markCompleted(NoteButton *) override {}
    const QVariantMap *metadataForClassButton(NoteButton *) override { return &record; }
    QVariantMap record;
    bool handleMultipleDelete() override { return false; }
    void reload() override {}
    int pressed = 0;
};

double textWidth(const NoteButton &b, const QString &text)
{
    return sizeWithFont(text, b.textFont()).width();
}

TEST(NoteButtonTest, NamesAreShortenedToTheAvailableWidth)
{
    // A 24-point button: s = 18, so the available width is the frame width less 36.
    NoteButton probe(QRect(0, 0, 300, 24));
    const QString name = "Photosynthesis and the light reactions";
    const int exact = static_cast<int>(std::ceil(textWidth(probe, name))) + 36;

    struct Case
    {
        const char *label;
        int width;
        bool whole;
    };
    const Case cases[] = {{"exactly as wide", exact, true},
                          {"a little narrower", exact - 10, false},
                          {"much narrower", 80, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        NoteButton b(QRect(0, 0, c.width, 24));
        b.setDisplayName(name);
        b.fitText();
        if (c.whole) {
            EXPECT_EQ(b.fittedDisplay(), name);
            continue;
        }
        ASSERT_TRUE(b.fittedDisplay().endsWith("..."));
        const QString kept = b.fittedDisplay().chopped(3);
        EXPECT_TRUE(name.startsWith(kept));
        EXPECT_LT(kept.size(), name.size());
        EXPECT_LE(textWidth(b, b.fittedDisplay()), c.width - 36);
    }

    // Narrower than 1.5 times its height: the available width counts as 250.
    NoteButton narrow(QRect(0, 0, 30, 24));
    narrow.setDisplayName("Short name");
    narrow.fitText();
    EXPECT_EQ(narrow.fittedDisplay(), "Short name");

    // A new name starts the fitting afresh.
    NoteButton b(QRect(0, 0, 80, 24));
    b.setDisplayName(name);
    b.fitText();
    b.setDisplayName("Lab");
    EXPECT_EQ(b.fittedDisplay(), "Lab");
}

TEST(NoteButtonTest, WidthFitsTheNameOnEachSide)
{
    const QImage icon = ItemIcons::imageNamed("memo");
    NoteButton shortNote(QRect(450, 100, 300, 24));
    shortNote.setIcon(icon);
    shortNote.setDisplayName("Lab");
    shortNote.adjustWidth();
    const int n = static_cast<int>(std::trunc(textWidth(shortNote, "Lab") + 9 + 23));
    EXPECT_EQ(shortNote.geometry(), QRect(450, 100, n + 5 + 18, 24));

    NoteButton longNote(QRect(450, 100, 300, 24));
    longNote.setIcon(icon);
    longNote.setDisplayName(QString(80, 'W'));
    longNote.adjustWidth();
    EXPECT_EQ(longNote.geometry(), QRect(450, 100, 300, 24));

    for (const QString &name : {QString("Essay"), QString(80, 'W')}) {
        SCOPED_TRACE(name.size());
        NoteButton assignment(QRect(20, 60, 250, 24));
        assignment.setIcon(icon);
        assignment.setIsAssignment(true);
        assignment.setDisplayName(name);
        assignment.adjustWidth();
        EXPECT_LE(assignment.width(), 250);
        EXPECT_EQ(assignment.x() + assignment.width(), 270);
    }
}

// The timeline draws its buttons itself: a click on the view where a button is drawn is that
// button's click, the hovered button shows its info button, and nothing else is hit.
TEST(NoteButtonTest, EachPressWithoutMovementIsOneClick)
{
    OrganizerHome home(false);
    const QString subject = home.docs + "/Biology.syllabind";
    QDir().mkpath(subject);
    ASSERT_TRUE(PropertyList::writeFile(
        subject + "/a.memo",
        QVariantMap{{"fulltext", "Lab"}, {"myCreationDate", 700000000.0}, {"isAssignment", 0}}));
    struct CountingView : TimelineView
    {
        using TimelineView::TimelineView;
        void btnPressed(NoteButton *button) override { pressed << button; }
        QList<NoteButton *> pressed;
    } view(QRect(0, 0, 800, 600), subject);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(waitListed(&view));
    ASSERT_EQ(view.model().documents().size(), 1u);
    NoteButton *b = view.buttonFor(view.model().documents()[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b->placedFrame().isEmpty(); })); // drawn
    const QPoint corner = b->geometry().topLeft();
    ASSERT_EQ(view.buttonAt(corner + QPoint(10, 10)), b);

    QTest::mouseClick(&view, Qt::LeftButton, {}, corner + QPoint(10, 10));
    EXPECT_EQ(view.pressed, QList<NoteButton *>({b}));
    QTest::mouseClick(&view, Qt::LeftButton, {}, corner + QPoint(10, 10));
    QTest::mouseClick(&view, Qt::LeftButton, {}, corner + QPoint(12, 10));
    EXPECT_EQ(view.pressed.size(), 3);
    QTest::mouseClick(&view, Qt::RightButton, {}, corner + QPoint(10, 10));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 5)); // beside every button
    EXPECT_EQ(view.pressed.size(), 3);

    QTest::mouseMove(&view, corner + QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->infoVisible(); }));
    auto *info = view.findChild<QToolButton *>();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    EXPECT_TRUE(b->geometry().contains(info->geometry()));
    QTest::mouseMove(&view, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b->infoVisible(); }));
    EXPECT_FALSE(info->isVisible());
}

TEST(NoteButtonTest, ItemsStandForTheRightFileOutside)
{
    QTemporaryDir dir;
    const QString fileItem = dir.filePath("A1.file");
    QDir().mkpath(fileItem);
    QFile(fileItem + "/metadata.xml").open(QIODevice::WriteOnly);
    QFile attached(fileItem + "/slides.pdf");
    ASSERT_TRUE(attached.open(QIODevice::WriteOnly));
    attached.close();

    NoteButton b(QRect(0, 0, 200, 24));
    b.setFilename(fileItem);
    EXPECT_EQ(b.pathForExport(), QUrl::fromLocalFile(fileItem + "/slides.pdf"));

    const QString empty = dir.filePath("B2.file");
    QDir().mkpath(empty);
    b.setFilename(empty);
    EXPECT_TRUE(b.pathForExport().isEmpty());
    EXPECT_TRUE(b.exportSource().isEmpty());

    b.setFilename(dir.filePath("Lecture.tonequill"));
    EXPECT_EQ(b.pathForExport(), QUrl::fromLocalFile(dir.filePath("Lecture.tonequill")));
}

TEST(NoteButtonTest, ExportCopyFailureIsReportedAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("Lecture.tonequill");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("new note");
    }
    const QString existing = dir.filePath("out/Lecture.tonequill");
    QDir().mkpath(dir.filePath("out"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old copy");
    }

    QString why;
    EXPECT_FALSE(NoteButton::copyForExport(dir.filePath("missing.tonequill"), existing, &why));
    EXPECT_FALSE(why.isEmpty());
    why.clear();
    EXPECT_FALSE(NoteButton::copyForExport(source, dir.filePath("no/such/folder/x.tonequill"), &why));
    EXPECT_FALSE(why.isEmpty());
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old copy");
    kept.close();

    // A destination the user agreed to replace is replaced once the copy is complete.
    EXPECT_TRUE(NoteButton::copyForExport(source, existing, &why)) << why.toStdString();
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "new note");
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(NoteButtonTest, ExportOfASharedItemNotYetHereGoesToTheDownloadWindow)
{
    OrganizerHome home;
    FakeDownloadWindows windows;
    const QString subject = home.root + "/Bio.syllabind";
    QDir(subject).mkpath(".");
    ASSERT_TRUE(home.backend->addPlaceholder(subject + "/Lecture.tonequill"));
    const QString chosen = home.temp.filePath("Lecture.tonequill");
    QString why;
    EXPECT_TRUE(NoteButton::copyForExport(subject + "/Lecture.tonequill", chosen, &why));
    ASSERT_EQ(windows.waits.size(), 1);
    EXPECT_EQ(windows.waits[0].transfer, CloudWindowServices::Transfer::Export);
    EXPECT_EQ(windows.waits[0].source, subject + "/Lecture.tonequill");
    EXPECT_EQ(windows.waits[0].destination, chosen);
}

TEST(NoteButtonTest, SilentDeleteRemovesTheItemAndOnlyAnAssignmentsEvent)
{
    OrganizerHome home(false);
    CalendarStore store;
    const auto cal = store.saveCalendar("Biology", store.sources()[0].identifier);
    ASSERT_TRUE(cal);
    const QString event = store.saveEvent({{}, cal->identifier, "Essay", 1000, 1000, {900}});
    CountingTarget target;
    target.record = {{"metadata", QVariantMap{{"eventID", event}}}};

    for (bool assignment : {false, true}) {
        SCOPED_TRACE(assignment);
        const QString item = home.docs + (assignment ? "/A.assignment" : "/Lecture.tonequill");
        if (assignment)
            QDir().mkpath(item);
        else
            QFile(item).open(QIODevice::WriteOnly);
        NoteButton b(QRect(0, 0, 200, 24));
        b.setTarget(&target);
        b.setFilename(item);
        b.setIsAssignment(assignment);
        b.silentDelete();
        EXPECT_FALSE(QFileInfo::exists(item));
        EXPECT_EQ(store.eventWithIdentifier(event).has_value(), !assignment);
    }
}

} // namespace
