/*
 * Exercises ClassList, the subject list, against real folders in a temporary home: what it lists,
 * how it names, creates, renames, archives, moves, exports and deletes subjects, and how it takes
 * drops and reloads. A test lays out folders under home.docs (local subjects) and home.root (the
 * synced container) first, because the list is already filled once its constructor returns. When a
 * test changes the disk behind the list's back later on, it calls reload() before looking at rows
 * again. Rows are mostly looked up by path right before use, since a move or rename can shift
 * their numbers. Results are checked both in the list's answers and on disk.
 */
#include "ClassList.h"

#include "NoteDocumentFactory.h"
#include "OrganizerTestSupport.h"
#include "iCloudManager.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// WriteOnly empties a file that is already there. The parent folder must exist, as open() does not
// create it. The answer is true only when every byte was accepted, so callers wrap it in
// ASSERT_TRUE to stop before testing against a half-made layout.
bool makeFile(const QString &path, const QByteArray &contents = "x")
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(contents) == contents.size();
}

// File names in row order with their extensions kept, so a comparison checks the sorting and tells
// an archived "Chem.classarchive" from an active "Chem.syllabind", which classNames() would both
// show as "Chem".
QStringList rowNames(const ClassList &list)
{
    QStringList names;
    for (const SubjectRecord &r : list.classes())
        names << QFileInfo(r.path).fileName();
    return names;
}

// lstat describes a symbolic link itself instead of the folder it points to. The mask 07777 keeps
// the permission bits with setuid, setgid and sticky, and drops the file type. A failed call gives
// -1, which no real mode can equal, so a missing path fails the comparison.
int mode(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Takes the place of the code that opens documents: it notes each path it is given and reports
// success, so a drop can be tested without a real file behind its URL.
class RecordingFactory : public NoteDocumentFactory
{
public:
    bool newDocument() override { return false; }
    bool openFile(const QString &path) override
    {
        opened << path;
        return true;
    }
    QStringList opened;
};

TEST(ClassListTest, ListingFilter)
{
    OrganizerHome home;
    for (const char *folder :
         {"Lectures.SYLLABIND", "Lectures.oldsyllabind", "Chem.classarchive", "Notes", ".Hidden.syllabind"})
        QDir(home.docs).mkpath(folder);
    ASSERT_TRUE(makeFile(home.docs + "/X.syllabind")); // a file with such a name counts too
    ASSERT_TRUE(makeFile(home.docs + "/Talk.tonequill"));
    // The hex escape ends at the dot, since a dot is no hex digit; a letter from a to f in its
    // place would be read as part of the character code.
    ASSERT_TRUE(makeFile(home.docs + "/Bell\x07.syllabind")); // a synced name with a control character
    QDir(home.root).mkpath("Bio.syllabind");
    ASSERT_TRUE(makeFile(home.root + "/.Geo.syllabind.icloud")); // still downloading
    QDir(home.root).mkpath("..;..;x.syllabind");                 // a hostile synced name

    // The expected order ignores letter case: "Lectures.oldsyllabind" comes before
    // "Lectures.SYLLABIND", while a comparison by character code would put the capital S (0x53)
    // before the small o (0x6F).
    ClassList list(home.docs, home.defaults.get());
    // Local subjects first, then those in the container; archived ones listed while the
    // setting is absent.
    EXPECT_EQ(rowNames(list), (QStringList{"Chem.classarchive", "Lectures.oldsyllabind", "Lectures.SYLLABIND",
                                           "X.syllabind", "Bio.syllabind"}));
    // Two rows are both called "Lectures", so a shown name does not identify a subject; the path
    // does. Container subjects carry a suffix that is not part of their folder name.
    EXPECT_EQ(list.classNames(), (QStringList{"Chem", "Lectures", "Lectures", "X", "Bio (Shared Folder)"}));
    EXPECT_TRUE(list.isArchivedRow(0));
    EXPECT_FALSE(list.isArchivedRow(1));
    EXPECT_TRUE(list.isICloudRow(4));
    EXPECT_EQ(list.indexOfClassPath(home.root + "/Bio.syllabind"), 4);
    // The extension filter ignores letter case, but a path lookup does not: "bio" does not find
    // "Bio", and -1 means no such row.
    EXPECT_EQ(list.indexOfClassPath(home.root + "/bio.syllabind"), -1);
    // Five rows have the numbers 0 to 4, so 5 is the first one past the end.
    EXPECT_TRUE(list.URLForClassNumber(5).isEmpty());
    EXPECT_TRUE(list.URLForClassNumber(-1).isEmpty());

    QSignalSpy reloaded(&list, &ClassList::reloaded);
    list.setShowArchivedClasses(false);
    // Changing the setting refreshes the rows by itself and announces it exactly once.
    EXPECT_EQ(reloaded.count(), 1);
    EXPECT_EQ(rowNames(list),
              (QStringList{"Lectures.oldsyllabind", "Lectures.SYLLABIND", "X.syllabind", "Bio.syllabind"}));
    // A second list over the same defaults sees the changed setting, so the value was stored there
    // and not just kept in the first list.
    ClassList again(home.docs, home.defaults.get());
    EXPECT_FALSE(again.showArchivedClasses());

    home.setCloud(false);
    list.reload();
    // Four rows were left without the archived one; the container's Bio goes too once syncing is
    // off, which leaves the three local subjects.
    EXPECT_EQ(list.numberOfRows(), 3);
}

TEST(ClassListTest, UniqueNamesAcrossBothPlacesAndBothExtensions)
{
    struct Case
    {
        const char *name;
        QStringList existing; // relative to the temporary home
        bool iCloud;
        const char *expected; // relative to the temporary home
    };
    // Numbering starts at 2 and goes up until the name is free in both places and under both
    // extensions: with "Biology.syllabind" and "Biology 2.classarchive" in the container, the
    // answer is "Biology 3". The last case fits a slash turned into a hyphen and leading dots
    // dropped: "../Biology" gives "..-Biology", then "-Biology", so a typed name cannot climb out
    // of its folder.
    const Case cases[] = {
        {"Biology", {}, false, "Documents/Biology.syllabind"},
        {"Biology", {}, true, "container/Biology.syllabind"},
        {"Biology", {"Documents/Biology.classarchive"}, false, "Documents/Biology 2.syllabind"},
        {"Biology", {"container/Biology.syllabind"}, false, "Documents/Biology 2.syllabind"},
        {"Biology",
         {"container/Biology.syllabind", "container/Biology 2.classarchive"},
         true,
         "container/Biology 3.syllabind"},
        {"../Biology", {}, false, "Documents/-Biology.syllabind"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home for each case, so that folders made for one do not use up names in the
        // next.
        OrganizerHome home;
        for (const QString &e : c.existing)
            QDir(home.temp.path()).mkpath(e);
        ClassList list(home.docs, home.defaults.get());
        EXPECT_EQ(QFileInfo(list.nextUnusedClassNameICloudIgnoring(c.name, c.iCloud)).absoluteFilePath(),
                  QFileInfo(home.temp.filePath(c.expected)).absoluteFilePath());
    }

    OrganizerHome home;
    QDir(home.root).mkpath("Biology.syllabind");
    ClassList list(home.docs, home.defaults.get());
    // The subject's own folder is no obstacle to itself.
    EXPECT_EQ(list.nextUnusedClassNameICloudIgnoring("Biology", true, home.root + "/Biology.syllabind"),
              home.root + "/Biology.syllabind");
    // Nothing is left of ".." once its leading dots are gone, and an empty path stands for no
    // usable name.
    EXPECT_TRUE(list.nextUnusedClassNameICloudIgnoring("..", false).isEmpty());
    // With syncing off only the Documents folder counts, and there is no place in the container.
    home.setCloud(false);
    // The container's "Biology.syllabind" is still on disk here. With syncing on it would force
    // "Biology 2", as in the fourth case above.
    EXPECT_EQ(list.nextUnusedClassNameICloudIgnoring("Biology", false), home.docs + "/Biology.syllabind");
    EXPECT_TRUE(list.nextUnusedClassNameICloudIgnoring("Biology", true).isEmpty());
}

TEST(ClassListTest, CreateSubject)
{
    OrganizerHome home;
    ClassList list(home.docs, home.defaults.get());
    QString made, error;
    // The number after the image name picks the place: 0 is the Documents folder, 1 the container.
    ASSERT_TRUE(list.createAClassImageIniCloud("History", "BlueClass.png", 0, &error, &made));
    EXPECT_EQ(made, home.docs + "/History.syllabind");
    EXPECT_FALSE(QImage(made + "/icon.png").isNull());
    ASSERT_TRUE(list.createAClassImageIniCloud("History", "Class.png", 1, &error, &made));
    // The container has no "History" yet, but the one just made in Documents takes the name for
    // both places.
    EXPECT_EQ(made, home.root + "/History 2.syllabind");
    EXPECT_EQ(list.classNames(), (QStringList{"History", "History 2 (Shared Folder)"}));

    EXPECT_FALSE(list.createAClassImageIniCloud(" ..", "Class.png", 0, &error));
    EXPECT_FALSE(error.isEmpty());
    home.setCloud(false);
    EXPECT_FALSE(list.createAClassImageIniCloud("Art", "Class.png", 1, &error));
    EXPECT_TRUE(error.contains("Shared Folder is currently disabled"));
    // A refused container subject must not turn up in Documents instead.
    EXPECT_FALSE(QFileInfo::exists(home.docs + "/Art.syllabind"));
}

TEST(ClassListTest, RenameCleansTheName)
{
    struct Case
    {
        QString typed;
        bool answer;
        const char *expected; // folder name afterwards
    };
    // Leading spaces and the object replacement character U+FFFC are dropped, while a trailing
    // space stays. "../../Physics" becomes "..-..-Physics" and then, without its leading dots,
    // "-..-Physics". A name with nothing left is refused, and typing the present name again
    // succeeds.
    const Case cases[] = {
        {"  Physics", true, "Physics.syllabind"},
        {"Physics ", true, "Physics .syllabind"},
        {QString(QChar(0xFFFC)) + " Physics", true, "Physics.syllabind"},
        {"../../Physics", true, "-..-Physics.syllabind"},
        {"..", false, "Old.syllabind"},
        {"   ", false, "Old.syllabind"},
        {"Old", true, "Old.syllabind"},
        {"Taken", true, "Taken.syllabind"}, // only the same extension is an obstacle
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        OrganizerHome home;
        QDir(home.docs).mkpath("Old.syllabind");
        QDir(home.docs).mkpath("Taken.classarchive");
        QDir(home.root).mkpath("Physics.syllabind"); // the other place is no obstacle
        ClassList list(home.docs, home.defaults.get());
        const int row = list.indexOfClassPath(home.docs + "/Old.syllabind");
        QString error;
        EXPECT_EQ(list.renameRowTo(row, c.typed, &error), c.answer);
        // For a refused name the expected folder is the old one, so this also checks that a failed
        // rename leaves the subject in place.
        EXPECT_TRUE(QFileInfo(home.docs + "/" + c.expected).isDir());
        if (QString(c.expected) != "Old.syllabind") {
            EXPECT_FALSE(QFileInfo::exists(home.docs + "/Old.syllabind"));
        }
    }

    OrganizerHome home;
    QDir(home.docs).mkpath("Chem.classarchive");
    QDir(home.docs).mkpath("Bio.classarchive");
    ClassList list(home.docs, home.defaults.get());
    QString error;
    EXPECT_FALSE(list.renameRowTo(list.indexOfClassPath(home.docs + "/Chem.classarchive"), "Bio", &error));
    EXPECT_EQ(error, "There is already a subject with this name.");
    ASSERT_TRUE(list.renameRowTo(list.indexOfClassPath(home.docs + "/Chem.classarchive"), "Organic", &error));
    EXPECT_TRUE(QFileInfo(home.docs + "/Organic.classarchive").isDir()); // stays archived
}

// Follows subjects through archiving and through moves between Documents and the container, with
// name clashes, an unfinished download and syncing switched off along the way.
TEST(ClassListTest, ArchiveAndMoveBetweenPlaces)
{
    OrganizerHome home;
    QDir(home.docs).mkpath("Chem.classarchive");
    QDir(home.docs).mkpath("Chem.syllabind");
    QDir(home.docs).mkpath("Biology.syllabind");
    QDir(home.root).mkpath("Biology.syllabind");
    ClassList list(home.docs, home.defaults.get());
    QString error;
    // On an archived row archiveRow works the other way and would make it active; the
    // "Chem.syllabind" beside it already holds that name.
    EXPECT_FALSE(list.archiveRow(list.indexOfClassPath(home.docs + "/Chem.classarchive"), &error));
    EXPECT_EQ(error, "There is already a subject with this name.");
    QDir(home.docs + "/Chem.syllabind").removeRecursively();
    list.reload();
    // To the container beside a subject of the same name, then back under its own name.
    ASSERT_TRUE(makeFile(home.docs + "/Biology.syllabind/a.memo"));
    ASSERT_TRUE(list.toggleICloudRow(list.indexOfClassPath(home.docs + "/Biology.syllabind"), &error));
    EXPECT_TRUE(QFileInfo::exists(home.root + "/Biology 2.syllabind/a.memo"));
    // The "2" is kept on the way back: "Biology" is free in Documents by now, but the container
    // still has one, and names are unique across both.
    ASSERT_TRUE(list.toggleICloudRow(list.indexOfClassPath(home.root + "/Biology 2.syllabind"), &error));
    EXPECT_TRUE(QFileInfo::exists(home.docs + "/Biology 2.syllabind/a.memo"));
    // Its own folder is no obstacle to the name: back in the container under the same name.
    ASSERT_TRUE(list.toggleICloudRow(list.indexOfClassPath(home.docs + "/Biology 2.syllabind"), &error));
    EXPECT_TRUE(QFileInfo::exists(home.root + "/Biology 2.syllabind/a.memo"));

    // An archived subject moved to the container becomes active there.
    ASSERT_TRUE(list.toggleICloudRow(list.indexOfClassPath(home.docs + "/Chem.classarchive"), &error));
    EXPECT_TRUE(QFileInfo(home.root + "/Chem.syllabind").isDir());

    // A subject that is still downloading stays where it is and its items are asked for.
    QDir(home.root).mkpath("Geo.syllabind");
    ASSERT_TRUE(home.backend->addPlaceholder(home.root + "/Geo.syllabind/Talk.tonequill"));
    list.reload();
    // No download window is set up in this test, so the move is refused with an error. The next
    // test has one, and there the same call succeeds.
    EXPECT_FALSE(list.toggleICloudRow(list.indexOfClassPath(home.root + "/Geo.syllabind"), &error));
    EXPECT_TRUE(error.contains("still downloading"));
    EXPECT_EQ(home.backend->downloadRequests(), QStringList{home.root + "/Geo.syllabind/Talk.tonequill"});
    EXPECT_TRUE(QFileInfo(home.root + "/Geo.syllabind").isDir());

    home.setCloud(false);
    QDir(home.docs).mkpath("Art.syllabind");
    list.reload();
    // Row 0 is "Art": the earlier subjects have all left Documents, and the container is not
    // listed while syncing is off.
    EXPECT_FALSE(list.toggleICloudRow(0, &error));
    EXPECT_TRUE(QFileInfo(home.docs + "/Art.syllabind").isDir());
    EXPECT_TRUE(error.contains("Shared Folder is currently disabled"));
}

TEST(ClassListTest, ContainerSubjectNotYetHereWaitsInTheDownloadWindow)
{
    OrganizerHome home;
    FakeDownloadWindows windows;
    for (const char *name : {"Geo.syllabind", "Hist.syllabind"}) {
        QDir(home.root).mkpath(name);
        ASSERT_TRUE(home.backend->addPlaceholder(home.root + "/" + name + "/Talk.tonequill"));
    }
    // Hist has one file here and one still to come, so a partly downloaded subject is covered as
    // well as Geo, which has none of its files.
    ASSERT_TRUE(makeFile(home.root + "/Hist.syllabind/a.memo"));
    ClassList list(home.docs, home.defaults.get());
    // The window moves the subject out once it is all here; the list then shows where it went.
    windows.then = [](CloudWindowServices::Transfer kind, const QString &source, const QString &destination) {
        if (kind == CloudWindowServices::Transfer::Move)
            QDir().rename(source, destination);
    };
    QString error;
    // True with an empty error means the window has taken the move over.
    EXPECT_TRUE(list.toggleICloudRow(list.indexOfClassPath(home.root + "/Geo.syllabind"), &error));
    EXPECT_TRUE(error.isEmpty());
    const QString archive = home.temp.filePath("Hist.syllabind");
    EXPECT_TRUE(
        list.exportClassNumberTo(list.indexOfClassPath(home.root + "/Hist.syllabind"), archive, &error));
    EXPECT_TRUE(error.isEmpty());

    ASSERT_EQ(windows.waits.size(), 2);
    EXPECT_EQ(windows.waits[0].transfer, CloudWindowServices::Transfer::Move);
    EXPECT_EQ(windows.waits[0].source, home.root + "/Geo.syllabind");
    EXPECT_EQ(windows.waits[0].destination, home.docs + "/Geo.syllabind");
    // The test does not call reload() after the move, so the list must have refreshed itself to
    // know the new path.
    EXPECT_GE(list.indexOfClassPath(home.docs + "/Geo.syllabind"), 0);
    EXPECT_EQ(windows.waits[1].transfer, CloudWindowServices::Transfer::Export);
    EXPECT_EQ(windows.waits[1].source, home.root + "/Hist.syllabind");
    EXPECT_EQ(windows.waits[1].destination, archive);
    // The fake window acts on moves only, so a file here could only have been written by the list
    // itself, from an incomplete subject.
    EXPECT_FALSE(QFileInfo::exists(archive)); // written by the window, not before

    // A subject that is all here moves at once, as before.
    QDir(home.root).mkpath("Art.syllabind");
    list.reload();
    EXPECT_TRUE(list.toggleICloudRow(list.indexOfClassPath(home.root + "/Art.syllabind"), &error));
    EXPECT_TRUE(QFileInfo(home.docs + "/Art.syllabind").isDir());
    // Still the two earlier waits: a complete subject moves without the window.
    EXPECT_EQ(windows.waits.size(), 2);
}

// Folders lacking owner permissions are repaired when listed. The layout sets subject folders with
// damaged modes beside things the repair must leave alone: an ordinary folder, and a folder
// outside reached by two links, one inside a subject and one that itself has a subject's name.
TEST(ClassListTest, LockRepairTouchesOnlySubjectFoldersAndNoLinks)
{
    OrganizerHome home;
    QDir(home.docs).mkpath("A.syllabind/inner/deep");
    QDir(home.docs).mkpath("B.syllabind");
    QDir(home.docs).mkpath("C.classarchive");
    QDir(home.docs).mkpath("Private");
    QDir(home.temp.path()).mkpath("outside");
    ASSERT_TRUE(QFile::link(home.temp.filePath("outside"), home.docs + "/A.syllabind/link"));
    ASSERT_TRUE(QFile::link(home.temp.filePath("outside"), home.docs + "/Linked.syllabind"));
    ::chmod(QFile::encodeName(home.docs + "/A.syllabind/inner/deep").constData(), 0600);
    ::chmod(QFile::encodeName(home.docs + "/A.syllabind/inner").constData(), 0555);
    ::chmod(QFile::encodeName(home.docs + "/B.syllabind").constData(), 0711);
    ::chmod(QFile::encodeName(home.docs + "/C.classarchive").constData(), 0500);
    ::chmod(QFile::encodeName(home.docs + "/Private").constData(), 0500);
    ::chmod(QFile::encodeName(home.temp.filePath("outside")).constData(), 0500);

    ClassList list(home.docs, home.defaults.get()); // the first listing repairs
    // The repair adds read, write and search for the owner (0700) and keeps the other bits: 0555
    // becomes 0755, 0600 becomes 0700 and 0500 becomes 0700.
    EXPECT_EQ(mode(home.docs + "/A.syllabind/inner"), 0755);
    EXPECT_EQ(mode(home.docs + "/A.syllabind/inner/deep"), 0700);
    // 0711 already has all the owner bits, so it must come through unchanged.
    EXPECT_EQ(mode(home.docs + "/B.syllabind"), 0711);
    EXPECT_EQ(mode(home.docs + "/C.classarchive"), 0700);
    EXPECT_EQ(mode(home.docs + "/Private"), 0500);
    // Following either link would have made this 0700.
    EXPECT_EQ(mode(home.temp.filePath("outside")), 0500);
    ::chmod(QFile::encodeName(home.docs + "/Private").constData(), 0700);
    ::chmod(QFile::encodeName(home.temp.filePath("outside")).constData(), 0700);
}

TEST(ClassListTest, DeleteAndExport)
{
    OrganizerHome home;
    QDir(home.docs).mkpath("Bio.syllabind/x.assignment");
    ASSERT_TRUE(makeFile(home.docs + "/Bio.syllabind/x.assignment/metadata.xml", "<plist/>"));
    ASSERT_TRUE(makeFile(home.docs + "/Bio.syllabind/icon.png", "png"));
    ClassList list(home.docs, home.defaults.get());
    QString error;
    const QString archive = home.temp.filePath("out/Bio.syllabind");
    ASSERT_TRUE(list.exportClassNumberTo(0, archive, &error)) << error.toStdString();
    QProcess tar;
    // The system's tar lists the archive, so the check does not depend on the organizer's own code
    // to read what it wrote.
    tar.start("tar", {"-tf", archive});
    ASSERT_TRUE(tar.waitForFinished());
    const QString members = QString::fromUtf8(tar.readAllStandardOutput());
    EXPECT_TRUE(members.contains("x.assignment/metadata.xml")) << members.toStdString();
    EXPECT_TRUE(members.contains("icon.png"));

    ASSERT_TRUE(list.deleteRow(0, &error));
    EXPECT_FALSE(QFileInfo::exists(home.docs + "/Bio.syllabind"));
    EXPECT_EQ(list.numberOfRows(), 0);
    // The list is empty now, so row 0 is out of range and must be refused.
    EXPECT_FALSE(list.deleteRow(0, &error));
}

TEST(ClassListTest, Drops)
{
    const QUrl pdf = QUrl::fromLocalFile("/tmp/Reader.pdf");
    const QUrl archive = QUrl::fromLocalFile("/tmp/Bio.syllabind");
    const QUrl archived = QUrl::fromLocalFile("/tmp/Old.CLASSARCHIVE");
    struct Case
    {
        QList<QUrl> urls;
        bool onRow, accepted;
    };
    // On a row only ordinary files are welcome, as they go into that subject; between rows only
    // subject archives are, as they become new subjects. A mixture is refused in both places, and
    // so is an empty drop. The extension counts in any letter case, as "Old.CLASSARCHIVE" shows.
    const Case cases[] = {
        {{pdf}, true, true},
        {{pdf, pdf}, true, true},
        {{archive}, true, false},
        {{archive, archived}, false, true},
        {{pdf}, false, false},
        {{pdf, archive}, true, false},
        {{pdf, archive}, false, false},
        {{}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.urls.size());
        EXPECT_EQ(ClassList::validateDrop(c.urls, c.onRow), c.accepted);
    }

    OrganizerHome home;
    QDir(home.docs).mkpath("Bio.syllabind");
    ClassList list(home.docs, home.defaults.get());
    RecordingFactory factory;
    list.setDocumentFactory(&factory);
    QStringList handed;
    list.setTimelineDropHandler([&](const QString &classPath, const QUrl &url) {
        handed << classPath + " <- " + url.fileName();
        return true;
    });
    QSignalSpy selected(&list, &ClassList::rowSelectionRequested);
    // Files on a row go to that subject's timeline; the drop imported no subject.
    EXPECT_FALSE(list.acceptDrop({pdf, pdf}, 0, true));
    EXPECT_EQ(handed, (QStringList{home.docs + "/Bio.syllabind <- Reader.pdf",
                                   home.docs + "/Bio.syllabind <- Reader.pdf"}));
    // One selection request for each file handed over, not one for the whole drop.
    EXPECT_EQ(selected.count(), 2);
    // Row -1 with onRow false is a drop between rows; the archive goes to the document factory,
    // whose success makes the answer true.
    EXPECT_TRUE(list.acceptDrop({archive}, -1, false));
    EXPECT_EQ(factory.opened, QStringList{"/tmp/Bio.syllabind"});
}

TEST(ClassListTest, ReloadsReachTheOpenPaneAndOtherThreadsWait)
{
    OrganizerHome home;
    QDir(home.docs).mkpath("Bio.syllabind");
    ClassList list(home.docs, home.defaults.get());
    QSignalSpy pane(&list, &ClassList::projReloadRequested);
    list.reloadProj();
    EXPECT_EQ(pane.count(), 0); // no pane opened yet
    list.setProjPath(home.docs + "/Bio.syllabind");
    list.updateFor(home.docs + "/BIO.syllabind/a.memo");
    list.updateFor(home.docs + "/Chem.syllabind/a.memo");
    list.reloadCurrentTimeline();
    // The two are the "BIO" update, matched to the open "Bio" pane without regard to letter case,
    // and reloadCurrentTimeline(). The update for Chem adds none, as its pane is not open.
    EXPECT_EQ(pane.count(), 2);

    QDir(home.docs).mkpath("Chem.syllabind");
    // Written by the other thread and read by this one, hence atomic; -1 shows that the thread
    // never got as far as counting.
    std::atomic<int> rowsSeen{-1};
    QThread *loop = QThread::create([&] {
        // Off the main thread reload() must return only when the rows are up to date, otherwise
        // the count on the next line could still be 1 instead of 2.
        list.reload();
        rowsSeen = list.numberOfRows();
    });
    loop->start();
    // qWaitFor keeps handling events while it waits. Blocking in QThread::wait() instead could
    // leave both threads stuck, each waiting for the other.
    EXPECT_TRUE(QTest::qWaitFor([&] { return loop->isFinished(); }, 60000));
    EXPECT_EQ(rowsSeen, 2);
    delete loop;
}

} // namespace
