// Naming a note made in a subject: once its autosave has put it into the subject as a draft
// ("Untitled"), the first Save still asks for its name, in a panel that opens in the subject and
// shows subjects by their names; the named note replaces the draft, and the subject's open
// timeline shows it at once. Open panels show subjects the same way.
#include "AppDriver.h"
#include "AppTestSupport.h"

#include "ClassProj.h"
#include "FilePanels.h"
#include "NoteStorage.h"
#include "SubjectFolderNames.h"

#include <QAbstractProxyModel>
#include <QComboBox>
#include <QFileSystemModel>
#include <QScopeGuard>

using namespace AppTest;

namespace {

using AppSubjectSaveTest = AppFixture;

} // namespace

TEST_F(AppSubjectSaveTest, TheFirstSaveOfASubjectDraftAsksForItsNameAndReplacesTheDraft)
{
    const QString subject = openFirstSubjectPane();
    ASSERT_FALSE(subject.isEmpty());
    KVQNote *note = newNoteFromSubjectPane(QStringLiteral("Basic Note"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    acceptance::typeIntoNote(window, QStringLiteral("Osmosis moves water"));

    // The timed autosave: the note goes into its subject under its draft name.
    const QString draft = subject + QStringLiteral("/Untitled.tonequill");
    note->storage().invokeAutosaving();
    ASSERT_TRUE(QTest::qWaitFor([&] { return note->fileURL() == QUrl::fromLocalFile(draft); }, 60000));
    ASSERT_TRUE(QFileInfo(draft).isFile());
    acceptance::typeIntoNote(window, QStringLiteral(" across membranes"));

    // Save asks, in the subject, where subjects show by their names.
    const QString named = subject + QStringLiteral("/Osmosis.tonequill");
    QString shownFolder;
    QString shownPath;
    QString shownSubject;
    bool asked = false;
    whenModal(
        [&](QWidget *panel) {
            asked = true;
            auto *dialog = qobject_cast<QFileDialog *>(panel);
            ASSERT_TRUE(dialog);
            shownFolder = dialog->directory().absolutePath();
            if (auto *path = dialog->findChild<QComboBox *>(QStringLiteral("lookInCombo")))
                shownPath = path->currentText();
            auto *files = dialog->findChild<QFileSystemModel *>();
            QAbstractProxyModel *names = dialog->proxyModel();
            if (files && names)
                shownSubject = names->mapFromSource(files->index(subject)).data().toString();
            // Once the panel shows the folder, the user types the name and confirms.
            if (files) {
                EXPECT_TRUE(
                    QTest::qWaitFor([&] { return files->rowCount(files->index(subject)) > 0; }, 60000));
            }
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(edit);
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QFileInfo(named).fileName());
            QTest::keyClick(edit, Qt::Key_Return);
        },
        "QFileDialog");
    ASSERT_TRUE(clickMenuItem(window, QStringLiteral("saveDocument:")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 60000)) << "Save wrote the draft without asking";
    EXPECT_EQ(QFileInfo(shownFolder).canonicalFilePath(), QFileInfo(subject).canonicalFilePath());
    EXPECT_EQ(shownSubject, QFileInfo(subject).completeBaseName());
    EXPECT_TRUE(shownPath.endsWith(QFileInfo(subject).completeBaseName())) << shownPath.toStdString();
    EXPECT_FALSE(shownPath.contains(QStringLiteral(".syllabind"))) << shownPath.toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(named).isFile(); }, 60000));
    EXPECT_EQ(note->fileURL(), QUrl::fromLocalFile(named));
    EXPECT_FALSE(QFileInfo::exists(draft)) << "the draft stayed beside the named note";
    EXPECT_EQ(window->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Osmosis"));
    // The subject's open timeline shows the note by its name, without the draft.
    ASSERT_TRUE(subjectList().proj());
    QWidget *pane = subjectList().proj()->view();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return acceptance::noteButtonNamed(pane, QStringLiteral("Osmosis")); }, 60000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !acceptance::noteButtonNamed(pane, QStringLiteral("Untitled")); }, 60000));

    // From now on Save writes the named file without asking.
    acceptance::typeIntoNote(window, QStringLiteral("."));
    ASSERT_TRUE(clickMenuItem(window, QStringLiteral("saveDocument:")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !note->isDocumentEdited(); }, 60000));
    EXPECT_FALSE(QApplication::activeModalWidget());
}

// File > Export as PDF…: the panel opens in Documents and shows the subjects there by their names.
TEST_F(AppSubjectSaveTest, TheExportPanelShowsSubjectsByTheirNames)
{
    const QString subject = openFirstSubjectPane();
    ASSERT_FALSE(subject.isEmpty());
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    QString shownSubject;
    bool asked = false;
    whenModal(
        [&](QWidget *panel) {
            asked = true;
            auto *dialog = qobject_cast<QFileDialog *>(panel);
            ASSERT_TRUE(dialog);
            auto *files = dialog->findChild<QFileSystemModel *>();
            QAbstractProxyModel *names = dialog->proxyModel();
            if (files && names) {
                const QModelIndex documents = files->index(QFileInfo(subject).absolutePath());
                EXPECT_TRUE(QTest::qWaitFor([&] { return files->rowCount(documents) > 0; }, 60000));
                shownSubject = names->mapFromSource(files->index(subject)).data().toString();
            }
            dialog->reject();
        },
        "QFileDialog");
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(windowOf(note), {"File", "Export as PDF…"}, &why))
        << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 60000));
    EXPECT_EQ(shownSubject, QFileInfo(subject).completeBaseName());
}

// An open panel (File > Open…) after a file was last chosen inside a subject opens in the folder
// that holds the subject, not in it; it shows the subject by its name, and in the subject the
// user's files but not the subject's own icon and bookmark list.
TEST_F(AppSubjectSaveTest, OpenPanelsShowSubjectsByNameWithoutTheirOwnFiles)
{
    const QString subject = documentsFolder() + QStringLiteral("/History 101.syllabind");
    ASSERT_TRUE(QDir().mkpath(subject));
    const auto cleanUp = qScopeGuard([&] { QDir(subject).removeRecursively(); });
    for (const char *name : {"icon.png", "bookmarks.xml", "reading list.txt"})
        ASSERT_TRUE(writeBytes(subject + QLatin1Char('/') + QLatin1String(name), "x"));
    FilePanels::remember(subject + QStringLiteral("/reading list.txt"));

    QString opensIn;
    QString shownSubject;
    QStringList listed;
    bool asked = false;
    whenModal(
        [&](QWidget *panel) {
            asked = true;
            auto *dialog = qobject_cast<QFileDialog *>(panel);
            ASSERT_TRUE(dialog);
            opensIn = dialog->directory().absolutePath();
            auto *files = dialog->findChild<QFileSystemModel *>();
            QAbstractProxyModel *names = dialog->proxyModel();
            if (files && names) {
                const QModelIndex documents = files->index(documentsFolder());
                EXPECT_TRUE(QTest::qWaitFor([&] { return files->rowCount(documents) > 0; }, 60000));
                shownSubject = names->mapFromSource(files->index(subject)).data().toString();
                dialog->setDirectory(subject);
                const QModelIndex inside = files->index(subject);
                EXPECT_TRUE(QTest::qWaitFor([&] { return files->rowCount(inside) >= 3; }, 60000));
                const QModelIndex shown = names->mapFromSource(inside);
                for (int row = 0; row < names->rowCount(shown); ++row)
                    listed << names->index(row, 0, shown).data().toString();
            }
            dialog->reject();
        },
        "QFileDialog");
    ASSERT_TRUE(clickMenuItem(subjectList().window(), QStringLiteral("openDocument:")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 60000));
    EXPECT_EQ(QFileInfo(opensIn).canonicalFilePath(), QFileInfo(documentsFolder()).canonicalFilePath());
    EXPECT_EQ(shownSubject, QStringLiteral("History 101"));
    EXPECT_EQ(listed, QStringList{QStringLiteral("reading list.txt")});
}

// Three untitled notes are open elsewhere; a universal note and then an offline-reading note are
// made in the subject, and each is autosaved into it. Neither window nor file shares a name with
// the other, though their kinds differ.
TEST_F(AppSubjectSaveTest, NotesOfDifferentKindsMadeInOneSubjectNeverShareAName)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(newNoteFromPicker(subjectList().window(), QStringLiteral("Basic Note")));
    const QString subject = openFirstSubjectPane();
    ASSERT_FALSE(subject.isEmpty());

    const auto title = [](KVQNote *note) {
        return windowOf(note)->windowTitle().remove(QStringLiteral("[*]"));
    };
    QStringList titles;
    QStringList files;
    for (const QString &kind :
         {QStringLiteral("Universal Note"), QStringLiteral("Note for Offline Reading")}) {
        SCOPED_TRACE(kind.toStdString());
        KVQNote *note = newNoteFromSubjectPane(kind);
        ASSERT_TRUE(note);
        EXPECT_FALSE(titles.contains(title(note))) << "a second window named " << title(note).toStdString();
        titles << title(note);
        acceptance::typeIntoNote(windowOf(note), QStringLiteral("Ribosomes"));
        note->storage().invokeAutosaving();
        ASSERT_TRUE(QTest::qWaitFor([&] { return note->fileURL().isLocalFile(); }, 60000))
            << "not autosaved into the subject";
        const QFileInfo file(note->fileURL().toLocalFile());
        EXPECT_EQ(QFileInfo(file.absolutePath()).canonicalFilePath(), QFileInfo(subject).canonicalFilePath());
        EXPECT_EQ(title(note), file.completeBaseName());
        files << file.fileName();
    }
    ASSERT_EQ(files.size(), 2);
    EXPECT_NE(QFileInfo(files.at(0)).completeBaseName(), QFileInfo(files.at(1)).completeBaseName())
        << acceptance::str(files.join(QStringLiteral(", ")));
}
