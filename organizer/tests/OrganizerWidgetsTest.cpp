/*
 * Drives the organizer's widgets with real mouse events and direct calls, and checks what reaches
 * the factory, the class list and the disk. The picker tests give the window a factory that only
 * records, so a choice shows up as a string. NewNoteRequest::shared() is one object for the whole
 * process: a test sets its subject before the picker is used, and the picker has to put it back at
 * rest however it closes. The list window test makes its subject folders before it builds the
 * ClassList over them.
 */
#include "AddAWindowController.h"
#include "ClassList.h"
#include "ClassListWindow.h"
#include "ClassTableView.h"
#include "DocumentButton.h"
#include "DocumentSelector.h"
#include "DocumentSelectorWindow.h"
#include "NewNoteRequest.h"
#include "NoteDocumentFactory.h"
#include "OrganizerTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Records what the picker asks for and makes nothing; both methods answer true, so the picker
// takes each request as done.
class FlagFactory : public NoteDocumentFactory
{
public:
    bool newDocument() override
    {
        // The shared request has to be read during the call: once the picker has closed it is at
        // rest and the subject is gone.
        const NewNoteRequest &r = NewNoteRequest::shared();
        calls << QString("new %1 text only %2").arg(r.subject).arg(r.textOnly);
        return true;
    }
    bool openFile(const QString &path) override
    {
        calls << "open " + path;
        return true;
    }
    QStringList calls;
};

TEST(OrganizerWidgetsTest, DocumentButtonFiresOnEveryReleaseAfterAPress)
{
    QWidget parent;
    parent.resize(400, 400);
    DocumentButton button("Record Audio", QImage(), &parent);
    button.setGeometry(0, 0, 150, 150);
    parent.show();
    int fired = 0;
    QObject::connect(&button, &DocumentButton::triggered, [&] { ++fired; });

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(75, 75));
    EXPECT_TRUE(button.pressed());
    // The button covers 150 by 150, so (300, 300) is well outside it. The earlier press alone
    // decides that the release fires.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(300, 300)); // released outside
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(button.pressed());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(75, 75)); // no press before it
    EXPECT_EQ(fired, 1);
}

TEST(OrganizerWidgetsTest, PickerButtonsAndClosing)
{
    FlagFactory factory;
    DocumentSelectorWindow picker(&factory);
    QStringList titles;
    for (DocumentButton *b : picker.buttons())
        titles << b->title();
    // The order matters as well as the titles, because the click below picks its button by index.
    EXPECT_EQ(titles,
              (QStringList{"Record Audio", "Import Audio", "Basic Note", "Screen Recording", "Record Video",
                           "Import Video File", "Import Video URL", "Note for Web Research",
                           "Import PDF or eBook", "Note for Offline Reading", "Universal Note"}));
    picker.show();
    NewNoteRequest::shared().subject = "/S.syllabind";
    DocumentButton *basic = picker.buttons().at(2);
    QTest::mouseClick(basic, Qt::LeftButton, {}, QPoint(75, 75));
    // The test set only the subject, so the 1 for text only comes from the choice of "Basic Note",
    // index 2 in the list above.
    EXPECT_EQ(factory.calls, QStringList{"new /S.syllabind text only 1"});
    EXPECT_FALSE(picker.window()->isVisible());
    EXPECT_TRUE(NewNoteRequest::shared().isAtRest());

    // The second round chooses nothing. Closing must also reset the request, or its subject would
    // carry over to the next new note.
    picker.show();
    NewNoteRequest::shared().subject = "/S.syllabind";
    picker.window()->close(); // Cancel or the close box
    EXPECT_TRUE(NewNoteRequest::shared().isAtRest());
}

TEST(OrganizerWidgetsTest, EveryPickerKindHasItsOwnPicture)
{
    FlagFactory factory;
    DocumentSelectorWindow picker(&factory);
    const QList<DocumentButton *> buttons = picker.buttons();
    ASSERT_EQ(buttons.size(), 11);
    QList<QImage> pictures;
    for (DocumentButton *b : buttons) {
        SCOPED_TRACE(b->title().toStdString());
        // QImage counts images of different formats as unequal, so all are brought to one format
        // before they are compared below.
        QImage image = b->image().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        // The size in pixels is divided by the device pixel ratio, since imageSize speaks in
        // widget units.
        EXPECT_EQ(image.size() / image.devicePixelRatio(), DocumentButton::imageSize(b->size()));
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += qAlpha(image.pixel(x, y)) > 128;
        // More than one pixel in fifty must be over half opaque: a 100 by 100 image needs more
        // than 200 such pixels.
        EXPECT_GT(drawn, image.width() * image.height() / 50); // a picture, not a blank
        for (int i = 0; i < pictures.size(); ++i)
            EXPECT_NE(image, pictures.at(i)) << "same as " << buttons.at(i)->title().toStdString();
        pictures << image;
    }
}

TEST(OrganizerWidgetsTest, AddASubjectWindow)
{
    OrganizerHome home(false);
    ClassList list(home.docs, home.defaults.get());
    auto *empty = new AddAWindowController(&list);
    empty->windowControllerDidLoadNib();
    EXPECT_FALSE(empty->iCloud()->isChecked()); // syncing is off
    empty->done();                              // no name: nothing is made
    EXPECT_EQ(list.numberOfRows(), 0);

    auto *add = new AddAWindowController(&list);
    add->windowControllerDidLoadNib();
    EXPECT_EQ(add->icons()->count(), 8);
    add->icons()->item(2)->setSelected(true); // the blue one
    add->name()->setText("History");
    add->done();
    EXPECT_EQ(list.classNames(), QStringList{"History"});
    const QImage icon(home.docs + "/History.syllabind/icon.png");
    ASSERT_FALSE(icon.isNull());
    // The chosen icon's colour must have reached the written file, so this pixel has more blue
    // than red.
    EXPECT_GT(qBlue(icon.pixel(32, 40)), qRed(icon.pixel(32, 40)));
}

TEST(OrganizerWidgetsTest, ListWindowRowsAndRowMenu)
{
    OrganizerHome home;
    QDir(home.docs).mkpath("Biology.syllabind");
    QDir(home.docs).mkpath("Chem.classarchive");
    QDir(home.root).mkpath("Physics.syllabind");
    ClassList list(home.docs, home.defaults.get());
    ClassListWindow window(&list);
    ClassTableView *table = window.classTable();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 0)->text(), "Biology");

    auto menuTexts = [&](int row) {
        // The caller owns the menu it gets, so the texts are copied out before it is deleted on
        // return.
        std::unique_ptr<QMenu> menu(table->menuForRow(row));
        QStringList texts;
        for (QAction *a : menu->actions())
            texts << a->text();
        return texts;
    };
    EXPECT_EQ(menuTexts(0),
              (QStringList{"Rename \"Biology\"", "Archive \"Biology\"", "Store \"Biology\" in Shared Folder",
                           "Delete \"Biology\"", "Export \"Biology\""}));
    // The .classarchive ending alone makes Chem an archived subject, which turns the second entry
    // into "Un-Archive".
    EXPECT_EQ(menuTexts(1).mid(1, 2),
              (QStringList{"Un-Archive \"Chem\"", "Store \"Chem\" in Shared Folder"}));
    // Physics lies in the container root, so its entry offers the way back to local storage.
    EXPECT_EQ(menuTexts(2).at(2), "Store \"Physics\" locally");
    EXPECT_EQ(table->menuForRow(7), nullptr);

    // Selecting enables the gear; any reload deselects.
    table->selectRow(0);
    EXPECT_TRUE(window.settings()->isEnabled());
    EXPECT_EQ(list.projPath(), home.docs + "/Biology.syllabind");
    list.reload();
    EXPECT_TRUE(table->selectedItems().isEmpty());
    EXPECT_FALSE(window.settings()->isEnabled());

    // Renaming in place goes through the list.
    table->item(0, 0)->setText("  Botany");
    // The spaces around the typed name are trimmed, so "  Botany" gives Botany.syllabind. The wait
    // allows for a rename that ends after setText has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(home.docs + "/Botany.syllabind").isDir(); }, 60000));
    EXPECT_EQ(table->item(0, 0)->text(), "Botany");
}

} // namespace
