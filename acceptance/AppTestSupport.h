#pragma once
// Helpers of the tests that drive the application as main() assembles it: its windows, menus,
// modal panels and a second launch of the real program.
#include "AppDelegate.h"
#include "AppMain.h"
#include "ClassListWindow.h"
#include "ClassProj.h"
#include "ClassTableView.h"
#include "Document.h"
#include "DocumentButton.h"
#include "DocumentSelectorWindow.h"
#include "KVQDocumentController.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "MainMenu.h"
#include "ShellAlerts.h"
#include "TestFiles.h"
#include "WAVEWriter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace AppTest {

// Catches the addresses of one scheme that the application hands to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    explicit UrlCatcher(const QString &scheme) : m_scheme(scheme)
    {
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(m_scheme); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }

private:
    QString m_scheme;
};

inline AppMain *app()
{
    return static_cast<AppMain *>(QCoreApplication::instance());
}
inline AppDelegate *delegate()
{
    return app()->delegate();
}
inline KVQDocumentController *controller()
{
    return delegate()->documentController();
}
inline ClassListWindow &subjectList()
{
    return ClassListWindow::theClassListWindow();
}

// A folder under the system's temporary folder for one process (or one launch of the program).
inline QString makePrivateRoot()
{
    const QString root = QDir::tempPath() + QStringLiteral("/tq-app-test-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    return QDir().mkpath(root) ? root : QString();
}

// The environment of a launch in its own folders: home (hence Documents), settings, per-user
// data, the runtime folder (which holds the single-instance lock and socket) and the temporary
// folder. Launches in the same folders are one application.
inline QStringList privateEnvironment(const QString &root)
{
    for (const char *sub : {"home/Documents", "config", "data", "cache", "state", "run", "tmp"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return {QStringLiteral("HOME=") + root + QStringLiteral("/home"),
            QStringLiteral("XDG_CONFIG_HOME=") + root + QStringLiteral("/config"),
            QStringLiteral("XDG_DATA_HOME=") + root + QStringLiteral("/data"),
            QStringLiteral("XDG_CACHE_HOME=") + root + QStringLiteral("/cache"),
            QStringLiteral("XDG_STATE_HOME=") + root + QStringLiteral("/state"),
            QStringLiteral("XDG_RUNTIME_DIR=") + root + QStringLiteral("/run"),
            QStringLiteral("TMPDIR=") + root + QStringLiteral("/tmp")};
}

inline void usePrivateFolders(const QString &root)
{
    for (const QString &entry : privateEnvironment(root)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        qputenv(entry.left(eq).toUtf8().constData(), entry.mid(eq + 1).toUtf8());
    }
}

// The open notes, in the order they were added.
inline QList<KVQNote *> openNotes()
{
    QList<KVQNote *> notes;
    for (Document *document : controller()->documents())
        if (auto *note = qobject_cast<KVQNote *>(document))
            notes << note;
    return notes;
}

inline KVQNoteWindow *windowOf(KVQNote *note)
{
    return KVQNoteWindow::windowForNote(note);
}

// The item of a command in a window's menu bar, and the top-level menu that holds it.
inline QAction *menuBarItem(QMenuBar *bar, const QString &command, QMenu **holder = nullptr)
{
    if (!bar)
        return nullptr;
    for (QAction *top : bar->actions()) {
        QMenu *menu = top->menu();
        if (!menu)
            continue;
        for (QAction *action : menu->actions()) {
            if (action->objectName() == command) {
                if (holder)
                    *holder = menu;
                return action;
            }
        }
    }
    return nullptr;
}

inline QMenuBar *menuBarOf(QWidget *window)
{
    if (auto *main = qobject_cast<QMainWindow *>(window))
        return main->menuBar();
    return window ? window->findChild<QMenuBar *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Opens the top-level menu holding the command in the window's menu bar (so it validates its
// items) and answers whether the item is enabled; the menu is closed again.
inline bool menuItemEnabled(QWidget *window, const QString &command)
{
    QMenu *menu = nullptr;
    QAction *item = menuBarItem(menuBarOf(window), command, &menu);
    if (!item)
        return false;
    menu->popup(window->mapToGlobal(QPoint(0, 0)));
    const bool enabled = item->isEnabled() && item->isVisible();
    menu->hide();
    return enabled;
}

// Clicks the command's item in the window's menu bar: the menu opens, validates and the item is
// clicked. Returns once the command has run (a modal panel it opens runs inside).
inline bool clickMenuItem(QWidget *window, const QString &command)
{
    QMenu *menu = nullptr;
    QAction *item = menuBarItem(menuBarOf(window), command, &menu);
    if (!item)
        return false;
    menu->popup(window->mapToGlobal(QPoint(0, 0)));
    if (!QTest::qWaitForWindowExposed(menu) || !item->isEnabled()) {
        menu->hide();
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    return true;
}

// Runs `handle` on the next modal window of that class that comes up (a panel or an alert), from
// the event loop that runs it. The handle should close it.
// Answers the poll, which a caller may delete to stop waiting.
inline QPointer<QTimer> whenModal(std::function<void(QWidget *)> handle, const char *className = "QDialog",
                                  int timeoutMs = 10000)
{
    auto *poll = new QTimer(qApp);
    auto waited = std::make_shared<int>(0);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, handle, waited, timeoutMs, className] {
        *waited += 20;
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && modal->inherits(className)) {
            poll->stop();
            poll->deleteLater();
            handle(modal);
        } else if (*waited > timeoutMs) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "no modal window came up";
        }
    });
    poll->start();
    return poll;
}

// Presses the button with that text in a message box.
inline void pressButton(QWidget *modal, const QString &text)
{
    auto *box = qobject_cast<QMessageBox *>(modal);
    ASSERT_TRUE(box) << "not an alert: " << modal->metaObject()->className();
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString() << " in: " << box->text().toStdString();
    box->reject();
}

// Chooses the files (absolute paths, one or more) in an open or save panel and confirms.
inline void chooseFiles(QWidget *modal, const QStringList &paths)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    ASSERT_TRUE(dialog) << "not a file panel: " << modal->metaObject()->className();
    ASSERT_FALSE(paths.isEmpty());
    dialog->setDirectory(QFileInfo(paths.first()).absolutePath());
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(edit);
    edit->setText(names.size() == 1
                      ? names.first()
                      : QLatin1Char('"') + names.join(QStringLiteral("\" \"")) + QLatin1Char('"'));
    QTest::keyClick(edit, Qt::Key_Return);
}

// `seconds` of a 440 Hz tone at 16 kHz, loud enough for the level meter.
inline std::vector<int16_t> toneSamples(double seconds)
{
    std::vector<int16_t> samples(size_t(seconds * 16000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(9000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / 16000));
    return samples;
}

// One second of the tone as a WAVE file.
inline bool writeTone(const QString &path)
{
    WAVEWriter writer;
    if (!writer.create(path, 16000, 1))
        return false;
    const std::vector<int16_t> samples = toneSamples(1.0);
    return writer.writeSamples(samples.data(), int64_t(samples.size())) && writer.finish();
}

// The path of this test process's private folders (home, settings, data, temporary folder).
inline QString &privateRoot()
{
    static QString root;
    return root;
}
// A parent run hands its private folders to a second launch of this test program through it.
constexpr const char *RootVariable = "TQ_ACCEPTANCE_ROOT";
// Set for a run on a desktop of a test's own: the takes use that desktop's sound server, not the
// test audio device.
constexpr const char *SoundServerVariable = "TQ_ACCEPTANCE_SOUND_SERVER";

inline QString documentsFolder()
{
    return privateRoot() + QStringLiteral("/home/Documents");
}
inline QString temporaryFilesFolder()
{
    return privateRoot() + QStringLiteral("/data/com.Quorvane.TonequillMac/TemporaryFiles");
}

// Clicks the first subject's row in the subject list: its pane shows. Answers the subject's folder;
// empty when there is no subject or its pane did not show.
inline QString openFirstSubjectPane()
{
    ClassTableView *table = subjectList().classTable();
    QTableWidgetItem *row = table->rowCount() > 0 ? table->item(0, 0) : nullptr;
    if (!row)
        return {};
    const QString subject = row->data(Qt::UserRole).toString();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(row).center());
    if (!QTest::qWaitFor([] { return subjectList().proj() && subjectList().popover()->isVisible(); }, 60000))
        return {};
    return subject;
}

// The shown subject pane's New Note, then the picker's button with that title. Answers the new
// note, whose window is up; null when it did not open.
inline KVQNote *newNoteFromSubjectPane(const QString &button)
{
    const int before = int(openNotes().size());
    QPushButton *newNote = subjectList().proj() ? subjectList().proj()->newDocument() : nullptr;
    if (!newNote)
        return nullptr;
    QTest::mouseClick(newNote, Qt::LeftButton, {}, newNote->rect().center());
    if (!QTest::qWaitForWindowExposed(controller()->documentSelector()->window()))
        return nullptr;
    for (DocumentButton *b : controller()->documentSelector()->buttons())
        if (b->title() == button)
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    if (!QTest::qWaitFor([before] { return openNotes().size() > before; }, 60000))
        return nullptr;
    KVQNote *note = openNotes().constLast();
    KVQNoteWindow *window = windowOf(note);
    if (!window || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    return note;
}

// Opens the note picker from File > New Note in `from` and clicks its button with that title;
// false when the picker or the button does not come.
inline bool clickPickerButton(QWidget *from, const QString &button)
{
    if (!clickMenuItem(from, QStringLiteral("newDocument:")))
        return false;
    QWidget *picker = controller()->documentSelector()->window();
    if (!QTest::qWaitForWindowExposed(picker))
        return false;
    for (DocumentButton *b : controller()->documentSelector()->buttons()) {
        if (b->title() == button) {
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            return true;
        }
    }
    return false;
}

// Asks for a new note the way the user does: the picker (from File > New Note in `from`), then its
// button with that title. Answers the new note, whose window is up.
inline KVQNote *newNoteFromPicker(QWidget *from, const QString &button = QStringLiteral("Record Audio"))
{
    const int before = int(openNotes().size());
    if (!clickPickerButton(from, button))
        return nullptr;
    if (!QTest::qWaitFor([before] { return openNotes().size() > before; }, 60000))
        return nullptr;
    KVQNote *note = openNotes().constLast();
    KVQNoteWindow *window = windowOf(note);
    if (!window || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    return note;
}

// Collects the application's alerts instead of showing them, while it lives.
class Alerts
{
public:
    Alerts()
    {
        ShellAlerts::setHandler([this](const QString &message, const QString &) { messages << message; });
    }
    ~Alerts() { ShellAlerts::setHandler({}); }
    QStringList messages;
};

// Closes every open note without a question, so each test starts with none.
inline void closeAllNotes()
{
    for (Document *document : controller()->documents()) {
        document->updateChangeCount(Document::ChangeCleared);
        document->close();
    }
    (void)QTest::qWaitFor([] { return controller()->documents().isEmpty(); }, 5000);
    // What the closes left to be deleted goes now.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each test begins at the subject list with no note open and leaves no note or picker behind.
class AppFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        closeAllNotes();
        subjectList().show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(subjectList().window()));
    }
    void TearDown() override
    {
        controller()->documentSelector()->window()->hide();
        closeAllNotes();
    }
};

// The real program, launched in the given folders (a launch after this one, or a separate one),
// run until it quits on its own after quitAfterMs. Its standard error is answered.
struct Launch
{
    int exitCode = -1;
    bool finished = false;
    QString errors;
};
// Starts the real program in the given folders without waiting for it; it quits on its own after
// quitAfterMs once it is the running instance.
inline std::unique_ptr<QProcess> startProgram(const QString &root, int quitAfterMs,
                                              const QStringList &extraEnvironment = {},
                                              const QStringList &arguments = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Later entries win: the extra ones may replace a folder of the private set.
    for (const QString &entry : privateEnvironment(root) + extraEnvironment) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        environment.insert(entry.left(eq), entry.mid(eq + 1));
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TONEQUILL_QUIT_AFTER_MS"), QString::number(quitAfterMs));
    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(environment);
    program->start(QStringLiteral(TONEQUILL_APP_BINARY), arguments);
    return program;
}

// Waits, with the event loop running so this application stays responsive, until the program
// has ended (it is killed after timeoutMs).
inline Launch finishProgram(QProcess &program, int timeoutMs = 90000)
{
    Launch launch;
    const bool started = program.state() == QProcess::Starting ? program.waitForStarted(20000)
                                                               : program.error() != QProcess::FailedToStart;
    launch.finished =
        started && QTest::qWaitFor([&program] { return program.state() == QProcess::NotRunning; }, timeoutMs);
    if (!launch.finished) {
        program.kill();
        program.waitForFinished(5000);
    }
    launch.exitCode = program.exitCode();
    launch.errors = QString::fromLocal8Bit(program.readAllStandardError());
    return launch;
}

inline Launch launchProgram(const QString &root, int quitAfterMs, const QStringList &extraEnvironment = {},
                            const QStringList &arguments = {})
{
    const std::unique_ptr<QProcess> program = startProgram(root, quitAfterMs, extraEnvironment, arguments);
    return finishProgram(*program);
}

} // namespace AppTest
