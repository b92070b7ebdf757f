#pragma once
// What a user has, for the acceptance road: the application's windows, menus by their titles,
// keys and mouse clicks, and a second launch. Main thread.
#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class DocumentButton;
class KVQNote;
class KVQNoteWindow;
class NoteButton;
class QAction;
class QMenu;
class QWidget;

namespace acceptance {

// Runs this test program's tests named by `filter` in a child process over the same private
// folders, as a second launch of the application; true when they all passed.
bool relaunch(const QString &filter, QString *output, const QStringList &arguments = {});

// Runs this test program's tests named by `filter` as a launch of its own on the X server
// `display`, with `root` as its private folders; true when they all passed. Under the sanitizers
// the launch runs without the strict string checks, which the X keyboard library's strndup of
// unterminated names trips, and without leak checks unless `leakChecks`.
bool launchOnX(const QString &filter, const QString &root, const QString &display, bool leakChecks,
               QString *output);

// Waits up to `ms` for `done`, turning the event loop. The default is what a machine loaded several
// times over may take for what a quiet one does at once: a wait ends as soon as `done` holds.
bool waitFor(const std::function<bool()> &done, int ms = 60000);

// Visible top-level windows.
QList<QWidget *> visibleWindows();
QWidget *subjectListWindow();
QList<KVQNoteWindow *> noteWindows();
KVQNoteWindow *frontNoteWindow();
KVQNoteWindow *waitForNoteWindow(int count, int ms = 60000);
// Waits for the window of the note saved at `path`; null when none came.
KVQNoteWindow *waitForNoteWindowOf(const QString &path, int ms = 60000);

// The visible child widget of `root` that is a `T`-like button or label with this text (without
// mnemonic ampersands), or null.
QWidget *findButton(QWidget *root, const QString &text);

// The menu command at `path` ("File", "Save") in the window's menu bar: each menu is shown as a
// user opens it (so its items are validated), then the item is triggered. False when a menu or the
// item is missing or disabled; `why` says which.
bool chooseMenu(QWidget *window, const QStringList &path, QString *why = nullptr);
QAction *menuItem(QWidget *window, const QStringList &path, QString *why = nullptr);

void click(QWidget *widget, QPoint at = QPoint(-1, -1));
// A click on a subject's timeline button: scrolled into sight, then clicked on its view.
void click(NoteButton *button);
// A click where the user sees `global` in `window`: it lands on the topmost widget there.
QWidget *clickInWindow(QWidget *window, QPoint global);
// Presses at `from`, moves in steps and releases at `to` (widget coordinates).
void drag(QWidget *widget, QPoint from, QPoint to);
void typeText(QWidget *widget, const QString &text);
// Types into the note window's page text, as a user who clicked into it.
void typeIntoNote(KVQNoteWindow *window, const QString &text);
// Clicks just inside character `index` of the note window's page text (in selection mode, a seek).
void clickCharacter(KVQNoteWindow *window, int index);

// The visible button of the document picker (the new-note kinds) with this title, or null.
DocumentButton *pickerButton(const QString &title);
// The item button below `root` (a subject's timeline) that shows `name`, or null.
NoteButton *noteButtonNamed(QWidget *root, const QString &name);

// Qt text for test messages.
std::string str(const QString &text);

} // namespace acceptance
