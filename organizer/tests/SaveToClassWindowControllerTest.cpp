/*
 * Checks how the save sheet chooses a folder and a free file name, hands the path to the note and
 * reacts to its answer. FakeNote records each callback in order, so a test compares the whole
 * exchange as a list of strings, and its two flags make it fail or lose its name. A save or move
 * that works ends with "complete"; after a failure the same sheet can be used again. Files made by
 * one save stay in the folder and shift the numbering of the next.
 */
#include "SaveToClassWindowController.h"

#include "ClassList.h"
#include "OrganizerTestSupport.h"
#include "SubjectSaveOwner.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <utility>

namespace {

// Stands in for the note behind the sheet. While fail is set, saves and moves are refused;
// loseTheName spoils one move only.
class FakeNote : public SubjectSaveOwner
{
public:
    QString fileExtension() const override { return "tonequill"; }
    bool saveToPath(const QString &path, QString *errorText) override
    {
        events << "save " + QFileInfo(path).fileName();
        if (fail) {
            *errorText = "Unable to write to " + path;
            return false;
        }
        // Opening for writing is enough to create the file that the test looks for.
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    }
    bool moveToPath(const QString &path, QString *errorText) override
    {
        events << "move " + QFileInfo(path).fileName();
        // The flag is read and cleared in one step, so the sheet's next attempt under another name
        // can succeed.
        if (std::exchange(loseTheName, false)) {
            // Another save takes the name between the claim's hand-over and the move.
            QFile::remove(path);
            QFile other(path);
            other.open(QIODevice::WriteOnly);
            other.write("another note");
            *errorText = "already exists";
            return false;
        }
        if (fail)
            *errorText = "cannot move";
        // Nothing is really moved; the sheet has only this answer to go by.
        return !fail;
    }
    void classChanged(int item) override { events << "class " + QString::number(item); }
    void saveComplete() override { events << "complete"; }
    void saveCancelled() override { events << "cancelled"; }
    QStringList events;
    bool fail = false;
    bool loseTheName = false;
};

TEST(SaveToClassWindowControllerTest, TargetNames)
{
    QTemporaryDir dir;
    const QString taken[] = {"Lecture.tonequill", "Lecture 2.tonequill", "Week 3.1.tonequill"};
    for (const QString &name : taken)
        QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
    struct Case
    {
        const char *typed, *expected;
    };
    // Numbering starts at 2 and goes before the last full stop: "Lecture" and "Lecture 2" are
    // taken, which gives "Lecture 3", and a taken "Week 3.1" becomes "Week 3 2". The free "Week
    // 3.2" keeps its ending. Slashes turn into dashes and leading full stops are dropped, so
    // "../../escape" ends as "-..-escape".
    const Case cases[] = {
        {"Talk.tonequill", "Talk.tonequill"}, // not Talk.tonequill.tonequill
        {"Talk.reelquist", "Talk.tonequill"},
        {"Lecture", "Lecture 3.tonequill"},
        {"Lecture.tonequill", "Lecture 3.tonequill"},
        {"Week 3.1", "Week 3 2.tonequill"},
        {"Week 3.2", "Week 3.2.tonequill"},
        {"../../escape", "-..-escape.tonequill"},
        {"", "Untitled.tonequill"},
        {".hidden", "hidden.tonequill"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(SaveToClassWindowController::targetPathInFolder(dir.path(), c.typed, "tonequill"),
                  dir.filePath(c.expected));
    }
}

TEST(SaveToClassWindowControllerTest, SaveMoveAndFailure)
{
    OrganizerHome home;
    QDir(home.docs).mkpath("Biology.syllabind");
    QDir(home.root).mkpath("Biology.syllabind");
    ClassList list(home.docs, home.defaults.get());
    list.setProjPath(home.docs + "/Biology.syllabind");
    FakeNote note;

    SaveToClassWindowController sheet(&note, &list, 1, QString());
    EXPECT_EQ(sheet.popupItems(), (QStringList{"-None-", "Biology", "Biology (Shared Folder)"}));
    // The popup has "-None-" in front, so row 1 of the list is item 2 here, the shared Biology.
    EXPECT_EQ(sheet.selectedItem(), 2);
    EXPECT_EQ(sheet.fileName(), "Untitled");
    QSignalSpy finished(&sheet, &SaveToClassWindowController::finished);
    QSignalSpy reloads(&list, &ClassList::projReloadRequested);
    ASSERT_TRUE(sheet.executeSave());
    EXPECT_TRUE(QFile::exists(home.root + "/Biology.syllabind/Untitled.tonequill"));
    EXPECT_EQ(note.events, (QStringList{"save Untitled.tonequill", "complete"}));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(reloads.count(), 1);

    // A failed save is reported and the sheet stays.
    note.events.clear();
    note.fail = true;
    QString error;
    EXPECT_FALSE(sheet.executeSave(&error));
    // The first save left Untitled.tonequill in the folder, so the next free name is "Untitled 2".
    EXPECT_EQ(error, "Unable to write to " + home.root + "/Biology.syllabind/Untitled 2.tonequill");
    EXPECT_EQ(note.events, QStringList{"save Untitled 2.tonequill"});
    // The failing note creates no file, so one found here would be left from the sheet's own claim
    // on the name.
    EXPECT_FALSE(QFileInfo::exists(home.root + "/Biology.syllabind/Untitled 2.tonequill"))
        << "a failed save leaves no empty note behind";
    // The count is still the one from the first save: a failed save does not finish the sheet.
    EXPECT_EQ(finished.count(), 1);

    // Moving goes through the note's move; "-None-" has no folder and writes nothing.
    note.fail = false;
    note.events.clear();
    SaveToClassWindowController move(&note, &list, 0, "Talk.tonequill");
    move.setMoving(true);
    ASSERT_TRUE(move.executeSave());
    EXPECT_EQ(note.events, (QStringList{"move Talk.tonequill", "complete"}));
    note.events.clear();
    move.setSelectedItem(0);
    EXPECT_FALSE(move.executeSave(&error));
    EXPECT_FALSE(error.isEmpty());
    // Selecting an item tells the note at once; the refused move adds no event of its own.
    EXPECT_EQ(note.events, QStringList{"class 0"});
    move.cancelSave();
    EXPECT_EQ(note.events, (QStringList{"class 0", "cancelled"}));
}

TEST(SaveToClassWindowControllerTest, NameTakenWhileSavingMovesOnAndSaysSo)
{
    OrganizerHome home;
    QDir(home.docs).mkpath("Biology.syllabind");
    ClassList list(home.docs, home.defaults.get());
    FakeNote note;
    const QString subject = home.docs + "/Biology.syllabind/";

    // A name nobody took in the meantime is kept, and nothing is said.
    SaveToClassWindowController save(&note, &list, 0, "Week 3");
    QSignalSpy other(&save, &SaveToClassWindowController::savedUnderOtherName);
    ASSERT_TRUE(save.executeSave());
    EXPECT_EQ(note.events, (QStringList{"save Week 3.tonequill", "complete"}));
    EXPECT_EQ(other.count(), 0) << "the proposed name was kept";

    note.events.clear();
    note.loseTheName = true;
    SaveToClassWindowController move(&note, &list, 0, "Talk");
    move.setMoving(true);
    QSignalSpy moved(&move, &SaveToClassWindowController::savedUnderOtherName);
    ASSERT_TRUE(move.executeSave());
    // The first move loses "Talk" to another file, so the sheet takes the next free name, "Talk
    // 2", and tries again by itself.
    EXPECT_EQ(note.events, (QStringList{"move Talk.tonequill", "move Talk 2.tonequill", "complete"}));
    QFile taken(subject + "Talk.tonequill");
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    // The retry must leave the file that took the name as it was.
    EXPECT_EQ(taken.readAll(), "another note");
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.first().first().toString(), subject + "Talk 2.tonequill");
}

} // namespace
