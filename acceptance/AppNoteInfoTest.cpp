// A note's info popover in its subject's pane, used on a note that is open in its window: the date
// chosen there becomes the note's creation date at once and is what the note's next save writes.
#include "AppTestSupport.h"
#include "ClassList.h"
#include "ClassProj.h"
#include "ClassTableView.h"
#include "NoteDialog.h"
#include "NotePage.h"
#include "NoteStorage.h"
#include "PropertyList.h"
#include "SpellCheckedTextView.h"
#include "TarLibrary.h"
#include "TimelineView.h"

#include <QDateTimeEdit>
#include <QFileInfo>
#include <QTime>

using namespace AppTest;

namespace {

using AppNoteInfoTest = AppFixture;

// Opens the pane of the subject at `folder` from the subject list, as a user does.
ClassProj *openSubjectPane(const QString &folder)
{
    ClassList::theClassList().reload();
    const int row = ClassList::theClassList().indexOfClassPath(folder);
    if (row < 0)
        return nullptr;
    ClassTableView *table = subjectList().classTable();
    if (!QTest::qWaitFor([&] { return table->model()->rowCount() > row; }, 5000))
        return nullptr;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(row, 0)).center());
    if (!QTest::qWaitFor([] { return subjectList().proj() && subjectList().popover()->isVisible(); }, 5000))
        return nullptr;
    return subjectList().proj();
}

} // namespace

TEST_F(AppNoteInfoTest, ADateEditedForAnOpenNoteIsItsCreationDateAndSurvivesItsNextSave)
{
    const QString subject = documentsFolder() + QStringLiteral("/Geology.syllabind");
    ASSERT_TRUE(QDir().mkpath(subject));
    const QString path = subject + QStringLiteral("/Rocks.tonequill");

    // A note saved into the subject, still open in its window.
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    SpellCheckedTextView *text = windowOf(note)->page()->text();
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("Igneous"));
    windowOf(note)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(windowOf(note)));
    whenModal([&](QWidget *panel) { chooseFiles(panel, {path}); }, "QFileDialog");
    ASSERT_TRUE(clickMenuItem(windowOf(note), QStringLiteral("saveDocument:")));
    ASSERT_TRUE(QFileInfo(path).isFile());
    ASSERT_EQ(note->storage().savePath(), path);
    ASSERT_FALSE(note->isDocumentEdited());

    // Its info popover in the subject's pane, given a date a year back.
    ClassProj *pane = openSubjectPane(subject);
    ASSERT_TRUE(pane);
    TimelineView *tlv = pane->tlv();
    tlv->openItemPopover(path);
    NoteDialog *info = tlv->noteDialog();
    ASSERT_EQ(info->path(), path);
    EXPECT_TRUE(info->title()->isReadOnly()) << "an open note's name is its window's business";
    QDateTime chosen = QDateTime::currentDateTime().addYears(-1).addSecs(-3600);
    chosen.setTime(QTime(chosen.time().hour(), chosen.time().minute())); // the picker shows minutes
    info->date()->setDateTime(chosen);
    const double expected = PropertyList::secondsSinceReferenceDate(chosen);
    QTest::mouseClick(info->submit(), Qt::LeftButton);

    // The open note takes the date at once and counts as edited.
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->isDocumentEdited(); }, 60000));
    EXPECT_NEAR(PropertyList::secondsSinceReferenceDate(note->startDate()), expected, 1.0);

    // Its next save writes that date, not the one it was opened with.
    windowOf(note)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(windowOf(note)));
    ASSERT_TRUE(clickMenuItem(windowOf(note), QStringLiteral("saveDocument:")));
    const std::optional<QVariantMap> saved = TarLibrary::extractXMLFileFromTARNamed(path);
    ASSERT_TRUE(saved);
    EXPECT_NEAR(saved->value(QStringLiteral("myCreationDate")).toDouble(), expected, 1.0);
}
