#pragma once
// What a user has, for the acceptance tests: the application started once per process through
// AppMain::start(), its windows, menus by their titles, keys and mouse clicks. Main thread.
#include <QPoint>
#include <ostream>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

class AppMain;
class KVQNote;
class KVQNoteWindow;
class QAction;
class QMenu;
class QWidget;

namespace acceptance {

// A private home for one test process: HOME, the XDG folders and TMPDIR (so the single-instance
// socket is ours alone) point into it. A parent run hands its home to a child through
// TQ_ACCEPTANCE_HOME, so a relaunch finds what the first launch left.
class PrivateHome
{
public:
    PrivateHome();
    ~PrivateHome();
    static QString path();
    static QString documents();
    static QString temporaryFiles();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// One second of a 440 Hz tone at 16 kHz, loud enough for the level meter.
std::vector<int16_t> toneSamples(double seconds);

AppMain *app();
// Starts the application once per process, as main() does (without the event loop: the tests
// turn it while they wait).
bool startApplication();
// Runs the rest of this test program's tests named by `filter` in a child process over the same
// home, as a second launch of the application; true when they all passed.
bool relaunch(const QString &filter, QString *output, const QStringList &arguments = {});

// Waits up to `ms` for `done`, turning the event loop.
bool waitFor(const std::function<bool()> &done, int ms = 5000);

// Visible top-level windows.
QList<QWidget *> visibleWindows();
QWidget *subjectListWindow();
QList<KVQNoteWindow *> noteWindows();
KVQNoteWindow *frontNoteWindow();
KVQNoteWindow *waitForNoteWindow(int count, int ms = 5000);

// The visible child widget of `root` that is a `T`-like button or label with this text (without
// mnemonic ampersands), or null.
QWidget *findButton(QWidget *root, const QString &text);

// The menu command at `path` ("File", "Save") in the window's menu bar: each menu is shown as a
// user opens it (so its items are validated), then the item is triggered. False when a menu or the
// item is missing or disabled; `why` says which.
bool chooseMenu(QWidget *window, const QStringList &path, QString *why = nullptr);
QAction *menuItem(QWidget *window, const QStringList &path, QString *why = nullptr);

void click(QWidget *widget, QPoint at = QPoint(-1, -1));
// A click where the user sees `global` in `window`: it lands on the topmost widget there.
QWidget *clickInWindow(QWidget *window, QPoint global);
// Presses at `from`, moves in steps and releases at `to` (widget coordinates).
void drag(QWidget *widget, QPoint from, QPoint to);
void typeText(QWidget *widget, const QString &text);

} // namespace acceptance

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
