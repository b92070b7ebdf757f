#include "TimelineDropImport.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ClassList.h"
#include "ClassListWindow.h"
#include "ClassProj.h"
#include "ClassTableView.h"
#include "HangGuard.h"
#include "NewNoteRequest.h"
#include "NoteDocumentFactory.h"
#include "OrganizerTestSupport.h"
#include "PropertyList.h"
#include "TarLibrary.h"
#include "TimelineView.h"

namespace {

// A subject in a Documents folder of its own, files to drop from a folder outside it, and the
// subject lists (their document factory records what it is asked to open).
struct DropFixture : NoteDocumentFactory
{
    DropFixture()
    {
        QDir(home.docs).mkpath("Biology.syllabind");
        subject = home.docs + "/Biology.syllabind";
        QDir(home.temp.path()).mkpath("outside");
        outside = home.temp.path() + "/outside";
        list = std::make_unique<ClassList>(home.docs, home.defaults.get());
        list->setDocumentFactory(this);
        // The timeline opens notes through the application's list, as btnPressed does.
        ClassList::theClassList().setDocumentFactory(this);
    }
    ~DropFixture() override { ClassList::theClassList().setDocumentFactory(nullptr); }
    bool newDocument() override { return false; }
    bool openFile(const QString &path) override
    {
        const NewNoteRequest &request = NewNoteRequest::shared();
        opened << path + " importing=" + (request.importing ? "1" : "0") + " subject=" + request.subject;
        return true;
    }
    // Movies stand for a kind the application has no note for yet.
    bool opensAsNote(const QString &path) const override { return !path.endsWith(".mov"); }
    QString file(const QString &name, const QByteArray &content = "hello")
    {
        QFile f(outside + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return f.fileName();
    }
    QStringList entries() const
    {
        return QDir(subject).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    OrganizerHome home{false};
    QString subject, outside;
    std::unique_ptr<ClassList> list;
    QStringList opened;
};

// Collects the text of every alert that comes up while it lives, closing each.
struct AlertCatcher
{
    AlertCatcher()
    {
        QObject::connect(&poll, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->accept();
            }
        });
        poll.start(10);
    }
    QTimer poll;
    QStringList texts;
};

// Drops the mime data on the widget the way a drag from a file manager or browser ends.
void drop(QWidget *target, QMimeData *data, QPoint at = QPoint(100, 100))
{
    const std::unique_ptr<QMimeData> mime(data);
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
}

QMimeData *urls(const QList<QUrl> &list)
{
    auto *mime = new QMimeData;
    mime->setUrls(list);
    return mime;
}

TEST(TimelineDropTest, OneWebAddressBecomesALinkItemAndAsksForItsPopover)
{
    DropFixture f;
    TimelineView view(QRect(0, 0, 800, 600), f.subject);
    ASSERT_TRUE(waitListed(&view));
    QSignalSpy popover(&view, &TimelineView::itemWantsPopover);
    const double before = PropertyList::nowSinceReferenceDate();

    const QUrl address("https://example.org/course/notes?week=3");
    ASSERT_TRUE(view.acceptDropOfURLAcceptable(address, 1));

    ASSERT_EQ(f.entries().size(), 1);
    const QString item = f.subject + "/" + f.entries().first();
    EXPECT_TRUE(item.endsWith(".link"));
    const auto meta = PropertyList::readDictionary(item + "/metadata.xml");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->value("title").toString(), address.toString(QUrl::FullyEncoded));
    EXPECT_EQ(meta->value("weblink").toString(), address.toString(QUrl::FullyEncoded));
    EXPECT_EQ(meta->value("fulltext").toString(), "");
    EXPECT_EQ(meta->value("isAssignment").toLongLong(), 0);
    EXPECT_GE(meta->value("myCreationDate").toDouble(), before);
    ASSERT_EQ(view.model().documents().size(), 1u);
    EXPECT_EQ(view.model().documents()[0]->displayName, address.toString(QUrl::FullyEncoded));
    ASSERT_EQ(popover.size(), 1);
    EXPECT_EQ(popover.at(0).at(0).toString(), item);

    // One of several addresses in a drop opens no popover.
    ASSERT_TRUE(view.acceptDropOfURLAcceptable(QUrl("http://example.com/b"), 2));
    EXPECT_EQ(popover.size(), 1);
    EXPECT_EQ(view.model().documents().size(), 2u);
}

TEST(TimelineDropTest, DropsOnTheTimelineByKind)
{
    DropFixture f;
    TimelineView view(QRect(0, 0, 800, 600), f.subject);
    ASSERT_TRUE(waitListed(&view));
    view.show();
    AlertCatcher alerts;
    QSignalSpy popover(&view, &TimelineView::itemWantsPopover);

    // A plain file: a "<UUID>.file" item with the copy and its metadata.
    drop(&view, urls({QUrl::fromLocalFile(f.file("syllabus.txt", "week one"))}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().documents().size() == 1; }, 60000));
    const QString item = f.subject + "/" + f.entries().first();
    EXPECT_TRUE(item.endsWith(".file"));
    QFile copy(item + "/syllabus.txt");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "week one");
    EXPECT_EQ(PropertyList::readDictionary(item + "/metadata.xml")->value("title").toString(), "syllabus");
    EXPECT_EQ(popover.size(), 1);
    EXPECT_TRUE(alerts.texts.isEmpty());

    // A note file, twice: the second copy takes the next free name, the first stays as it was.
    const QString note = f.file("Lecture.tonequill", "first");
    drop(&view, urls({QUrl::fromLocalFile(note)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.entries().contains("Lecture.tonequill"); }, 60000));
    f.file("Lecture.tonequill", "second");
    drop(&view, urls({QUrl::fromLocalFile(note)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.entries().contains("Lecture 2.tonequill"); }, 60000));
    QFile first(f.subject + "/Lecture.tonequill");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "first");
    EXPECT_TRUE(alerts.texts.isEmpty());

    // A folder is refused with the alert; plain text that is no address adds nothing and says so.
    const QStringList before = f.entries();
    QDir(f.outside).mkpath("Readings");
    drop(&view, urls({QUrl::fromLocalFile(f.outside + "/Readings")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.texts.size() == 1; }, 60000));
    EXPECT_EQ(alerts.texts.last(),
              "Tonequill does not import folders. Drag one or more files to the timeline "
              "to add them.");
    auto *text = new QMimeData;
    text->setText("remember the quiz on friday");
    drop(&view, text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.texts.size() == 2; }, 60000));
    EXPECT_TRUE(alerts.texts.last().contains("not added")) << alerts.texts.last().toStdString();
    EXPECT_EQ(f.entries(), before);

    // Text that is a web address is a link.
    auto *address = new QMimeData;
    address->setText("https://example.org/lab");
    drop(&view, address);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.entries().size() == before.size() + 1; }, 60000));
    EXPECT_EQ(alerts.texts.size(), 2);
}

TEST(TimelineDropTest, MediaOpensAsANoteOfTheSubjectAndPackagesArePacked)
{
    DropFixture f;
    TimelineView view(QRect(0, 0, 800, 600), f.subject);
    ASSERT_TRUE(waitListed(&view));

    const QString pdf = f.file("Chapter 1.pdf", "%PDF-1.4");
    ASSERT_TRUE(view.acceptDropOfURLAcceptable(QUrl::fromLocalFile(pdf), 1));
    EXPECT_EQ(f.opened, QStringList{pdf + " importing=1 subject=" + f.subject});
    EXPECT_TRUE(NewNoteRequest::shared().isAtRest());
    // A kind with no note yet is kept as an attached file rather than lost.
    ASSERT_TRUE(view.acceptDropOfURLAcceptable(QUrl::fromLocalFile(f.file("Talk.mov")), 1));
    EXPECT_EQ(f.opened.size(), 1);
    ASSERT_EQ(f.entries().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(f.subject + "/" + f.entries().first() + "/Talk.mov"));
    QDir(f.subject + "/" + f.entries().first()).removeRecursively();

    // A note package arrives as one packed note that the timeline reads.
    const QString package = f.outside + "/Week 2.tonequill";
    QDir().mkpath(package);
    PropertyList::writeFile(package + "/NoteProperties.xml", QVariantMap{{"myCreationDate", 700000000.0}});
    QFile text(package + "/text.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("notes");
    text.close();
    ASSERT_TRUE(view.acceptDropOfURLAcceptable(QUrl::fromLocalFile(package), 1));
    const QString packed = f.subject + "/Week 2.tonequill";
    EXPECT_TRUE(QFileInfo(packed).isFile());
    EXPECT_TRUE(TarLibrary::extractXMLFileFromTARNamed(packed).has_value());
    EXPECT_EQ(f.entries(), QStringList{"Week 2.tonequill"}); // no scratch left behind
    ASSERT_EQ(view.model().documents().size(), 1u);
    EXPECT_EQ(view.model().documents()[0]->displayName, "Week 2");

    // A file of this very subject is refused without a word.
    EXPECT_FALSE(view.acceptDropOfURLAcceptable(QUrl::fromLocalFile(packed), 1));
    EXPECT_EQ(f.entries().size(), 1);
}

TEST(TimelineDropTest, CopiedNamesAreCleanedAndFailedCopiesLeaveNothing)
{
    struct Case
    {
        const char *given, *cleaned;
    };
    const Case cases[] = {
        {"notes.txt", "notes.txt"},
        {"..%2F..%2Fetc%2Fpasswd", "-.-etc-passwd"},
        {".bashrc", "bashrc"},
        {"..hidden..pdf", "hidden.pdf"},
        {"a%2fb%5Cc.txt", "a-b-c.txt"},
        {" . ", "Untitled"},
        {"", "Untitled"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(TimelineDropImport::cleanedName(c.given), c.cleaned);
    }
    // A name shortened to fit keeps the same promises; the first one's cut falls just after a dot.
    const QString longNames[] = {
        QString(169, 'a') + "." + QString(40, 'b') + ".pdf",
        QString(168, 'a') + ". ." + QString(40, 'b') + ".pdf",
        QString::fromUtf8("\xf0\x9f\x98\x80").repeated(60) + ".txt",
        "x\x01." + QString(250, '.') + "pdf",
        // An extension of long characters: 20 of its UTF-16 units are 40 bytes.
        QString(190, 'a') + "." + QString::fromUtf8("\xf0\x9f\x98\x80").repeated(60),
        QString(190, 'a') + ".b" + QString::fromUtf8("\xf0\x9f\x98\x80").repeated(60),
    };
    EXPECT_EQ(TimelineDropImport::cleanedName(longNames[0]), QString(169, 'a') + ".pdf");
    for (const QString &name : longNames) {
        SCOPED_TRACE(name.toStdString());
        const QString cleaned = TimelineDropImport::cleanedName(name);
        EXPECT_FALSE(cleaned.contains("..")) << cleaned.toStdString();
        EXPECT_FALSE(cleaned.startsWith('.') || cleaned.startsWith(' '));
        EXPECT_LE(cleaned.toUtf8().size(), 200);
        EXPECT_EQ(QString::fromUtf8(cleaned.toUtf8()), cleaned) << "cut inside a character";
    }

    DropFixture f;
    TimelineView view(QRect(0, 0, 800, 600), f.subject);
    ASSERT_TRUE(waitListed(&view));
    // The copy of a hidden file is visible under its cleaned name.
    ASSERT_TRUE(view.acceptDropOfURLAcceptable(QUrl::fromLocalFile(f.file(".profile", "x")), 1));
    const QString item = f.subject + "/" + f.entries().first();
    EXPECT_EQ(QDir(item).entryList(QDir::Files | QDir::Hidden), (QStringList{"metadata.xml", "profile"}));

    // A link whose file is gone: the user is told, and no item is left half made.
    QFile::link(f.outside + "/gone.txt", f.outside + "/dangling.txt");
    AlertCatcher alerts;
    EXPECT_FALSE(view.acceptDropOfURLAcceptable(QUrl::fromLocalFile(f.outside + "/dangling.txt"), 1));
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts.first(), "\"dangling.txt\" could not be added to the subject.");
    EXPECT_EQ(f.entries().size(), 1);
}

TEST(TimelineDropTest, DroppedPathsThatNameNoFileOnDiskAreRefusedAtOnce)
{
    DropFixture f;
    TimelineView view(QRect(0, 0, 800, 600), f.subject);
    ASSERT_TRUE(waitListed(&view));
    view.show();
    AlertCatcher alerts;
    const QString pipe = f.outside + "/pipe";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A web page sets its own drag data: the program's own resources ("file::/x" is a local file
    // URL whose path is ":/x"), a path relative to wherever the program started, a pipe that
    // never ends.
    const QUrl refused[] = {QUrl("file::/lecture/week-3/notes.pdf"), QUrl("file::/icons/clock.svg"),
                            QUrl("file:notes.pdf"), QUrl::fromLocalFile(pipe)};
    HangGuard guard("a drop of paths that name no file on disk", std::chrono::seconds(20));
    EXPECT_FALSE(TimelineDropImport::isFromSubjectOrContainer(":/lecture/week-3/notes.pdf"));
    for (const QUrl &url : refused) {
        SCOPED_TRACE(url.toString().toStdString());
        const qsizetype before = alerts.texts.size();
        drop(&view, urls({url}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.texts.size() == before + 1; }, 60000));
        EXPECT_TRUE(alerts.texts.last().endsWith("could not be added to the subject."))
            << alerts.texts.last().toStdString();
    }
    EXPECT_TRUE(f.entries().isEmpty()) << f.entries().join(", ").toStdString();
    EXPECT_TRUE(f.opened.isEmpty());
}

TEST(TimelineDropTest, FilesDroppedOnASubjectRowGoToItsTimelineWithoutPopover)
{
    DropFixture f;
    QDir(f.home.docs).mkpath("Chemistry.syllabind");
    f.list->reload();
    ClassListWindow window(f.list.get());
    window.setPaneDefaults(f.home.defaults.get());
    window.show();
    ClassTableView *table = window.classTable();
    const int row = f.list->indexOfClassPath(f.subject);
    ASSERT_GE(row, 0);
    const QPoint onRow = table->visualItemRect(table->item(row, 0)).center();
    table->selectRow(row);
    ASSERT_NE(window.proj(), nullptr);
    QSignalSpy popover(window.proj()->tlv(), &TimelineView::itemWantsPopover);

    drop(table->viewport(), urls({QUrl::fromLocalFile(f.file("handout.odt")), QUrl("https://example.org/x")}),
         onRow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.entries().size() == 2; }, 60000));
    EXPECT_EQ(window.proj()->classPath(), f.subject);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.proj()->tlv()->model().documents().size() == 2; }, 60000));
    EXPECT_EQ(popover.size(), 0);

    // On another row: that subject opens and takes the file.
    const int other = f.list->indexOfClassPath(f.home.docs + "/Chemistry.syllabind");
    drop(table->viewport(), urls({QUrl::fromLocalFile(f.file("lab.csv"))}),
         table->visualItemRect(table->item(other, 0)).center());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QDir(f.home.docs + "/Chemistry.syllabind").count() == 3; }, 60000));
    EXPECT_EQ(window.proj()->classPath(), f.home.docs + "/Chemistry.syllabind");

    // Plain text on a row says it adds nothing.
    AlertCatcher alerts;
    auto *text = new QMimeData;
    text->setText("just words");
    drop(table->viewport(), text, onRow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.texts.size() == 1; }, 60000));
    EXPECT_EQ(f.entries().size(), 2);
}

} // namespace
